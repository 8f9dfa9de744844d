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
cleanup() {
    [ -n "$activator" ] && kill "$activator" 2>/dev/null || true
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

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
VELVET1_DOOR_REPORT="$work/report" systemd-socket-activate --accept --inetd -E VELVET1_DOOR_REPORT -E VELVET1_DOOR_CACHE \
    -l "127.0.0.1:$port" "$build/velvet1-door" --telnet 2> "$work/activator.log" &
activator=$!
sleep 0.5

read -r cpu_before < <(awk '/^cpu / { print $2 + $3 + $4 + $6 + $7 + $8 }' /proc/stat)
start=$(date +%s.%N)
cat > "$work/client.py" <<'PY'
import os, select, socket, sys, time
sys.path.insert(0, sys.argv[3])
from caller import telnet_filter
from cterm import Terminal
port, count = int(sys.argv[1]), int(sys.argv[2])
NEGOTIATION_BYTES = 1 << 16  # telnet and the questions all come first
conns = {}
for i in range(count):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setblocking(False)
    conns[s.fileno()] = {"sock": s, "term": Terminal("cterm", 25), "tel": {"mode": "data", "rows": 25},
                         "seen": 0, "start": time.time(), "end": None}
deadline = time.time() + 300
while time.time() < deadline and any(c["end"] is None for c in conns.values()):
    ready, _, _ = select.select([f for f, c in conns.items() if c["end"] is None], [], [], 1)
    for fd in ready:
        c = conns[fd]
        try:
            data = c["sock"].recv(1 << 16)
        except BlockingIOError:
            continue
        except OSError:
            data = b""
        if not data:
            c["end"] = time.time()
            c["sock"].close()
            continue
        if c["seen"] < NEGOTIATION_BYTES and not c.get("show"):
            reply = bytearray()
            text = telnet_filter(data, c["tel"], reply)
            # The questions are over once the show clears the screen: no need to draw it.
            c["show"] = b"\x1b[2J" in text
            answer = bytes(reply) + c["term"].feed(text).replace(b"\xff", b"\xff\xff")
            if answer:
                c["sock"].setblocking(True)
                c["sock"].sendall(answer)
                c["sock"].setblocking(False)
        c["seen"] += len(data)
for c in conns.values():
    print("%.3f %d" % ((c["end"] or time.time()) - c["start"], c["seen"]))
PY
clients=$((callers < 8 ? callers : 8))
pids=()
for ((i = 0; i < clients; i++)); do
    share=$(((callers + i) / clients))
    /usr/bin/python3 "$work/client.py" "$port" "$share" "$here/../tests/e2e/door" > "$work/clients.$i" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
cat "$work"/clients.* > "$work/clients"
end=$(date +%s.%N)
read -r cpu_after < <(awk '/^cpu / { print $2 + $3 + $4 + $6 + $7 + $8 }' /proc/stat)
sleep 1
ticks=$(getconf CLK_TCK)
cores=$(nproc)

[ "$(wc -l < "$work/report")" = "$callers" ] ||
    { echo "only $(wc -l < "$work/report") of $callers doors reported" >&2; exit 1; }
awk -v callers="$callers" -v span="$(echo "$end - $start" | bc)" -v machine_ticks="$((cpu_after - cpu_before))" \
    -v hz="$ticks" -v cores="$cores" '
    FNR == NR { bytes += $2; next }
    {
        for (i = 1; i < NF; i += 2) v[$i] = $(i + 1)
        ratio = v["wall_us"] / v["nominal_us"]; show = (v["wall_us"] - v["startup_us"]) / v["nominal_us"]
        ss += show; if (n == 0 || show > ms) ms = show; su += v["startup_us"]; if (n == 0 || v["startup_us"] > mu) mu = v["startup_us"]
        cpu = v["cpu_us"] / v["wall_us"] * 100
        if (v["exit"] != 0) bad++
        n++; sr += ratio; sc += cpu; sm += v["maxrss_kb"]
        if (n == 1 || ratio > mr) mr = ratio; if (n == 1 || ratio < lr) lr = ratio
        if (n == 1 || cpu > mc) mc = cpu; if (n == 1 || v["maxrss_kb"] > mm) mm = v["maxrss_kb"]
    }
    END {
        printf "callers %d (doors exiting 0: %d), %.1f MB read by the callers in %.1f s\n", n, n - bad, bytes / 1e6, span
        printf "wall/nominal per caller: min %.5f mean %.5f max %.5f (goal <= 1.001)\n", lr, sr / n, mr
        printf "  of it the show alone (after the questions): mean %.5f max %.5f; start-up mean %.0f ms max %.0f ms\n", ss / n, ms, su / n / 1000, mu / 1000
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
