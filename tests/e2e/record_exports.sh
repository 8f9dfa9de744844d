#!/bin/bash
# velvet1-record's exports end to end: the asciicast replayed by independent players
# (@xterm/headless, asciinema play, the asciinema-player web player in chromium), the
# XBin and ANSI snapshots rendered by ansilove and compared pixel for pixel with our own
# PNG of the same moment, the animated PNG probed by ffprobe, and --square frames. The
# checks themselves are the Python programs in checkers/.
# Usage: record_exports.sh BUILD_DIR
here=$(cd "$(dirname "$0")" && pwd)
checkers="$here/checkers"
source "$here/lib/common.bash" "$@"
record="$build/velvet1-record"

# The npm packages, pinned by the lock file, installed here only.
cp "$here/../cast/package.json" "$here/../cast/package-lock.json" "$here/../cast/replay_xterm.mjs" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --cache "$work/npm-cache" >/dev/null 2>&1) ||
    fail "npm ci could not install the cast checks' packages"

# Moments to compare: the middle of the longest wait in the opening scene, on the board
# page and the closing line's three seconds, where the screen stands still long enough
# for a refresh to have shown it.
"$record" --trace "$work/show.trace"
read -r opening board <<<"$(awk '
    $1 == "wait" || $1 == "pause" {
        if ($2 > best_open && t < 16000) { best_open = $2; open = t + int($2 / 2) }
        if ($2 > best_board && t >= 16000) { best_board = $2; board = t + int($2 / 2) }
        t += $2
    }
    END { print open, board }' "$work/show.trace")"
closing=73000
[ "$opening" -gt 0 ] && [ "$board" -gt 16000 ] || fail "no still moments found in the trace"

"$record" --cast "$work/show.cast" --frames "$work/frames" --fps 240 \
    --snapshot "$opening:$work/opening.xb" --snapshot "$board:$work/board.xb" \
    --snapshot "$closing:$work/closing.xb" \
    --snapshot "$closing:$work/closing.ans" --snapshot "$closing:$work/closing.png" ||
    fail "recorder exit code $?"
frames=$(ls "$work/frames" | wc -l)

# The cast: header and events as a table, then the screens replayed by xterm.js against
# the recorder's own cells (the XBin snapshots) at the same moments.
node "$work/replay_xterm.mjs" "$work/show.cast" "$(awk -v t=$opening 'BEGIN{print t/1000}')" \
    "$(awk -v t=$board 'BEGIN{print t/1000}')" "$(awk -v t=$closing 'BEGIN{print t/1000}')" 1e9 \
    >"$work/replayed.json" || fail "@xterm/headless could not replay the cast"
python3 "$checkers/cast_screens.py" "$work" "$frames" "$opening" "$board" "$closing" ||
    fail "cast check"

# asciinema's own player plays it to the end: its output is every event's text, in order.
python3 "$checkers/cast_events_text.py" "$work/show.cast" >"$work/events.out"
# In a session of its own: asciinema reads keys from /dev/tty, and under `timeout` (a
# process group of its own) a test run typed in a terminal would be stopped for reading it.
setsid -w timeout 120 asciinema play -s 100 "$work/show.cast" </dev/null >"$work/played.out" 2>"$work/play.err" ||
    fail "asciinema play: $(cat "$work/play.err")"
cmp -s "$work/events.out" "$work/played.out" || fail "asciinema play did not write the recording's output"

# The asciinema-player web player in headless chromium, sped up, ends on the closing line.
bundle="$work/node_modules/asciinema-player/dist/bundle/asciinema-player.min.js"
python3 "$here/../cast/web_player.py" "$bundle" "$work/show.cast" "$work/page.html"
timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/chromium" \
    --virtual-time-budget=120000 --dump-dom "file://$work/page.html" 2>/dev/null >"$work/page.dom" ||
    fail "chromium could not load the player page"
python3 "$checkers/web_player_result.py" "$work/page.dom" || fail "asciinema-player"

# Snapshots through ansilove: the XBin of every half second of the show, and the closing
# line as ANSI (checkers/xbin_ansilove.py and ansi_ansilove.py say what may differ).
moments=$(seq 0 500 73500)
snapshots=()
for moment in $moments; do
    snapshots+=(--snapshot "$moment:$work/at-$moment.xb" --snapshot "$moment:$work/at-$moment.png")
done
"$record" "${snapshots[@]}" || fail "snapshots exit code $?"
python3 "$checkers/xbin_ansilove.py" "$work" $moments || fail "XBin renders differ from our PNG"
ansilove -q -b 9 -o "$work/closing.ans.png" "$work/closing.ans" >/dev/null
python3 "$checkers/ansi_ansilove.py" "$work/closing.png" "$work/closing.ans.png" "$work/closing.xb" ||
    fail "the ANSI render differs from our PNG"

# ANSI names colours but cannot define them: the board page's own shades are refused,
# with a message that points to .xb, and no file is left.
run_status "$record" --snapshot "$board:$work/board.ans" 2>"$work/err"
[ "$code" -eq 1 ] || fail "an .ans of the board page exited with $code"
grep -q '\.xb' "$work/err" || fail "refusal does not name .xb: $(cat "$work/err")"
[ ! -e "$work/board.ans" ] || fail "a refused .ans was left behind"

# A moment after the show's end, however far (even past the clock's microseconds), is the
# command line's fault: usage status, and no output kept.
for late in 999999 9300000000000000; do
    run_status "$record" --snapshot "$late:$work/late.png" --trace "$work/late.trace" 2>"$work/err"
    [ "$code" -eq 2 ] || fail "a snapshot at $late ms exited with $code"
    grep -q "the show ends at .* ms, before $late ms" "$work/err" || fail "at $late ms: $(cat "$work/err")"
    [ ! -e "$work/late.png" ] && [ ! -e "$work/late.trace" ] || fail "a refused snapshot left outputs"
done

# APNG at the rate asked, played once, every frame there; --square pictures 1440x1080.
probe() { ffprobe -v error -count_frames -select_streams v -show_entries "stream=$2" -of default=nw=1:nk=1 "$1"; }
"$record" --video "$work/show.apng" --fps 25 --frames "$work/frames25" || fail "apng exit code $?"
[ "$(probe "$work/show.apng" codec_name)" = apng ] || fail "not an APNG"
[ "$(probe "$work/show.apng" r_frame_rate)" = 25/1 ] || fail "APNG rate $(probe "$work/show.apng" r_frame_rate)"
[ "$(probe "$work/show.apng" nb_read_frames)" = "$(ls "$work/frames25" | wc -l)" ] ||
    fail "APNG has $(probe "$work/show.apng" nb_read_frames) frames, --frames made $(ls "$work/frames25" | wc -l)"
[ "$(probe "$work/show.apng" width),$(probe "$work/show.apng" height)" = 720,540 ] || fail "APNG is not 720x540"
python3 "$checkers/apng_chunks.py" "$work/show.apng" 25 || fail "APNG chunks"
"$record" --video "$work/square.apng" --frames "$work/square" --square --fps 5 || fail "--square exit code $?"
[ "$(probe "$work/square.apng" width),$(probe "$work/square.apng" height)" = 1440,1080 ] ||
    fail "--square APNG is not 1440x1080"
[ "$(identify -format '%w %h' "$work/square/frame_000100.png")" = "1440 1080" ] ||
    fail "--square frames are not 1440x1080"
echo "record_exports: all checks passed"
