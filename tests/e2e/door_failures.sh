#!/bin/bash
# What a caller, a board or a system can do wrong, and what velvet1-door does about it:
# a hang-up mid-show (over a socket and over a pty: the door is gone within a second,
# with exit code 129), a caller who stops reading for 10 s (memory stays bounded, the
# show ends on time, what follows is still the show in order, its end exact, and the
# song starts again at the show's moment), a CTerm that never says whether its song still
# plays (stopped after the limit, as the log says), a paste flood with garbage telnet
# sequences and malformed replies (nothing echoed, nothing changed), each kind of bad
# drop file and a handle that is no socket (one line on stderr, exit code 1), and a bad
# command line (exit code 2). Then what a hostile
# board or caller can do: a hang-up while the door still asks (129 over a socket and a
# pty), drop files that are a FIFO, a directory, a dangling link or a loop (refused at
# once with the system's reason), handles that are a listening, a UDP or an unconnected
# socket (named as such), a board's serial port or missing handle where standard I/O is
# no caller, ENiGMA½'s drop files on a pty (the show), Synchronet's log (lines without
# the name), a FIFO planted in the song cache and a cache others may write to, and each
# signal that ends a door on a pty (the pty's settings and file flags given back).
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
# A CTerm that never says whether its song's channel still plays gets the song stopped
# after the limit, and the log says so (beside the stalled caller: both on the real clock).
call mute --launch socket --mute-song-channel &
mute_caller=$!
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
# What it took late of the song is stopped and the song goes on at the show's moment; its
# terminal said when the song was over.
grep -q "the caller fell behind the song: it starts again [0-9]* s in" "$work/stall/received.err" ||
    fail "stall: the song was not started again: $(cat "$work/stall/received.err")"
! grep -q "did not say its song was over" "$work/stall/received.err" ||
    fail "stall: the song's end was not taken from the terminal"
last_audio() { grep -ao $'\e_SyncTERM:A;[A-Za-z]*' "$1" | tail -1 | cut -d';' -f2; }
[ "$(last_audio "$work/stall/received")" = Flush ] || fail "stall: the song was not stopped at the end"
wait "$mute_caller" || fail "mute: the caller failed"
[ "$(status_of mute exit)" = 0 ] || fail "mute: exit $(status_of mute exit)"
grep -q "did not say its song was over within 3 s of its end: the Flush came then" \
    "$work/mute/received.err" || fail "mute: the log does not say so: $(cat "$work/mute/received.err")"
[ "$(last_audio "$work/mute/received")" = Flush ] || fail "mute: the song was not stopped"
awk -v e="$(status_of mute elapsed)" -v n="$nominal_s" 'BEGIN { exit !(e < n + 5 + 3) }' ||
    fail "mute: the door took $(status_of mute elapsed) s, beyond the limit"
echo "a CTerm that never says its song is over: the door took $(status_of mute elapsed) s," \
    "the Flush after the limit"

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

hostile() {  # CASE DIR ARGS...: its "key value" lines in DIR/status
    mkdir -p "$2"
    "$python" "$helpers/hostile.py" "$1" --dir "$2" "${@:3}" > "$2/status"
}
for launch in socket pty; do
    hostile hangup-questions "$work/hq_$launch" --door "$door" --launch "$launch"
    [ "$(status_of "hq_$launch" exit)" = 129 ] ||
        fail "$launch: exit $(status_of "hq_$launch" exit) after a hang-up during the questions, wanted 129"
    grep -qx "velvet1-door: the caller hung up" "$work/hq_$launch/err" || fail "$launch: $(cat "$work/hq_$launch/err")"
done
echo "hang-up during the questions: exit 129 over a socket and over a pty"

for kind in listening udp unconnected; do
    hostile handle "$work/handle_$kind" --door "$door" --kind "$kind"
    [ "$(status_of "handle_$kind" exit)" = 1 ] || fail "$kind handle: exit $(status_of "handle_$kind" exit)"
done
grep -qx "velvet1-door: handle [0-9]* is a listening socket, not a caller's connection" "$work/handle_listening/err" &&
    grep -qx "velvet1-door: handle [0-9]* is a datagram (UDP) socket, not a caller's connection" "$work/handle_udp/err" &&
    grep -qx "velvet1-door: handle [0-9]* is a socket connected to no one" "$work/handle_unconnected/err" ||
    fail "handles: $(cat "$work"/handle_*/err)"

# Drop files that are no file: refused at once (a FIFO is never waited on), with the reason.
mkdir -p "$work/odd/fifo" "$work/odd/dir/DOOR32.SYS" "$work/odd/dangling" "$work/odd/loop"
mkfifo "$work/odd/fifo/DOOR32.SYS"
ln -s "$work/odd/nowhere" "$work/odd/dangling/DOOR32.SYS"
ln -s DOOR32.SYS "$work/odd/loop/DOOR32.SYS"
for case in "fifo:a named pipe, not a file" "dir:Is a directory" "dangling:No such file or directory" \
    "loop:Too many levels of symbolic links"; do
    name=${case%%:*}
    code=0
    timeout 10 "$door" "$work/odd/$name/DOOR32.SYS" < /dev/null > /dev/null 2> "$work/odd/$name.err" || code=$?
    [ "$code" = 1 ] || fail "$name drop file: exit $code"
    grep -qx "velvet1-door: cannot read the drop file $work/odd/$name/DOOR32.SYS: ${case#*:}" "$work/odd/$name.err" ||
        fail "$name drop file: $(cat "$work/odd/$name.err")"
done
echo "drop files: a FIFO, a directory, a dangling link and a loop refused with the system's reason"

# ENiGMA½'s drop files (a handle of -1, COM1:) with its caller on a pty: the show.
for board in enigma-door32 enigma-doorsys; do
    hostile board-pty "$work/$board" --door "$door" --board "$board"
    [ "$(status_of "$board" exit)" = 0 ] && [ "$(status_of "$board" received)" -gt 50000 ] ||
        fail "$board: $(cat "$work/$board/status" "$work/$board/err")"
done
# What a board leaves to standard I/O, where standard I/O is no caller.
{
    printf 'COM1:\r\n'
    for _ in {2..19}; do printf 'x\r\n'; done
    printf 'GR\r\n25\r\n'
} > "$work/odd/DOOR.SYS"
code=0
"$door" "$work/odd/DOOR.SYS" < /dev/null > /dev/null 2> "$work/odd/com1.err" || code=$?
[ "$code" = 1 ] && grep -q "names the serial port COM1:, and standard input/output is no terminal or socket" \
    "$work/odd/com1.err" || fail "DOOR.SYS COM1: exit $code: $(cat "$work/odd/com1.err")"
mkdir -p "$work/odd/minus1"
printf '2\n-1\n1\nENiGMA\n1\n1\n1\n1\n1\n1\n1\n' > "$work/odd/minus1/DOOR32.SYS"
code=0
"$door" "$work/odd/minus1/DOOR32.SYS" < /dev/null > /dev/null 2> "$work/odd/minus1.err" || code=$?
[ "$code" = 1 ] && [ "$(wc -l < "$work/odd/minus1.err")" = 1 ] &&
    grep -q "no socket handle (line 2)" "$work/odd/minus1.err" || fail "handle -1: exit $code: $(cat "$work/odd/minus1.err")"

# Synchronet's native socket door: /dev/null on standard input and output, standard error
# a pipe it logs with the program's name in front, so the door's lines come without it.
# A pipeline, not a process substitution: the log is read once its reader is done.
set +e
"$door" "$work/nowhere/DOOR32.SYS" < /dev/null 2>&1 > /dev/null | cat > "$work/odd/synchronet.err"
code=${PIPESTATUS[0]}
set -e
[ "$code" = 1 ] && grep -qx "cannot read the drop file $work/nowhere/DOOR32.SYS: No such file or directory" \
    "$work/odd/synchronet.err" || fail "Synchronet's log: exit $code: $(cat "$work/odd/synchronet.err")"

# The song cache: a FIFO planted at its file's name neither hangs the door nor stays, and
# a directory others may write to is not used (one line in the log) while the caller
# still gets the song, rendered for them alone.
mkdir -p "$work/planted/cache"
chmod 700 "$work/planted/cache"
mkfifo "$work/planted/cache/song-44100-$(stat -c %s "$door")-$(stat -c %Y "$door").chunks"
VELVET1_DOOR_CACHE="$work/planted/cache" call planted --launch socket --virtual-clock --limit 60
[ "$(status_of planted exit)" = 0 ] && grep -q 'LoadBlob' "$work/planted/received" &&
    [ -f "$work/planted/cache/song-44100-$(stat -c %s "$door")-$(stat -c %Y "$door").chunks" ] ||
    fail "a FIFO in the cache: exit $(status_of planted exit), $(ls -l "$work/planted/cache")"
mkdir -p "$work/shared/cache"
chmod 1777 "$work/shared/cache"
VELVET1_DOOR_CACHE="$work/shared/cache" call shared --launch socket --virtual-clock --limit 60
[ "$(status_of shared exit)" = 0 ] && [ "$(grep -c LoadBlob "$work/shared/received")" -gt 0 ] &&
    grep -qx "velvet1-door: the song cache $work/shared/cache is not used (others may write to it); the song is rendered for each caller" \
        "$work/shared/received.err" && [ -z "$(ls -A "$work/shared/cache")" ] ||
    fail "a cache others may write to: $(cat "$work/shared/received.err"), $(ls -A "$work/shared/cache")"
echo "song cache: a planted FIFO replaced, a directory others may write to left alone, the song sent"

# The board's pty after each signal that ends the door.
for signal in SIGUSR1 SIGALRM SIGSEGV SIGTERM SIGINT SIGQUIT; do
    hostile signal "$work/sig_$signal" --door "$door" --signal "$signal"
    [ "$(status_of "sig_$signal" taken_raw)" = yes ] || fail "$signal: the door never set the pty raw"
    [ "$(status_of "sig_$signal" screen_held)" = yes ] || fail "$signal: the show never took the screen"
    [ "$(status_of "sig_$signal" wrap_restored)" = yes ] || fail "$signal: autowrap left off"
    [ "$(status_of "sig_$signal" termios_restored)" = yes ] && [ "$(status_of "sig_$signal" flags_restored)" = yes ] ||
        fail "$signal: the pty left $(cat "$work/sig_$signal/status")"
done
echo "signals: the pty's settings, flags and autowrap given back after SIGUSR1 SIGALRM SIGSEGV SIGTERM SIGINT SIGQUIT"
echo "door_failures: all passed"
