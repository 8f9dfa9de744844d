#!/bin/bash
# velvet1-vga in a real X11 window under Xvfb: screenshots of the opening line and the
# closing line (on the virtual clock, through the test binary); the whole show in real
# time, its last screen still on 10 s after the show ended, a key then ending the program
# with exit code 0, and a SIGTERM while the last screen is held ending it as SIGTERM does;
# a window closed by the user ending the show at once with exit code 0; with no session
# bus, none launched for SDL and closed standard descriptors kept off the sockets it
# opens; a real session bus still used; and no display at all.
# Usage: vga_window.sh BUILD_DIR
here=$(cd "$(dirname "$0")" && pwd)
source "$(dirname "$0")/lib/common.bash" "$@"
app="$build/velvet1-vga"

# Runs a command with DISPLAY on an X server of its own; Xvfb picks a free display
# itself, so checks starting side by side never race for one.
with_xvfb() {
    local fifo="$work/display.$BASHPID.$RANDOM" xvfb display code
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
    xvfb=$!
    read -r -t 30 display <"$fifo" || { kill "$xvfb"; echo "Xvfb did not start" >&2; return 90; }
    code=0
    DISPLAY=":$display" "$@" || code=$?
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null || true
    return "$code"
}
count() {  # pixels of exactly colour $2 in picture $1
    convert "$1" -format %c histogram:info:- | awk -v c="$2" 'toupper($0) ~ c { n += $1 } END { print n + 0 }'
}
shows_closing_line() {  # the closing line's green and light green, in picture $1
    [ "$(count "$1" '#00AA00')" -gt 1000 ] && [ "$(count "$1" '#55FF55')" -gt 100 ]
}

# Screenshots at chosen moments of the show on the virtual clock.
mkdir "$work/shots"
with_xvfb env VELVET_XVFB_SHOTS="$work/shots" "$build/velvet_tests" --gtest_filter='WindowOnXvfb.*' \
    --gtest_also_run_disabled_tests >"$work/gtest.log" 2>&1 ||
    { cat "$work/gtest.log" >&2; fail "window screenshots"; }
grep -q '\[  PASSED  \] 1 test' "$work/gtest.log" || { cat "$work/gtest.log" >&2; fail "screenshot test did not run"; }
! grep -q SKIPPED "$work/gtest.log" || fail "screenshot test skipped"

# The live show in real time, photographed about once a second. Once the closing line is
# seen the show ends within about three seconds: the window is photographed 5 s after the
# sighting and again 10 s later, then a key (or, with `term`, a SIGTERM) ends the program.
cat >"$work/live.sh" <<'INNER'
set -u
app=$1 shots=$2 ending=$3 helpers=$4
source "$helpers"
VELVET1_WINDOW_REPORT="$shots/report" "$app" 2>"$shots/err" & pid=$!
window=$(timeout 30 xdotool search --sync --classname '^velvet1-vga$' | head -n 1)
[ -n "$window" ] || { echo "no window" >&2; kill "$pid"; exit 90; }
n=0 seen=""
while kill -0 "$pid" 2>/dev/null && [ "$n" -lt 200 ]; do
    shot="$shots/live_$(printf %03d $n).png"
    import -window root "$shot" 2>/dev/null || true
    n=$((n + 1))
    [ -s "$shot" ] && shows_closing_line "$shot" && { seen=yes; break; }
    sleep 1
done
[ -n "$seen" ] || { echo "the closing line never came" >&2; kill "$pid"; exit 91; }
sleep 5
eval "$(xdotool getwindowgeometry --shell "$window")"
geometry="${WIDTH}x$HEIGHT+$X+$Y"
import -window root -crop "$geometry" +repage "$shots/after_5s.png"
sleep 10
kill -0 "$pid" 2>/dev/null || { echo "the window was gone 15 s after the closing line came" >&2; exit 92; }
import -window root -crop "$geometry" +repage "$shots/after_15s.png"
if [ "$ending" = key ]; then
    xdotool key --window "$window" space
else
    kill -TERM "$pid"
fi
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { echo "still running 5 s after the $ending" >&2; kill -KILL "$pid"; exit 93; }
wait "$pid"
INNER
declare -f count shows_closing_line >"$work/helpers.bash"
mkdir "$work/live" "$work/term"
live_run() {  # ending dir
    with_xvfb timeout 300 bash "$work/live.sh" "$app" "$work/$2" "$1" "$work/helpers.bash" \
        2>"$work/$2/run.err"
}
SDL_AUDIODRIVER=dummy live_run term term &
term_job=$!
run_status live_run key live
key_code=$code
run_status wait "$term_job"
term_code=$code
code=$key_code
[ "$code" = 0 ] || { cat "$work/live/run.err" "$work/live/err" >&2; fail "live show ended by a key: exit code $code"; }
[ "$term_code" = 143 ] || { cat "$work/term/run.err" "$work/term/err" >&2; fail "SIGTERM on the last screen: exit code $term_code, not 143"; }
shots=("$work"/live/live_*.png)
[ "${#shots[@]}" -gt 30 ] || fail "only ${#shots[@]} screenshots of a show of over a minute"
# Midway the window shows the show: far from black.
mid=${shots[$((${#shots[@]} / 3))]}
lit=$(convert "$mid" -threshold 10% -format '%[fx:int(mean*w*h)]' info:)
[ "$lit" -gt 20000 ] || fail "the window is dark a third of the way into the show ($lit lit pixels)"
# The last screen, 10 s and more after the show ended: the closing line, and nothing
# changed in between but the cursor's blink (an underline of one cell).
for run in live term; do
    shows_closing_line "$work/$run/after_15s.png" || fail "$run: no closing line 10 s after the show"
    changed=$(compare -metric AE "$work/$run/after_5s.png" "$work/$run/after_15s.png" null: 2>&1 || true)
    [ "${changed%% *}" -le 200 ] || fail "$run: the last screen changed while it was held ($changed pixels)"
done
held_us=$(awk '$1 == "held_us" { print $2 }' "$work/live/report")
[ "${held_us:-0}" -ge 10000000 ] || fail "the report says the last screen was held ${held_us:-no} us"
wall_us=$(awk '$1 == "wall_us" { print $2 }' "$work/live/report")
nominal_us=$(awk '$1 == "nominal_us" { print $2 }' "$work/live/report")
awk -v w="$wall_us" -v n="$nominal_us" 'BEGIN { exit !(w >= n && w < n + 1000000) }' ||
    fail "the report's wall time $wall_us us counts the held screen (show: $nominal_us us)"

# Resized to another shape, the window shows the picture pillarboxed at 4:3; closed by
# the user, it ends the show at once, with exit code 0.
cat >"$work/close.sh" <<'INNER'
set -u
app=$1 closer=$2 shot=$3
"$app" & pid=$!
window=$(timeout 30 xdotool search --sync --name '^Velvet Circuits$' | head -n 1)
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
run_status with_xvfb timeout 120 bash "$work/close.sh" "$app" "$here/close_window.py" \
    "$work/resized.png" 2>"$work/close.err"
[ "$code" = 0 ] || { cat "$work/close.err" >&2; fail "closed window gave exit code $code"; }
# 1200x600 holds an 800x600 picture 200 pixels in: what is lit lies within it and
# reaches (nearly) across it, the name covering the whole screen by then.
IFS=, read -r wx wy <"$work/resized.png.position"
read -r lit_w lit_h lit_x lit_y < <(convert "$work/resized.png" -crop "1200x600+$wx+$wy" +repage \
    -threshold 5% -trim -format '%w %h %X %Y\n' info: | tr -d '+')
[ "$lit_x" -ge 195 ] && [ $((lit_x + lit_w)) -le 1005 ] && [ "$lit_w" -ge 760 ] && [ "$lit_h" -ge 560 ] ||
    fail "resized to 1200x600, the picture lies at x=$lit_x y=$lit_y, ${lit_w}x$lit_h, not in 800x600 from x=200"

# The session bus. Started while fds 0-2 are in use, then closed after a look at them
# and, with a real bus, at the bus's own list of who is connected. Every process started
# from here carries $mark in its environment.
command -v dbus-launch >/dev/null || fail "dbus-launch is missing (scripts/install-deps.sh test)"
mark="VELVET_E2E_BUS=$$"
marked_bus_processes() {
    local pid
    for pid in $(pgrep -x 'dbus-launch|dbus-daemon' || true); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "$mark" && echo "$pid"
    done
    return 0
}
on_exit 'kill $(marked_bus_processes) 2>/dev/null'
cat >"$work/bus.sh" <<'INNER'
set -u
app=$1 closer=$2 out=$3
SDL_AUDIODRIVER=no_such_driver "$app" <&- 2>&- & pid=$!
window=$(timeout 30 xdotool search --sync --classname '^velvet1-vga$' | head -n 1)
if [ -z "$window" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid"
    echo "no window (the program ended with $?)" >&2
    exit 90
fi
echo "$pid" >"$out.pid"
sleep 1
for fd in 0 1 2; do echo "$fd $(readlink "/proc/$pid/fd/$fd")"; done >"$out.fds"
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    bus() { dbus-send --bus="$DBUS_SESSION_BUS_ADDRESS" --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus "org.freedesktop.DBus.$@"; }
    for name in $(bus ListNames | grep -o '":1\.[0-9]*"' | tr -d '"'); do
        bus GetConnectionUnixProcessID "string:$name" | awk '/uint32/ { print $2 }'
    done >"$out.bus_pids"
fi
python3 "$closer" "$window"
wait "$pid"
INNER
mkdir -m 700 "$work/runtime"  # an XDG_RUNTIME_DIR without a bus
run_status with_xvfb env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/runtime" "$mark" \
    timeout 60 bash "$work/bus.sh" "$app" "$here/close_window.py" "$work/nobus" \
    >"$work/nobus.out" 2>"$work/nobus.err"
[ "$code" = 0 ] || { cat "$work/nobus.err" >&2; fail "without a session bus: exit code $code"; }
grep -q '^0 /dev/null$' "$work/nobus.fds" && grep -q '^2 /dev/null$' "$work/nobus.fds" ||
    fail "closed stdin and stderr were not kept on /dev/null: $(cat "$work/nobus.fds")"
sleep 1
left=$(for pid in $(marked_bus_processes); do cat "/proc/$pid/comm"; done)
[ -z "$left" ] || fail "left running after the program ended: $(echo $left)"

# A real session bus is still used.
env "$mark" dbus-daemon --session --fork --print-address=1 >"$work/bus.started"
read -r bus_address <"$work/bus.started"  # killed on exit: it carries the mark
run_status with_xvfb env DBUS_SESSION_BUS_ADDRESS="$bus_address" XDG_RUNTIME_DIR="$work/runtime" \
    timeout 60 bash "$work/bus.sh" "$app" "$here/close_window.py" "$work/realbus" \
    >"$work/realbus.out" 2>"$work/realbus.err"
[ "$code" = 0 ] || { cat "$work/realbus.err" >&2; fail "with a session bus: exit code $code"; }
grep -qxF "$(cat "$work/realbus.pid")" "$work/realbus.bus_pids" ||
    fail "velvet1-vga is not connected to the session bus"

# No display: one clear line and a non-zero exit code.
run_status env -u DISPLAY -u WAYLAND_DISPLAY "$app" >"$work/out" 2>"$work/err"
[ "$code" -ne 0 ] || fail "no display gave exit code 0"
[ "$(wc -l <"$work/err")" = 1 ] || fail "no display: not one line: $(cat "$work/err")"
grep -q "velvet1-vga: no display" "$work/err" || fail "no display: message '$(cat "$work/err")'"
echo "vga_window: ok"
