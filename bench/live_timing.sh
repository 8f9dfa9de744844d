#!/bin/bash
# The live front ends side by side on the whole show, with no sound device: velvet1 in
# a tmux terminal and velvet1-vga in a window under Xvfb. For each: how late the show ended
# (wall / nominal, from the front end's own report) and the processor it took (CPU time
# of the whole process over its wall time, from /usr/bin/time). Then the web page, alone,
# in headless chromium at 1280x800 with sound allowed (?autostart): the same figures from
# the page's own clock and all of chromium's processes, and their wake-ups per picture,
# then by process and by thread, beside chromium's own floor in the same browser (a page
# that only plays a silent audio worklet).
# Usage: bench/live_timing.sh BUILD_DIR     (prints figures, asserts nothing)
source "$(dirname "$0")/../tests/e2e/lib/common.bash" "$@"
socket="velvet-bench-live-$$"
tm() { tmux -L "$socket" "$@"; }
on_exit 'tm kill-server 2>/dev/null'
# The recorder's length of the show, for reports that do not give their own nominal time.
recorder_length_us=74043000
timed() { echo "/usr/bin/time -o $work/$1.time -f '%e %U %S'"; }

tm -f /dev/null new-session -d -s show -x 100 -y 30 \
    "env -i PATH=/usr/bin:/bin HOME=$work TERM=xterm-256color SDL_AUDIODRIVER=none \
     VELVET1_TERMINAL_REPORT=$work/terminal.report $(timed terminal) \
     /usr/bin/time -o $work/terminal.wakeups -f %w $build/velvet1; sleep 600"
# The window keeps its last screen until a key; keys are ignored during the show, so one
# every half second ends the run soon after the show (the report leaves the wait out).
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    env SDL_AUDIODRIVER=none VELVET1_WINDOW_REPORT="$1/window.report" \
        /usr/bin/time -o "$1/window.time" -f "%e %U %S" "$2/velvet1-vga" >"$1/window.out" 2>&1 &
    pid=$!
    window=$(timeout 30 xdotool search --sync --classname "^velvet1-vga\$" | head -n 1)
    while kill -0 "$pid" 2>/dev/null; do
        sleep 0.5
        [ -n "$window" ] && xdotool key --window "$window" space 2>/dev/null
    done
    wait "$pid"' _ "$work" "$build" &
window_job=$!

for _ in $(seq 1200); do
    [ -s "$work/terminal.time" ] && ! kill -0 "$window_job" 2>/dev/null && break
    sleep 0.25
done
wait "$window_job" || true

show() {  # name
    local report="$work/$1.report" times="$work/$1.time"
    [ -s "$times" ] || { echo "$1: did not finish"; return; }
    local wall_us nominal_us note=""
    wall_us=$(awk '$1 == "wall_us" { print $2 }' "$report" 2>/dev/null || true)
    nominal_us=$(awk '$1 == "nominal_us" { print $2 }' "$report" 2>/dev/null || true)
    [ -n "$wall_us" ] || { wall_us=$(awk '{ printf "%d", $1 * 1e6 }' "$times"); note=" (wall from time)"; }
    [ -n "$nominal_us" ] || { nominal_us=$recorder_length_us; note="$note (nominal: recorder length)"; }
    startup_us=$(awk '$1 == "startup_us" { print $2 }' "$report" 2>/dev/null || true)
    awk -v n="$1" -v w="$wall_us" -v nom="$nominal_us" -v s="${startup_us:-0}" -v note="$note" '{
        printf "%-9s wall %8.3f s  nominal %8.3f s  wall/nominal %.4f  (start-up %.3f s)  CPU %6.2f s  CPU/wall %5.1f%%%s\n",
            n, w / 1e6, nom / 1e6, w / nom, s / 1e6, $2 + $3, 100 * ($2 + $3) / $1, note }' "$times"
}
show terminal
show window
# The terminal's wake-ups (voluntary context switches of velvet1 itself) per frame it wrote.
if [ -s "$work/terminal.wakeups" ] && [ -s "$work/terminal.report" ]; then
    awk -v w="$(cat "$work/terminal.wakeups")" '$1 == "frames" {
        printf "terminal  wake-ups %d for %d frames written: %.2f a frame\n", w, $2, w / $2 }' \
        "$work/terminal.report"
fi

# The web page (tests/web/live_cost.mjs), built first if its sources are newer.
web_page() {
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    command -v chromium >/dev/null || { echo "web       skipped: chromium is not installed"; return; }
    "$root/scripts/web.sh" page >&2 || { echo "web       skipped: the page did not build"; return; }
    [ -d "$root/node_modules/puppeteer-core" ] ||
        (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund >&2)
    node "$root/tests/web/live_cost.mjs" "$root/build/web" || echo "web       did not finish"
}
web_page
