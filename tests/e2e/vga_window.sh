#!/bin/bash
# velvet1-vga in a real X11 window under Xvfb: screenshots of the opening line and the
# closing line (on the virtual clock, through the test binary), the whole show in real
# time ending with exit code 0 and the closing line on screen, a window closed by the
# user ending the show at once with exit code 0, and no display at all.
# Usage: vga_window.sh BUILD_DIR
here=$(cd "$(dirname "$0")" && pwd)
source "$(dirname "$0")/lib/common.bash" "$@"
screen="-screen 0 1280x1024x24"

# Screenshots at chosen moments of the show on the virtual clock.
mkdir "$work/shots"
xvfb-run -a -s "$screen" env VELVET_XVFB_SHOTS="$work/shots" \
    "$build/velvet_tests" --gtest_filter='WindowOnXvfb.*' --gtest_also_run_disabled_tests >"$work/gtest.log" 2>&1 ||
    { cat "$work/gtest.log" >&2; fail "window screenshots"; }
grep -q '\[  PASSED  \] 1 test' "$work/gtest.log" || { cat "$work/gtest.log" >&2; fail "screenshot test did not run"; }
! grep -q SKIPPED "$work/gtest.log" || fail "screenshot test skipped"

# The live show in real time, photographed about once a second.
cat >"$work/live.sh" <<'INNER'
set -u
app=$1 shots=$2
"$app" & pid=$!
n=0
while kill -0 "$pid" 2>/dev/null; do
    import -window root "$shots/live_$(printf %03d $n).png" 2>/dev/null || true
    n=$((n + 1))
    sleep 1
done
wait "$pid"
INNER
mkdir "$work/live"
run_status timeout 300 xvfb-run -a -s "$screen" bash "$work/live.sh" "$build/velvet1-vga" "$work/live" \
    2>"$work/live.err"
[ "$code" = 0 ] || { cat "$work/live.err" >&2; fail "live show exit code $code"; }
count() {  # pixels of exactly colour $2 in screenshot $1
    convert "$1" -format %c histogram:info:- | awk -v c="$2" 'toupper($0) ~ c { n += $1 } END { print n + 0 }'
}
shots=("$work"/live/live_*.png)
[ "${#shots[@]}" -gt 30 ] || fail "only ${#shots[@]} screenshots of a show of over a minute"
# Midway the window shows the show: far from black.
mid=${shots[$((${#shots[@]} / 3))]}
lit=$(convert "$mid" -threshold 10% -format '%[fx:int(mean*w*h)]' info:)
[ "$lit" -gt 20000 ] || fail "the window is dark a third of the way into the show ($lit lit pixels)"
# Near the end, during the last three seconds: the closing line in green and light green.
closing=0
for shot in "${shots[@]: -4}"; do
    if [ "$(count "$shot" '#00AA00')" -gt 1000 ] && [ "$(count "$shot" '#55FF55')" -gt 100 ]; then
        closing=1
    fi
done
[ "$closing" = 1 ] || fail "no screenshot near the end shows the closing line's colours"

# Resized to another shape, the window shows the picture pillarboxed at 4:3; closed by
# the user, it ends the show at once, with exit code 0.
cat >"$work/close.sh" <<'INNER'
set -u
app=$1 closer=$2 shot=$3
"$app" & pid=$!
window=$(timeout 30 xdotool search --sync --name '^VELVET1$' | head -n 1)
[ -n "$window" ] || { echo "no window" >&2; kill "$pid"; exit 90; }
sleep 3
xdotool windowsize "$window" 1200 600
sleep 2
import -window root "$shot"
xdotool getwindowgeometry "$window" | awk '/Position/ { print $2 }' >"$shot.position"
python3 "$closer" "$window"
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "still running 20 s after the close" >&2; kill "$pid"; exit 91; fi
wait "$pid"
INNER
run_status timeout 120 xvfb-run -a -s "$screen" bash "$work/close.sh" "$build/velvet1-vga" \
    "$here/close_window.py" "$work/resized.png" 2>"$work/close.err"
[ "$code" = 0 ] || { cat "$work/close.err" >&2; fail "closed window gave exit code $code"; }
# 1200x600 holds an 800x600 picture 200 pixels in: what is lit lies within it and
# reaches (nearly) across it, the name covering the whole screen by then.
IFS=, read -r wx wy <"$work/resized.png.position"
read -r lit_w lit_h lit_x lit_y < <(convert "$work/resized.png" -crop "1200x600+$wx+$wy" +repage \
    -threshold 5% -trim -format '%w %h %X %Y\n' info: | tr -d '+')
[ "$lit_x" -ge 195 ] && [ $((lit_x + lit_w)) -le 1005 ] && [ "$lit_w" -ge 760 ] && [ "$lit_h" -ge 560 ] ||
    fail "resized to 1200x600, the picture lies at x=$lit_x y=$lit_y, ${lit_w}x$lit_h, not in 800x600 from x=200"

# No display: one clear line and a non-zero exit code.
run_status env -u DISPLAY -u WAYLAND_DISPLAY "$build/velvet1-vga" >"$work/out" 2>"$work/err"
[ "$code" -ne 0 ] || fail "no display gave exit code 0"
[ "$(wc -l <"$work/err")" = 1 ] || fail "no display: not one line: $(cat "$work/err")"
grep -q "velvet1-vga: no display" "$work/err" || fail "no display: message '$(cat "$work/err")'"
echo "vga_window: ok"
