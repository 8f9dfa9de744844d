#!/bin/bash
# velvet1-record's picture outputs end to end: PNG frames and a video of the whole show
# probed with ffprobe, and outputs that cannot be finished: a message, a non-zero exit
# code and nothing left under the name asked for.
# Usage: record_video.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
record="$build/velvet1-record"
mounted=""
on_exit '[ -n "$mounted" ] && umount "$mounted" 2>/dev/null'
probe() { ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of default=nw=1:nk=1 "$1"; }
# Nothing but what the test made itself may be in the directory afterwards.
expect_only() {
    local dir=$1; shift
    local got want
    got=$(cd "$dir" && ls -A | sort | tr '\n' ' ')
    want=""
    [ $# -eq 0 ] || want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$got" = "$want" ] || fail "in $dir: found '$got', expected '$want'"
}
# Runs the recorder expecting failure; the message must match $1.
expect_failure() {
    local pattern=$1; shift
    run_status "$@" >"$work/out" 2>"$work/err"
    [ "$code" -ne 0 ] || fail "$* succeeded"
    grep -q -- "$pattern" "$work/err" || fail "$*: message '$(cat "$work/err")' lacks '$pattern'"
    [ "$(wc -l <"$work/err")" -le 2 ] || fail "$*: more than a short message: $(cat "$work/err")"
}

# The whole show, PNG frames, an .mp4 and the song's WAV in one run.
mkdir "$work/ok"
"$record" --frames "$work/ok/frames" --video "$work/ok/show.mp4" --audio "$work/ok/song.wav" \
    --trace "$work/ok/show.trace" || fail "recorder exit code $?"
expect_only "$work/ok" frames show.mp4 song.wav show.trace
frames=$(ls "$work/ok/frames" | wc -l)
[ "$frames" -gt 4000 ] || fail "only $frames frames"
last=$(printf 'frame_%06d.png' $((frames - 1)))
[ -f "$work/ok/frames/frame_000000.png" ] && [ -f "$work/ok/frames/$last" ] ||
    fail "frames are not numbered from frame_000000.png to $last"
[ "$(identify -format '%w %h %x %y' "$work/ok/frames/$last")" = "720 400 27 20" ] ||
    fail "a frame is not 720x400 with a 27:20 pHYs: $(identify -format '%w %h %x %y' "$work/ok/frames/$last")"

[ "$(probe "$work/ok/show.mp4" v codec_name)" = h264 ] || fail "mp4 video is not H.264"
[ "$(probe "$work/ok/show.mp4" v pix_fmt)" = yuv420p ] || fail "mp4 is not yuv420p"
[ "$(probe "$work/ok/show.mp4" v display_aspect_ratio)" = 4:3 ] || fail "mp4 does not display at 4:3"
[ "$(probe "$work/ok/show.mp4" v nb_frames)" = "$frames" ] || fail "mp4 frames differ from PNG frames"
# The show's length: one frame per 1/70 s up to its end, and the sound exactly as long.
about() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a - b < 0.03 && b - a < 0.03) }'; }
duration=$(probe "$work/ok/show.mp4" v duration)
about "$duration" "$(awk -v n="$frames" 'BEGIN { print n / 70 }')" ||
    fail "mp4 lasts $duration s, not $frames frames at 70 fps"
[ "$(probe "$work/ok/show.mp4" a codec_name)" = aac ] || fail "mp4 has no AAC sound"
about "$(probe "$work/ok/show.mp4" a duration)" "$duration" || fail "mp4 sound and picture differ in length"
# The song sits where MusicStart is in the show, to the sample: the first loud sample
# of the video's sound is the WAV's first loud sample, moved by MusicStart's moment (the
# waits before it in the trace, which start at 0).
onset() {  # seconds to the first sample louder than -54 dBFS
    sox "$1" -t dat - remix 1 | awk 'NR > 2 && ($2 > 0.002 || $2 < -0.002) { print $1; exit }'
}
ffmpeg -nostdin -v error -i "$work/ok/show.mp4" -vn -ac 1 -y "$work/mp4-sound.wav"
start_ms=$(awk '/^(wait|pause) /{ t += $2 } /^music start$/ { print t; exit }' "$work/ok/show.trace")
awk -v v="$(onset "$work/mp4-sound.wav")" -v w="$(onset "$work/ok/song.wav")" -v s="$start_ms" \
    'BEGIN { d = v - w - s / 1000; exit !(d < 0.002 && d > -0.002) }' ||
    fail "the sound track is off MusicStart (${start_ms} ms): onsets $(onset "$work/mp4-sound.wav") and $(onset "$work/ok/song.wav")"
awk -v s="$start_ms" -v w="$(soxi -D "$work/ok/song.wav")" -v d="$duration" \
    'BEGIN { exit !(s / 1000 + w <= d + 0.002) }' || fail "the song runs past the picture's end"

# WebM and GIF at a low frame rate, to keep the test short.
"$record" --video "$work/ok/show.webm" --fps 10 || fail "webm exit code $?"
[ "$(probe "$work/ok/show.webm" v codec_name)" = vp9 ] || fail "webm video is not VP9"
# WebM stores the display size in whole pixels: 532x399 for 720x400, exactly 4:3 (ffmpeg writes 533x400).
[ "$(probe "$work/ok/show.webm" v display_aspect_ratio)" = 4:3 ] || fail "webm does not display at 4:3"
[ "$(probe "$work/ok/show.webm" a codec_name)" = opus ] || fail "webm has no Opus sound"
expect_only "$work/ok" frames show.mp4 song.wav show.trace show.webm

# The GIF frame for frame against the PNG frames of the same rate, decoded by Pillow: 0
# pixels differ. 30 fps: delays of 3, 3 and 4 hundredths keep the pace.
mkdir "$work/gif"
"$record" --video "$work/gif/show.gif" --frames "$work/gif/frames" --fps 30 || fail "gif exit code $?"
[ "$(probe "$work/gif/show.gif" v width)x$(probe "$work/gif/show.gif" v height)" = 720x540 ] ||
    fail "gif is not 720x540"
[ -z "$(probe "$work/gif/show.gif" a codec_name)" ] || fail "a gif with sound"
python=""
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import PIL' 2>/dev/null; then python=$candidate; break; fi
done
[ -n "$python" ] || fail "no python3 with PIL (the Debian package python3-pil)"
"$python" "$(dirname "$0")/checkers/gif_matches_frames.py" "$work/gif/show.gif" "$work/gif/frames" 30 ||
    fail "the GIF differs from the PNG frames"
# A GIF loops for ever (NETSCAPE2.0 loop count 0), as browsers play GIFs; the APNG plays
# once and stays on its last frame (checkers/apng_chunks.py).
loops=$("$python" -c 'import sys; b = open(sys.argv[1], "rb").read(4096); i = b.find(b"NETSCAPE2.0\x03\x01"); print(int.from_bytes(b[i + 13:i + 15], "little") if i >= 0 else "none")' "$work/gif/show.gif")
[ "$loops" = 0 ] || fail "the gif's loop count is $loops, not 0 (for ever)"
rm -rf "$work/gif"

# Names ffmpeg would take for protocols: a directory "pipe:" and one "12:30".
mkdir -p "$work/names/pipe:" "$work/names/12:30"
for video in pipe:/a.mp4 12:30/a.webm pipe:/a.gif 12:30/a.gif; do
    (cd "$work/names" && "$record" --video "$video" --fps 5) || fail "--video $video: exit code $?"
    [ -n "$(probe "$work/names/$video" v codec_name)" ] || fail "--video $video: no video there"
done
expect_only "$work/names/pipe:" a.mp4 a.gif
expect_only "$work/names/12:30" a.webm a.gif

# ffmpeg missing.
mkdir "$work/nompeg"
expect_failure "ffmpeg not found" env PATH=/nonexistent "$record" --video "$work/nompeg/show.mp4" \
    --trace "$work/nompeg/show.trace"
expect_only "$work/nompeg"

# ffmpeg failing part way: a stand-in that reads a little, complains and gives up.
mkdir -p "$work/fake/bin" "$work/fake/out"
printf '#!/bin/sh\nhead -c 5000000 >/dev/null\necho "encoder exploded" >&2\nexit 1\n' >"$work/fake/bin/ffmpeg"
chmod +x "$work/fake/bin/ffmpeg"
# The song and the trace stop where the show was ended and go with the video.
expect_failure "encoder exploded" env PATH="$work/fake/bin:$PATH" "$record" --video "$work/fake/out/show.mp4" \
    --audio "$work/fake/out/song.wav" --trace "$work/fake/out/show.trace"
expect_only "$work/fake/out"

# An ffmpeg that exits 0 having written nothing: a failure, and the old video stays.
mkdir -p "$work/silent/bin" "$work/silent/out"
printf '#!/bin/sh\ncat >/dev/null\nexit 0\n' >"$work/silent/bin/ffmpeg"
chmod +x "$work/silent/bin/ffmpeg"
echo old >"$work/silent/out/show.mp4"
expect_failure "ffmpeg made no mp4 file" env PATH="$work/silent/bin:$PATH" "$record" \
    --video "$work/silent/out/show.mp4" --fps 5
[ "$(cat "$work/silent/out/show.mp4")" = old ] || fail "the old video was replaced"
expect_only "$work/silent/out" show.mp4

# A signal while ffmpeg joins picture and sound: the process ends by it, ffmpeg with it,
# and the old video stays. The stand-in is the real ffmpeg but for the join, which waits.
mkdir -p "$work/join/bin" "$work/join/out"
cat >"$work/join/bin/ffmpeg" <<EOF
#!/bin/sh
case " \$* " in
    *" -c copy "*) echo \$\$ >"$work/join/joining"; exec sleep 60 ;;
esac
exec $(command -v ffmpeg) "\$@"
EOF
chmod +x "$work/join/bin/ffmpeg"
for signal in TERM INT HUP; do
    rm -f "$work/join/joining"
    echo old >"$work/join/out/show.webm"
    # A background job of a script starts with SIGINT ignored; a subshell that resets it
    # gives the recorder the usual action.
    (trap - INT; exec env PATH="$work/join/bin:$PATH" "$record" --video "$work/join/out/show.webm" \
        --fps 5 2>"$work/err") &
    pid=$!
    for ((i = 0; i < 600; i++)); do
        [ ! -s "$work/join/joining" ] || break
        sleep 0.1
    done
    [ -s "$work/join/joining" ] || fail "the join never started"
    kill -"$signal" "$pid"
    run_status wait "$pid"
    [ "$code" = $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal during the join: exit code $code"
    [ "$(cat "$work/join/out/show.webm")" = old ] || fail "SIG$signal during the join: the video was replaced"
    expect_only "$work/join/out" show.webm
    ! kill -0 "$(cat "$work/join/joining")" 2>/dev/null || fail "SIG$signal: the join's ffmpeg was left running"
done

# Unwritable targets.
expect_failure "show.mp4" "$record" --video /proc/show.mp4
touch "$work/plain_file"
expect_failure "frames" "$record" --frames "$work/plain_file/frames"
mkdir -p "$work/taken/frames" && echo keep >"$work/taken/frames/mine.txt"
expect_failure "not an empty directory" "$record" --frames "$work/taken/frames"
expect_only "$work/taken/frames" mine.txt
run_status "$record" --video "$work/show.avi" 2>"$work/err"
[ "$code" = 2 ] || fail "a .avi video gave exit code $code, not 2"
grep -q -- "--video: FILE must end in .mp4, .webm, .gif or .apng" "$work/err" || fail "no message for .avi"

# A full disk, where a small file system can be mounted (root in a roomy sandbox).
mkdir "$work/full"
if mount -t tmpfs -o size=1m tmpfs "$work/full" 2>/dev/null; then
    mounted="$work/full"
    expect_failure "No space left on device" "$record" --frames "$work/full/frames"
    expect_only "$work/full"
    expect_failure "show.mp4" "$record" --video "$work/full/show.mp4"
    expect_only "$work/full"
else
    echo "note: cannot mount a small tmpfs here; the full-disk case is not run"
fi

# Interrupted: nothing half-done stays behind and the process ends by the signal. (SIGTERM:
# a background job of a script has SIGINT ignored, and the recorder leaves it so.)
mkdir "$work/int"
"$record" --video "$work/int/show.mp4" --frames "$work/int/frames" --audio "$work/int/song.wav" \
    --trace "$work/int/show.trace" 2>"$work/err" &
pid=$!
sleep 1
kill -TERM "$pid"
run_status wait "$pid"
[ "$code" = 143 ] || fail "interrupted recorder exit code $code, not 143"
expect_only "$work/int"
echo "record_video: ok"
