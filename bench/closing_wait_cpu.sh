#!/bin/bash
# The live show's processor use over its closing wait, measured on the real program in a
# tmux terminal: CPU time of the whole process (show, terminal frames, audio thread)
# from the moment the closing line appears to the last sample before it exits.
# Usage: bench/closing_wait_cpu.sh BUILD_DIR     (prints figures, asserts nothing)
lib="$(dirname "$0")/../tests/e2e/lib"
source "$lib/common.bash" "$@"
source "$lib/tmux_terminal.bash"
ticks_per_s=$(getconf CLK_TCK)

TT_TERM=xterm-256color TT_ENV="SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}" tt_start 100 30
tt_type "exec $build/velvet1"
tt_wait_for_show
# Nothing once the process has ended (gone, or a zombie not yet reaped).
cpu_ticks() { awk '$3 != "Z" { print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null; }

until tt_screen | grep -q 'Codename "GRiM PELiCAN"'; do
    [ -e "/proc/$pid" ] || tt_fail "the show ended before its closing line"
    sleep 0.05
done
start_ns=$(date +%s%N)
start_ticks=$(cpu_ticks)
last_ticks=$start_ticks
last_ns=$start_ns
while ticks=$(cpu_ticks) && [ -n "$ticks" ]; do
    last_ticks=$ticks
    last_ns=$(date +%s%N)
    sleep 0.05
done
awk -v t=$((last_ticks - start_ticks)) -v hz="$ticks_per_s" -v ns=$((last_ns - start_ns)) 'BEGIN {
    printf "closing wait: %.2f s wall, %.0f ms CPU (%.1f%% of one core), whole process\n",
        ns / 1e9, t * 1000 / hz, 100 * t / hz / (ns / 1e9) }'
