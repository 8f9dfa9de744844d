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
# Wall, user and system seconds, and the voluntary context switches of all its threads.
timed() { echo "/usr/bin/time -o $work/$1.time -f '%e %U %S %w'"; }

tm -f /dev/null new-session -d -s show -x 100 -y 30 \
    "env -i PATH=/usr/bin:/bin HOME=$work TERM=xterm-256color SDL_AUDIODRIVER=none \
     VELVET1_TERMINAL_REPORT=$work/terminal.report $(timed terminal) $build/velvet1; sleep 600"
# The window keeps its last screen until a key; keys are ignored during the show, so one
# every half second ends the run soon after the show (the report leaves the wait out).
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    env SDL_AUDIODRIVER=none VELVET1_WINDOW_REPORT="$1/window.report" \
        /usr/bin/time -o "$1/window.time" -f "%e %U %S %w" "$2/velvet1-vga" >"$1/window.out" 2>&1 &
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
        share = 100 * ($2 + $3) / $1
        goal = n == "terminal" ? (share <= 0.3 ? "  (goal 0.3% silent: met)" : "  (goal 0.3% silent: not met)") : ""
        printf "%-9s wall %8.3f s  nominal %8.3f s  wall/nominal %.5f  (start-up %.3f s)  CPU %6.2f s  CPU/wall %5.2f%%%s%s\n",
            n, w / 1e6, nom / 1e6, w / nom, s / 1e6, $2 + $3, share, goal, note }' "$times"
}
show terminal
show window
# Wake-ups (voluntary context switches) per frame written to the terminal or drawn in the
# window; the window's include its drawing thread's and the time it holds the last screen.
wakeups() {  # name
    [ -s "$work/$1.time" ] && [ -s "$work/$1.report" ] || return 0
    awk -v n="$1" -v w="$(awk '{ print $4 }' "$work/$1.time")" '$1 == "frames" && $2 > 0 {
        printf "%-9s wake-ups %d for %d frames: %.3f a frame%s\n", n, w, $2, w / $2,
            n == "terminal" ? (w / $2 <= 1.1 ? " (goal 1.1: met)" : " (goal 1.1: not met)") : "" }' \
        "$work/$1.report"
}
wakeups terminal
wakeups window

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
