#!/bin/bash
# The live show's processor use over its closing wait, measured on the real program in a
# tmux terminal: CPU time of the whole process (show, terminal frames, audio thread)
# from the moment the closing line appears to the last sample before it exits.
# Usage: bench/closing_wait_cpu.sh BUILD_DIR     (prints figures, asserts nothing)
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
work=$(mktemp -d)
socket="velvet-bench-wait-$$"
tm() { tmux -L "$socket" "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
ticks_per_s=$(getconf CLK_TCK)

tm -f /dev/null new-session -d -s show -x 100 -y 30 \
    "env -i PATH=/usr/bin:/bin HOME=$work TERM=xterm-256color SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} \
     sh -c 'echo \$\$ > $work/pid; exec $build/velvet1'"
for _ in $(seq 50); do [ -s "$work/pid" ] && break; sleep 0.1; done
pid=$(cat "$work/pid")
# Nothing once the process has ended (gone, or a zombie not yet reaped).
cpu_ticks() { awk '$3 != "Z" { print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null; }

until tm capture-pane -p -t show | grep -q 'Codename "GRiM PELiCAN"'; do
    [ -e "/proc/$pid" ] || { echo "the show ended before its closing line" >&2; exit 1; }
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
