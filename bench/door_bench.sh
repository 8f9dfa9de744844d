#!/bin/bash
# N callers at once (default 200) through velvet1-door --telnet behind a socket
# activator on 127.0.0.1 (systemd-socket-activate --accept --inetd, one door per
# connection, as systemd's Accept=yes does). Each caller is a client that answers the
# door's questions as CTerm does (so every door sends the song too) and reads everything;
# the callers are spread over up to 8 client processes, so that no client keeps a door
# waiting for its answers.
# Prints per caller wall/nominal time and processor time, the whole machine's processor
# time, and peak resident memory per caller. Goals: wall/nominal <= 1.001, <= 0.5 % of
# a core per caller, <= 16 MB resident per caller.
# Then three hostile callers at once, each storming a door with telnet negotiation and
# never reading (IAC DO/DONT ECHO for 20 s, IAC WILL/WONT TTYPE for 20 s, and DO/DONT
# ECHO through a whole show after answering as CTerm, so that the song is sent too):
# each door's peak resident memory, goal < 32 MB.
# Usage: bench/door_bench.sh BUILD_DIR [CALLERS]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [CALLERS]}" && pwd)
callers=${2:-200}
[ "$callers" -ge 1 ] && [ "$callers" -le 500 ] || { echo "CALLERS from 1 to 500" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
activator=""
reporter=""
cleanup() {
    [ -n "$activator" ] && kill "$activator" 2>/dev/null || true
    [ -n "$reporter" ] && kill "$reporter" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The song as the first caller of the day leaves it for the others: rendered once, by a
# door that runs the show on the virtual clock.
export VELVET1_DOOR_CACHE="$work/cache"
mkdir -p "$work/warm"
/usr/bin/python3 "$here/../tests/e2e/door/caller.py" --door "$build/velvet1-door" --launch socket \
    --virtual-clock --dir "$work/warm" --out "$work/warm/received" --status "$work/warm/status"
ls "$work/cache/"song-*.chunks > /dev/null

# Every door writes its report, in one piece, into one named pipe; held open here so that
# its reader sees no end between doors.
mkfifo "$work/reports"
cat "$work/reports" > "$work/report" &
reporter=$!
exec 3> "$work/reports"

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
VELVET1_DOOR_REPORT="$work/reports" systemd-socket-activate --accept --inetd -E VELVET1_DOOR_REPORT -E VELVET1_DOOR_CACHE \
    -l "127.0.0.1:$port" "$build/velvet1-door" --telnet 2> "$work/activator.log" &
activator=$!
sleep 0.5

read -r cpu_before < <(awk '/^cpu / { print $2 + $3 + $4 + $6 + $7 + $8 }' /proc/stat)
start=$(date +%s.%N)
clients=$((callers < 8 ? callers : 8))
pids=()
for ((i = 0; i < clients; i++)); do
    share=$(((callers + i) / clients))
    /usr/bin/python3 "$here/door_clients.py" "$port" "$share" > "$work/clients.$i" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
cat "$work"/clients.* > "$work/clients"
end=$(date +%s.%N)
read -r cpu_after < <(awk '/^cpu / { print $2 + $3 + $4 + $6 + $7 + $8 }' /proc/stat)
sleep 1
exec 3>&-
wait "$reporter"
reporter=""
ticks=$(getconf CLK_TCK)
cores=$(nproc)

echo "load: $(uptime)"
reports=$(grep -c '^pid ' "$work/report" || true)
[ "$reports" = "$callers" ] || { echo "only $reports of $callers doors reported" >&2; exit 1; }
awk -v callers="$callers" -v span="$(echo "$end - $start" | bc)" -v machine_ticks="$((cpu_after - cpu_before))" \
    -v hz="$ticks" -v cores="$cores" '
    FNR == NR { bytes += $2; next }
    # A report per door, "key value" lines from its "pid" line on.
    $1 == "pid" && ("pid" in v) { door(); split("", v) }
    { v[$1] = $2 }
    function door() {
        # The whole run (questions and show) and the show alone, against its nominal time;
        # the wait for the song to play out after the show is apart (held_us).
        ratio = (v["wall_us"] + v["startup_us"]) / v["nominal_us"]; show = v["wall_us"] / v["nominal_us"]
        sh += v["held_us"]; if (n == 0 || v["held_us"] > mh) mh = v["held_us"]
        ss += show; if (n == 0 || show > ms) ms = show; su += v["startup_us"]; if (n == 0 || v["startup_us"] > mu) mu = v["startup_us"]
        cpu = v["cpu_us"] / (v["wall_us"] + v["startup_us"] + v["held_us"]) * 100
        if (v["exit"] != 0) bad++
        n++; sr += ratio; sc += cpu; sm += v["maxrss_kb"]
        if (n == 1 || ratio > mr) mr = ratio; if (n == 1 || ratio < lr) lr = ratio
        if (n == 1 || cpu > mc) mc = cpu; if (n == 1 || v["maxrss_kb"] > mm) mm = v["maxrss_kb"]
    }
    END {
        door()
        printf "callers %d (doors exiting 0: %d), %.1f MB read by the callers in %.1f s\n", n, n - bad, bytes / 1e6, span
        printf "wall/nominal per caller: min %.5f mean %.5f max %.5f (goal <= 1.001)\n", lr, sr / n, mr
        printf "  of it the show alone (after the questions): mean %.5f max %.5f; start-up mean %.0f ms max %.0f ms\n", ss / n, ms, su / n / 1000, mu / 1000
        printf "  after the show, the song played out before its Flush: mean %.0f ms max %.0f ms\n", sh / n / 1000, mh / 1000
        printf "CPU per caller: mean %.3f %% max %.3f %% of a core (goal <= 0.5 %%)\n", sc / n, mc
        printf "whole machine: %.1f %% of %d cores busy over the run (callers'"'"' client included)\n", \
            machine_ticks / hz / span / cores * 100, cores
        printf "peak resident memory per caller: mean %.1f MB max %.1f MB (goal <= 16 MB)\n", sm / n / 1024, mm / 1024
    }' "$work/clients" "$work/report"

storms=()
for storm in "echo 20" "ttype 20" "echo 90 --cterm"; do
    # shellcheck disable=SC2086  # the storm's words are its arguments
    /usr/bin/python3 "$here/door_storm.py" "$build/velvet1-door" $storm > "$work/storm.${#storms[@]}" &
    storms+=($!)
done
for pid in "${storms[@]}"; do wait "$pid"; done
cat "$work"/storm.*
