#!/bin/bash
# The recorder on the whole show against ffmpeg alone encoding the same raw frames with
# the same settings (the yardstick: every frame in full, as velvet_raw_frames writes
# them, read from a file). For .mp4, .webm and .gif it prints CPU (user + system, the
# recorder's ffmpeg children included) and wall time, the best of RUNS runs each, the
# CPU ratio and whether it meets the goal of at most 1.1x. The yardstick encodes the
# picture alone, so for .mp4 and .webm two more lines show where the rest goes: the
# recorder's own work (its ffmpeg replaced by cat: the show, the song's synthesis, the
# pictures) and ffmpeg encoding the song's WAV as the sound track. First, PNG frames
# plus the song's WAV on one core, as a multiple of real time.
# Usage: bench/record_bench.sh BUILD_DIR [SCRATCH_DIR]
#   RUNS=3 (runs of each), VELVET1_RECORD=path (another recorder, to compare builds)
source "$(dirname "$0")/../tests/e2e/lib/common.bash" "$@"
record=${VELVET1_RECORD:-$build/velvet1-record}
raw_frames="$build/velvet_raw_frames"
runs=${RUNS:-3}
goal=1.1
[ -x "$raw_frames" ] || fail "$raw_frames not built"
scratch=$(mktemp -d "${2:-$work}/record-bench.XXXXXX")
on_exit 'rm -rf "$scratch"'

# Best CPU and wall of $runs runs of a command: prints "cpu_s wall_s".
best_of() {
    local i
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f '%U %S %e' -o "$scratch/time" "$@" >/dev/null
        tail -1 "$scratch/time" | awk '{ printf "%.2f %.2f\n", $1 + $2, $3 }'
    done | sort -n | head -1
}
best_of_failing() { best_of sh -c '"$@" 2>/dev/null || true' sh "$@"; }

one_core="taskset -c 0"
command -v taskset >/dev/null || one_core=""
start=$(date +%s.%N)
$one_core "$record" --frames "$scratch/frames" --audio "$scratch/song.wav"
end=$(date +%s.%N)
frames=$(ls "$scratch/frames" | wc -l)
show_s=$(awk -v n="$frames" 'BEGIN { print n / 70 }')
rm -rf "$scratch/frames"
mkdir "$scratch/bin"
printf '#!/bin/sh\ncat >/dev/null\n' >"$scratch/bin/ffmpeg"
chmod +x "$scratch/bin/ffmpeg"
awk -v n="$frames" -v s="$show_s" -v w="$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" \
    'BEGIN { printf "show: %d frames at 70 fps = %.2f s\nPNG frames + WAV (one core): %.2f s wall, %.1fx real time\n", n, s, w, s / w }'

quiet=(-hide_banner -nostdin -loglevel error)
bt601=(-color_range tv -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m)
printf '\n%-6s %-28s %9s %9s\n' format run "CPU s" "wall s"
for format in mp4 webm gif; do
    case $format in
        mp4) fps=70 pix=yuv420p size=720x400 sound=(-c:a aac -b:a 128k -f mp4)
             settings=(-aspect 4:3 -c:v libx264 -preset veryfast -tune animation -crf 18
                       "${bt601[@]}" -f matroska) ;;
        webm) fps=70 pix=yuv420p size=720x400 sound=(-c:a libopus -b:a 128k -f webm)
              settings=(-aspect 4:3 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1
                        -crf 30 -b:v 0 "${bt601[@]}" -f matroska) ;;
        gif) fps=50 pix=pal8 size=720x540 settings=(-f gif) sound=() ;;
    esac
    "$raw_frames" $pix $fps >"$scratch/frames.raw"
    read -r rec_cpu rec_wall < <(best_of "$record" --video "$scratch/show.$format" --fps $fps)
    read -r ff_cpu ff_wall < <(best_of ffmpeg "${quiet[@]}" -f rawvideo -pix_fmt $pix \
        -video_size $size -framerate $fps -i "$scratch/frames.raw" "${settings[@]}" -y "$scratch/alone.out")
    rm -f "$scratch/frames.raw"
    if [ ${#sound[@]} -gt 0 ]; then
        # The fake ffmpeg leaves no file, so the recorder fails at the end: only its CPU counts.
        read -r own_cpu own_wall < <(PATH="$scratch/bin:$PATH" best_of_failing "$record" \
            --video "$scratch/own.$format" --fps $fps)
        read -r sound_cpu sound_wall < <(best_of ffmpeg "${quiet[@]}" -i "$scratch/song.wav" \
            -ar 48000 -ac 1 "${sound[@]}" -y "$scratch/sound.out")
    fi
    printf '%-6s %-28s %9s %9s\n' "$format" "recorder ($fps fps)" "$rec_cpu" "$rec_wall"
    printf '%-6s %-28s %9s %9s\n' "" "ffmpeg alone, raw frames" "$ff_cpu" "$ff_wall"
    if [ ${#sound[@]} -gt 0 ]; then
        printf '%-6s %-28s %9s %9s\n' "" "  the recorder's own work" "$own_cpu" "$own_wall"
        printf '%-6s %-28s %9s %9s\n' "" "  ffmpeg alone, the sound" "$sound_cpu" "$sound_wall"
    fi
    [ ${#sound[@]} -gt 0 ] || sound_cpu=0
    awk -v r="$rec_cpu" -v f="$ff_cpu" -v s="$sound_cpu" -v rw="$rec_wall" -v fw="$ff_wall" -v g=$goal \
        -v size="$(stat -c %s "$scratch/show.$format")" -v fsize="$(stat -c %s "$scratch/alone.out")" \
        'BEGIN { printf "%-6s ratio: CPU %.2fx, wall %.2fx (goal CPU <= %.1fx: %s); sizes %.1f MB, alone %.1f MB\n",
                 "", r / f, rw / fw, g, (r / f <= g ? "met" : "not met"), size / 1e6, fsize / 1e6
                 if (s > 0) printf "%-6s against ffmpeg alone making picture and sound: CPU %.2fx\n", "", r / (f + s) }'
done
