#!/bin/bash
# What a caller, a board or a system can do wrong, and what velvet1-door does about it:
# a hang-up mid-show (over a socket and over a pty: the door is gone within a second,
# with exit code 129), a caller who stops reading for 10 s (memory stays bounded, the
# show ends on time, and what follows is still the show in order, its end exact), a
# paste flood with garbage telnet sequences and malformed replies (nothing echoed,
# nothing changed), each kind of bad drop file and a handle that is no socket (one line
# on stderr, exit code 1), and a bad command line (exit code 2).
# Usage: door_failures.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
helpers="$(dirname "$0")/door"
python=/usr/bin/python3
door="$build/velvet1-door"
# The song is kept here between doors, never in the home directory.
export VELVET1_DOOR_CACHE="$work/cache"
"$build/velvet1-record" --trace "$work/show.trace" || fail "recorder exit code $?"

call() {
    local name=$1
    shift
    mkdir -p "$work/$name"
    "$python" "$helpers/caller.py" --door "$door" --dir "$work/$name" --out "$work/$name/received" \
        --status "$work/$name/status" --limit 150 "$@" || fail "$name: the caller failed"
}
status_of() { awk -v k="$2" '$1 == k { print $2 }' "$work/$1/status"; }

for launch in socket pty; do  # hang-ups
    call "hangup_$launch" --launch "$launch" --hangup-after 6
    gone=$(status_of "hangup_$launch" gone_after_hangup)
    echo "hang-up over $launch: door gone after ${gone} s, exit $(status_of "hangup_$launch" exit)"
    awk -v g="$gone" 'BEGIN { exit !(g < 1.0) }' || fail "$launch: door still there ${gone} s after the hang-up"
    [ "$(status_of "hangup_$launch" exit)" = 129 ] ||
        fail "$launch: exit $(status_of "hangup_$launch" exit) after a hang-up, wanted 129"
done

# In real time: the caller reads nothing from 10 s to 20 s into the show.
nominal_s=$(awk '$1 == "wait" || $1 == "pause" { ms += $2 } END { printf "%.1f", ms / 1000 }' "$work/show.trace")
call stall --launch socket --stall 10:10
elapsed=$(status_of stall elapsed)
rss_kb=$(status_of stall stall_max_rss_kb)
echo "stalled caller: show took ${elapsed} s (its waits add up to ${nominal_s} s, plus the closing" \
    "wait), door at most ${rss_kb} kB resident while unread"
[ "$(status_of stall exit)" = 0 ] || fail "stall: exit $(status_of stall exit)"
awk -v e="$elapsed" -v n="$nominal_s" 'BEGIN { exit !(e < n + 5) }' ||
    fail "stall: the show took ${elapsed} s, late against ${nominal_s} s"
[ "$rss_kb" -gt 0 ] && [ "$rss_kb" -lt 65536 ] || fail "stall: ${rss_kb} kB resident"
"$python" "$helpers/check.py" --received "$work/stall/received" --trace "$work/show.trace" \
    --mode palette > "$work/stall/check" || fail "stall: $(cat "$work/stall/check")"
echo "stalled caller: $(cat "$work/stall/check")"

call flood --launch socket --flood --garbage --virtual-clock
[ "$(status_of flood exit)" = 0 ] || fail "flood: exit $(status_of flood exit)"
! grep -q PASTE- "$work/flood/received" || fail "flood: the caller's typing was echoed"
"$python" "$helpers/check.py" --received "$work/flood/received" --trace "$work/show.trace" \
    --mode palette > "$work/flood/check" || fail "flood: $(cat "$work/flood/check")"

call pipe --launch pipe-handle
[ "$(status_of pipe exit)" = 1 ] || fail "pipe handle: exit $(status_of pipe exit), wanted 1"
grep -qx "velvet1-door: handle [0-9]* is not a socket" "$work/pipe/received.err" ||
    fail "pipe handle: $(cat "$work/pipe/received.err")"

# Bad drop files: one line each on stderr, exit code 1, nothing sent to the caller.
bad() {  # NAME CONTENT MESSAGE-PATTERN
    mkdir -p "$work/bad/$1"
    local file="$work/bad/$1/${1%%-*}"
    printf '%b' "$2" > "$file"
    local code=0
    "$door" "$file" < /dev/null > "$work/bad/$1/out" 2> "$work/bad/$1/err" || code=$?
    [ "$code" = 1 ] || fail "$1: exit $code, wanted 1"
    [ "$(wc -l < "$work/bad/$1/err")" = 1 ] || fail "$1: not one line: $(cat "$work/bad/$1/err")"
    grep -q -- "$3" "$work/bad/$1/err" || fail "$1: $(cat "$work/bad/$1/err")"
    [ ! -s "$work/bad/$1/out" ] || fail "$1: bytes sent to the caller"
}
bad DOOR32.SYS-short '2\n5\n' 'DOOR32.SYS has 2 lines, needs at least 11'
bad DOOR32.SYS-comm 'x\n5\n1\n1\n1\n1\n1\n1\n1\n1\n1\n' 'line 1: the comm type 0, 1 or 2'
bad DOOR32.SYS-serial '1\n5\n1\n1\n1\n1\n1\n1\n1\n1\n1\n' 'serial line'
bad DOOR32.SYS-closed '2\n77\n1\n1\n1\n1\n1\n1\n1\n1\n1\n' 'socket handle 77 is not open'
bad DOOR.SYS-port "$(printf 'LPT1:\\n%.0s' {1..21})" 'line 1: a port COMn:'
bad DOOR.SYS-graphics "COM0:\\n$(printf 'x\\n%.0s' {1..20})" 'line 20: GR, NG or 7E'
bad BBSDEV.DRP-encoding '1\r\nstdio\r\n0\r\nb\r\nu\r\n80\r\n25\r\nY\r\n1\r\n1.3\r\nx\r\nKOI8-R\r\n' \
    'line 12: the encoding IBM437 or UTF-8'
bad BBSDEV.DRP-binary '\0\0\0' 'not a text file'
bad DOORX.SYS-name '0\n' 'cannot tell the drop file'
code=0
"$door" "$work/nowhere/DOOR32.SYS" 2> "$work/missing.err" < /dev/null > /dev/null || code=$?
[ "$code" = 1 ] && grep -q "cannot read the drop file" "$work/missing.err" || fail "missing drop file: exit $code"
code=0
"$door" 2> "$work/usage.err" < /dev/null > /dev/null || code=$?
[ "$code" = 2 ] && grep -q "needs the board's drop file" "$work/usage.err" || fail "no arguments: exit $code"
code=0
"$door" --telnet 2> "$work/closed.err" <&- >&- || code=$?
[ "$code" = 1 ] && grep -q "standard input or output is closed" "$work/closed.err" ||
    fail "no connection: exit $code: $(cat "$work/closed.err")"
echo "door_failures: all passed"
