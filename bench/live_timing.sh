#!/bin/bash
# Each live front end beside its yardstick, the two run at the same time on the same
# machine, RUNS times over:
# - window: velvet1-vga under Xvfb on SDL's dummy sound device, beside velvet_sdl_yardstick
#   (a 720x400 streaming texture presented at the show's picture rate, scaled to the same
#   window, the dummy sound device open) under its own Xvfb;
# - terminal: velvet1 without sound in a tmux terminal, beside `asciinema play` of the
#   show's own cast (made here by the recorder) in another;
# - page: whatever tests/web/live_cost.mjs prints as "PAIR page PAGE YARDSTICK" lines.
# A pair is CPU over wall time of the whole process (/usr/bin/time) as a share of a core,
# front end against yardstick, met when the ratio is at most 1.1; the window's wake-ups
# (voluntary context switches of all its threads) per picture are paired the same way.
# Beside them, the terminal with the dummy sound device: how late it ends against the
# silent one in the same run, and its wake-ups per frame (goal: at most 1.5).
# At the end, for every pair, its ratio in each run, the least and the median.
# Usage: bench/live_timing.sh BUILD_DIR [RUNS]     (prints figures, asserts nothing)
#   VELVET_BENCH_NO_PAGE=1 leaves the page out.
source "$(dirname "$0")/../tests/e2e/lib/common.bash" "$@"
bench_dir=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$bench_dir/.." && pwd)
runs=${2:-3}
socket="velvet-bench-live-$$"
tm() { tmux -L "$socket" "$@"; }
on_exit 'tm kill-server 2>/dev/null'
goal=1.1
# The show's pictures a second in the window (its report's frames over nominal_us, about
# 1710 over 73.6 s) and its length: the yardstick draws as many, as long.
yard_rate_hz=23.2
yard_seconds=74
# Wall, user and system seconds, and the voluntary context switches of all its threads.
time_format='%e %U %S %w'

[ -x "$build/velvet_sdl_yardstick" ] || fail "$build/velvet_sdl_yardstick not built"
"$build/velvet1-record" --cast "$work/show.cast" >/dev/null

# Run $1 of the native pairs, all at once, its files in directory $2.
native_run() {
    local run=$1 out=$2
    mkdir -p "$out"
    tm -f /dev/null new-session -d -s "silent$run" -x 100 -y 30 \
        "env -i PATH=/usr/bin:/bin HOME=$work TERM=xterm-256color SDL_AUDIODRIVER=none \
         VELVET1_TERMINAL_REPORT=$out/silent.report /usr/bin/time -o $out/silent.time \
         -f '$time_format' $build/velvet1; sleep 600"
    tm new-session -d -s "sound$run" -x 100 -y 30 \
        "env -i PATH=/usr/bin:/bin HOME=$work TERM=xterm-256color SDL_AUDIODRIVER=dummy \
         VELVET1_TERMINAL_REPORT=$out/sound.report /usr/bin/time -o $out/sound.time \
         -f '$time_format' $build/velvet1; sleep 600"
    tm new-session -d -s "cast$run" -x 100 -y 30 \
        "env -i PATH=/usr/bin:/bin HOME=$work TERM=xterm-256color /usr/bin/time \
         -o $out/cast.time -f '$time_format' asciinema play $work/show.cast; sleep 600"
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        source "$3"
        env SDL_AUDIODRIVER=dummy VELVET1_WINDOW_REPORT="$1/window.report" \
            /usr/bin/time -o "$1/window.time" -f "$4" "$2/velvet1-vga" >"$1/window.out" 2>&1 &
        press_keys_until_gone $! velvet1-vga
        wait' _ "$out" "$build" "$bench_dir/lib/window_keys.bash" "$time_format" &
    local window_job=$!
    xvfb-run -a -s "-screen 0 1280x1024x24" env SDL_AUDIODRIVER=dummy \
        /usr/bin/time -o "$out/yard.time" -f "$time_format" \
        "$build/velvet_sdl_yardstick" "$yard_seconds" "$yard_rate_hz" >"$out/yard.report" \
        2>"$out/yard.err" &
    local yard_job=$!
    for _ in $(seq 1200); do
        [ -s "$out/silent.time" ] && [ -s "$out/sound.time" ] && [ -s "$out/cast.time" ] &&
            ! kill -0 "$window_job" 2>/dev/null && ! kill -0 "$yard_job" 2>/dev/null && break
        sleep 0.25
    done
    wait "$window_job" "$yard_job" || true
    for session in silent sound cast; do tm kill-session -t "$session$run" 2>/dev/null || true; done
}

value() { awk -v k="$2" '$1 == k { print $2 }' "$1" 2>/dev/null || true; }
# CPU over wall time in per cent, from a time file.
cpu_share() { awk '{ printf "%.3f", 100 * ($2 + $3) / $1 }' "$1"; }
wakeups_per_frame() {  # TIME_FILE REPORT
    awk -v w="$(awk '{ print $4 }' "$1")" '$1 == "frames" && $2 > 0 { printf "%.3f", w / $2 }' "$2"
}
frames_per_second() {  # REPORT TIME_FILE: frames over the process's wall time
    awk -v f="$(value "$1" frames)" '{ printf "%.1f", f / $1 }' "$2"
}

# Prints the run's lines, pairs as "PAIR NAME FRONT YARDSTICK".
native_figures() {
    local out=$1 missing=""
    for f in window.time yard.time silent.time sound.time cast.time; do
        [ -s "$out/$f" ] || missing="$missing ${f%.time}"
    done
    [ -z "$missing" ] || echo "did not finish:$missing"
    if [ -s "$out/window.time" ] && [ -s "$out/yard.time" ]; then
        echo "window    CPU $(cpu_share "$out/window.time") %  $(frames_per_second "$out/window.report" "$out/window.time") pictures/s" \
            " wall/nominal $(awk -v w="$(value "$out/window.report" wall_us)" -v n="$(value "$out/window.report" nominal_us)" 'BEGIN { if (n > 0) printf "%.5f", w / n }')"
        echo "yardstick CPU $(cpu_share "$out/yard.time") %  $(frames_per_second "$out/yard.report" "$out/yard.time") pictures/s"
        echo "PAIR window $(cpu_share "$out/window.time") $(cpu_share "$out/yard.time")"
        echo "PAIR window-wakeups $(wakeups_per_frame "$out/window.time" "$out/window.report")" \
            "$(wakeups_per_frame "$out/yard.time" "$out/yard.report")"
    fi
    if [ -s "$out/silent.time" ] && [ -s "$out/cast.time" ]; then
        echo "terminal  CPU $(cpu_share "$out/silent.time") %  wake-ups $(wakeups_per_frame "$out/silent.time" "$out/silent.report") a frame (no sound)"
        echo "asciinema CPU $(cpu_share "$out/cast.time") %"
        echo "PAIR terminal $(cpu_share "$out/silent.time") $(cpu_share "$out/cast.time")"
    fi
    if [ -s "$out/silent.time" ] && [ -s "$out/sound.time" ]; then
        awk -v sw="$(value "$out/sound.report" wall_us)" -v sn="$(value "$out/sound.report" nominal_us)" \
            -v qw="$(value "$out/silent.report" wall_us)" -v qn="$(value "$out/silent.report" nominal_us)" \
            -v wake="$(wakeups_per_frame "$out/sound.time" "$out/sound.report")" \
            -v cpu="$(cpu_share "$out/sound.time")" 'BEGIN {
                late = (sw - sn) / 1000; quiet = (qw - qn) / 1000
                printf "terminal with sound: wall/nominal %.5f (%.1f ms late) against %.5f (%.1f ms) silent: %s\n",
                    sw / sn, late, qw / qn, quiet, late <= quiet + 5 ? "met" : "not met"
                printf "terminal with sound: %.3f wake-ups a frame (goal 1.5: %s), CPU %.3f %%\n",
                    wake, wake <= 1.5 ? "met" : "not met", cpu }'
    fi
}

# The web page's measure, as today; only its PAIR lines count here.
web_figures() {
    command -v chromium >/dev/null || { echo "page: no figure (chromium is not installed)"; return; }
    "$root/scripts/web.sh" page >&2 || { echo "page: no figure (the page did not build)"; return; }
    [ -d "$root/node_modules/puppeteer-core" ] ||
        (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund >&2)
    node "$root/tests/web/live_cost.mjs" "$root/build/web" >"$work/web.out" 2>&1 || true
    grep -v '^PAIR ' "$work/web.out" | sed 's/^/  | /'
    grep '^PAIR ' "$work/web.out" || echo "page: no figure"
}

for ((run = 1; run <= runs; run++)); do
    echo "== run $run, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
    native_run "$run" "$work/run$run"
    native_figures "$work/run$run" | tee -a "$work/run$run.lines"
    echo "   load after the native pairs: $(cut -d' ' -f1-3 /proc/loadavg)"
    [ -n "${VELVET_BENCH_NO_PAGE:-}" ] || web_figures | tee -a "$work/run$run.lines"
    echo "   load after the page: $(cut -d' ' -f1-3 /proc/loadavg)"
done

# Every pair's ratio per run, the least and the median, met when at most the goal.
echo "== pairs: front end / yardstick, measured side by side (goal: at most $goal)"
for ((run = 1; run <= runs; run++)); do
    awk -v r="$run" '$1 == "PAIR" && $4 > 0 { print $2, r, $3 / $4 }' "$work/run$run.lines" 2>/dev/null
done | sort -k1,1 -k3,3g | awk -v g="$goal" -v runs="$runs" '
    { n[$1]++; ratio[$1, n[$1]] = $3; names[$1] = 1 }
    END {
        for (name in names) {
            line = ""
            for (i = 1; i <= n[name]; i++) line = line sprintf(" %.3f", ratio[name, i])
            k = n[name]
            median = k % 2 ? ratio[name, (k + 1) / 2] : (ratio[name, k / 2] + ratio[name, k / 2 + 1]) / 2
            printf "%-16s runs %d of %d, ratios (sorted)%s  min %.3f  median %.3f  %s\n", name, k,
                runs, line, ratio[name, 1], median, median <= g ? "met" : "not met"
        }
    }' | sort
grep -q '^PAIR page ' "$work"/run*.lines 2>/dev/null || echo "page             no figure"
