#!/bin/bash
# velvet1-door started as each kind of board starts it, with a scripted caller's terminal
# that draws and answers as CTerm was measured to (tests/e2e/door/cterm.py: immediate
# wrap, sticky bright, the status row, strings ended by ST only): a pty with DOOR32.SYS
# comm type 0, an inherited socket pair with DOOR32.SYS type 2, DOOR.SYS (COM0:SOCKETn),
# BBSDEV.DRP (CRLF, UTF-8 with a mark, by $BBSDEV_DRP), and --telnet behind
# systemd-socket-activate on 127.0.0.1. Every frame each caller received must be a state
# of the show, in order, the show's last frame its last state, and rows 1-24 after the
# door its closing line in exact colours; CTerm's song chunks, decoded by sox and joined,
# the song the recorder renders at 44,100 Hz (the first door renders it, the others read
# what it kept). Then a web terminal (direct colour; in UTF-8 over a pty, found by the
# cursor), a plain ANSI one (16 colours), a BBSDEV.DRP asking for UTF-8, an 80x24 screen
# (the show without its last row), a screen too small and a caller without ANSI (one
# line, held until a key), a CTerm that answers late (asked again, the song joined), and
# --hold (the closing line kept until a key). The show runs on the virtual clock here.
# Usage: door_boards.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
helpers="$(dirname "$0")/door"
python=/usr/bin/python3  # Debian's, which has python3-pyte
door="$build/velvet1-door"
# The song is kept here between doors, never in the home directory.
export VELVET1_DOOR_CACHE="$work/cache"

# The scripted CTerm itself first, against the rules measured on the real one.
"$python" "$helpers/cterm_rules.py" || fail "the scripted CTerm is not CTerm"
"$build/velvet1-record" --trace "$work/show.trace" || fail "recorder exit code $?"
"$build/door_song_reference" "$work/song.raw" || fail "reference song"

call() {  # NAME ARGS...: runs one caller in $work/NAME
    local name=$1
    shift
    mkdir -p "$work/$name"
    "$python" "$helpers/caller.py" --door "$door" --dir "$work/$name" --out "$work/$name/received" \
        --status "$work/$name/status" --limit 120 "$@" || fail "$name: the caller failed"
}
status_of() { awk -v k="$2" '$1 == k { print $2 }' "$work/$1/status"; }

call late --launch socket --late-answers &
late_caller=$!
for launch in pty socket doorsys bbsdev telnet; do
    call "$launch" --launch "$launch" --virtual-clock
    [ "$(status_of "$launch" exit)" = 0 ] || [ "$launch" = telnet ] ||
        fail "$launch: exit $(status_of "$launch" exit): $(cat "$work/$launch/received.err")"
    # The door says nothing on a show that ran (the activator's lines are its own).
    if [ "$launch" = telnet ]; then
        ! grep -q '^velvet1-door' "$work/$launch/received.err" || fail "telnet: the door wrote on stderr"
    else
        [ ! -s "$work/$launch/received.err" ] || fail "$launch: stderr: $(cat "$work/$launch/received.err")"
    fi
    "$python" "$helpers/check.py" --received "$work/$launch/received" --trace "$work/show.trace" \
        --mode palette --song "$work/song.raw" > "$work/$launch/check" ||
        fail "$launch: $(cat "$work/$launch/check")"
    echo "$launch: $(tr '\n' ' ' < "$work/$launch/check")"
    [ "$launch" != pty ] || ls "$work/cache/"song-*.chunks > /dev/null || fail "the song was not kept"
done


# A BBSDEV.DRP that asks for UTF-8 gets the same show in UTF-8 (CTerm, which shows
# bytes, keeps CP437 whatever a board says).
call utf8 --launch bbsdev --bbsdev-encoding UTF-8 --terminal xterm --utf8 --virtual-clock
"$python" "$helpers/check.py" --received "$work/utf8/received" --trace "$work/show.trace" \
    --mode truecolor --encoding utf-8 > "$work/utf8/check" || fail "utf8: $(cat "$work/utf8/check")"
grep -q $'\xe2\x95\x90' "$work/utf8/received" || fail "utf8: no UTF-8 line drawing"

call xterm --launch socket --terminal xterm --virtual-clock
"$python" "$helpers/check.py" --received "$work/xterm/received" --trace "$work/show.trace" \
    --mode truecolor > "$work/xterm/check" || fail "xterm: $(cat "$work/xterm/check")"
# Never told to change its palette.
! grep -qaE $'\e\\]4;[0-9]+;rgb:' "$work/xterm/received" ||
    fail "xterm: palette strings sent to a non-CTerm terminal"
! grep -q $'\e_SyncTERM' "$work/xterm/received" || fail "xterm: CTerm's audio sent to another terminal"

call ansi --launch socket --terminal ansi --virtual-clock
"$python" "$helpers/check.py" --received "$work/ansi/received" --trace "$work/show.trace" \
    --mode ansi16 > "$work/ansi/check" || fail "ansi: $(cat "$work/ansi/check")"
! grep -qaE $'\e\\[[0-9;]*(38|48);[25];' "$work/ansi/received" ||
    fail "ansi: colours beyond the 16 sent to a 16-colour terminal"

# CTerm shows bytes: CP437 whatever the cursor test says.
! grep -q $'\xe2\x95\x90' "$work/pty/received" || fail "pty: UTF-8 sent to CTerm"

# A stdio caller whose terminal decodes UTF-8 gets UTF-8; one that shows bytes, CP437.
call utf8pty --launch pty --terminal xterm --utf8 --virtual-clock
"$python" "$helpers/check.py" --received "$work/utf8pty/received" --trace "$work/show.trace" \
    --mode truecolor --encoding utf-8 > "$work/utf8pty/check" || fail "utf8pty: $(cat "$work/utf8pty/check")"
grep -q $'\xe2\x95\x90' "$work/utf8pty/received" || fail "utf8pty: no UTF-8 line drawing"
call bytespty --launch pty --terminal xterm --virtual-clock
"$python" "$helpers/check.py" --received "$work/bytespty/received" --trace "$work/show.trace" \
    --mode truecolor > "$work/bytespty/check" || fail "bytespty: $(cat "$work/bytespty/check")"

# 80x24, the size of xterm and PuTTY: the show without its last row, and the log says so.
call rows24 --launch socket --terminal xterm --rows 24 --virtual-clock
[ "$(status_of rows24 exit)" = 0 ] || fail "rows24: exit $(status_of rows24 exit)"
"$python" "$helpers/check.py" --received "$work/rows24/received" --trace "$work/show.trace" \
    --mode truecolor --rows 24 > "$work/rows24/check" || fail "rows24: $(cat "$work/rows24/check")"
grep -q "screen has 24 rows: the show's last row is left out" "$work/rows24/received.err" ||
    fail "rows24: the log does not say the last row is left out"
echo "rows24: $(tr '\n' ' ' < "$work/rows24/check")"

# Refusals stay on the caller's screen until they press a key (the door would go on
# waiting past the caller's limit otherwise), nothing follows them, and the log has them.
call small --launch socket --terminal xterm --rows 20 --key-on "yours is 80x20" --virtual-clock
[ "$(status_of small exit)" = 1 ] || fail "small: exit $(status_of small exit), wanted 1"
[ "$(status_of small key_while_running)" = 1 ] || fail "small: the refusal was not held"
grep -q "needs a screen of 80x24 or more; yours is 80x20" "$work/small/received" ||
    fail "small: the caller was not told why"
tail -c 200 "$work/small/received" | grep -q 'yours is 80x20\.'$'\r'$ || fail "small: bytes after the refusal"
[ "$(wc -l < "$work/small/received.err")" = 1 ] || fail "small: not one line on stderr"
# Where standard error is the caller's pty, the refusal is said there once.
call stdio_small --launch pty --stderr-to-caller --terminal xterm --rows 20 \
    --key-on "yours is 80x20" --virtual-clock
[ "$(status_of stdio_small exit)" = 1 ] || fail "stdio_small: exit $(status_of stdio_small exit)"
[ "$(grep -c "yours is 80x20" "$work/stdio_small/received")" = 1 ] ||
    fail "stdio_small: the refusal not said once on the caller's screen"
call plain --launch socket --emulation 0 --key-on "ANSI terminal" --virtual-clock
[ "$(status_of plain exit)" = 1 ] || fail "plain: exit $(status_of plain exit), wanted 1"
[ "$(status_of plain key_while_running)" = 1 ] || fail "plain: the refusal was not held"
grep -q "needs an ANSI terminal" "$work/plain/received" || fail "plain: the caller was not told why"
! grep -q $'\e' "$work/plain/received" || fail "plain: escape codes sent to a caller without ANSI"
grep -q "needs an ANSI terminal" "$work/plain/received.err" || fail "plain: not in the log"

# A CTerm whose answers come after the reply window: asked again, the show in its
# palette from then on and the song from the next chunk, as the log says. On the real
# clock (started first, in the background): the virtual one can run the whole show
# before a late answer is read. The Flush must come once the song has played out.
wait "$late_caller" || fail "late: the caller failed"
[ "$(status_of late exit)" = 0 ] || fail "late: exit $(status_of late exit)"
joined_s=$(sed -n 's/.*answered as CTerm after the reply window: the song from \([0-9]*\) s on$/\1/p' \
    "$work/late/received.err")
[ -n "$joined_s" ] || fail "late: the log says no song: $(cat "$work/late/received.err")"
"$python" "$helpers/check.py" --received "$work/late/received" --trace "$work/show.trace" \
    --mode palette --late --song "$work/song.raw" --song-from-s "$joined_s" --real-clock \
    > "$work/late/check" || fail "late: $(cat "$work/late/check")"
echo "late: joined at ${joined_s} s: $(tr '\n' ' ' < "$work/late/check")"

# --hold keeps the closing line until the caller presses a key (at most an hour here:
# the caller's limit ends the check long before, should the key be missed).
call hold --launch pty --door-arg=--hold --door-arg=3600 --key-on '\x1b[?7h' --virtual-clock
[ "$(status_of hold exit)" = 0 ] || fail "hold: exit $(status_of hold exit)"
[ "$(status_of hold key_while_running)" = 1 ] || fail "hold: the door did not wait for the key"
"$python" "$helpers/check.py" --received "$work/hold/received" --trace "$work/show.trace" \
    --mode palette > "$work/hold/check" || fail "hold: $(cat "$work/hold/check")"
echo "door_boards: all passed"
