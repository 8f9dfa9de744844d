#!/bin/bash
# velvet1-vga's timing over ten whole shows, each in a window under its own Xvfb, on SDL's
# dummy sound device (its thread keeps time and SDL's close sleeps as with real sound).
# For each run: wall/nominal from the window's report, its start-up, how long the process
# lived past the report's wall time (measured from outside), and the report's exit figures.
# Once the show is over a key press ends the run: keys are ignored until then, and the
# report leaves out the time the last screen was held.
# Usage: bench/window_timing.sh BUILD_DIR [RUNS [AT_ONCE]]   (prints figures, asserts nothing)
source "$(dirname "$0")/../tests/e2e/lib/common.bash" "$@"
bench_dir=$(cd "$(dirname "$0")" && pwd)
runs=${2:-10}
at_once=${3:-5}
# Other work on the machine makes waits end late: the load says how much there was.
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

cat >"$work/run.sh" <<'INNER'
set -u
app=$1 out=$2
source "$3"
micros() { local t=${1/./}; echo $((10#$t)); }
# The process's life from its start to its end, without a fork for the clock.
{
    start=$EPOCHREALTIME
    VELVET1_WINDOW_REPORT="$out.report" "$app" >"$out.log" 2>&1
    rc=$? end=$EPOCHREALTIME
    echo "$rc $(($(micros "$end") - $(micros "$start")))" >"$out.process"
} &
runner=$!
# Ended by itself, or by the first key after the show.
press_keys_until_gone "$runner" velvet1-vga
wait "$runner"
INNER

for ((batch = 0; batch < runs; batch += at_once)); do
    for ((run = batch; run < batch + at_once && run < runs; run++)); do
        xvfb-run -a -s "-screen 0 1280x1024x24" env SDL_AUDIODRIVER=dummy \
            bash "$work/run.sh" "$build/velvet1-vga" "$work/run$run" \
            "$bench_dir/lib/window_keys.bash" &
    done
    wait
done

value() { awk -v k="$2" '$1 == k { print $2 }' "$1" 2>/dev/null; }
printf '%-4s %-12s %-10s %-12s %-11s %-10s %-12s %-8s\n' run wall/nominal start-up_us \
    past_wall_us exit_us audio_us audio_close held_s
worst=0
for ((run = 0; run < runs; run++)); do
    report="$work/run$run.report"
    read -r rc elapsed_us <"$work/run$run.process"
    wall=$(value "$report" wall_us)
    nominal=$(value "$report" nominal_us)
    startup=$(value "$report" startup_us)
    held=$(value "$report" held_us)
    [ -n "$wall" ] && [ -n "$nominal" ] || { echo "run $run: no report (rc $rc)"; worst=missing; continue; }
    past=$((elapsed_us - startup - wall - ${held:-0}))
    ratio=$(awk -v w="$wall" -v n="$nominal" 'BEGIN { printf "%.5f", w / n }')
    [ "$worst" = missing ] || worst=$(awk -v a="$worst" -v b="$ratio" 'BEGIN { print (b > a ? b : a) }')
    printf '%-4s %-12s %-10s %-12s %-11s %-10s %-12s %-8s\n' "$run" "$ratio" "$startup" "$past" \
        "$(value "$report" exit_us)" "$(value "$report" audio_exit_us)" \
        "$(value "$report" audio_close_us)" \
        "$(awk -v h="${held:-0}" 'BEGIN { printf "%.1f", h / 1e6 }')"
done
goal=$(awk -v w="$worst" 'BEGIN { print (w != "missing" && w <= 1.0002 ? "met" : "not met") }')
echo "worst wall/nominal $worst (goal: at most 1.0002 in every run: $goal)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "past_wall_us: the process's life seen from outside less start-up, wall time and hold:"
echo "exec and loading before main, and what follows the report."
