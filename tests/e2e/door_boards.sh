#!/bin/bash
# velvet1-door started as each kind of board starts it, with a scripted caller's terminal
# that answers its questions: a pty with DOOR32.SYS comm type 0, an inherited socket pair
# with DOOR32.SYS type 2, DOOR.SYS (COM0:SOCKETn), BBSDEV.DRP (CRLF, UTF-8 with a mark,
# by $BBSDEV_DRP), and --telnet behind systemd-socket-activate on 127.0.0.1. What each
# caller received, replayed through pyte, must be the show frame by frame and its closing
# line at the end; CTerm's song chunks, decoded by sox and joined, the song the recorder
# renders at 44,100 Hz (the first door renders it, the others read what it kept). Then a web terminal (direct colour), a plain ANSI one (16
# colours), a BBSDEV.DRP asking for UTF-8, and a screen too small. The show runs on the virtual clock here.
# Usage: door_boards.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
helpers="$(dirname "$0")/door"
python=/usr/bin/python3  # Debian's, which has python3-pyte
door="$build/velvet1-door"
# The song is kept here between doors, never in the home directory.
export VELVET1_DOOR_CACHE="$work/cache"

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


# A BBSDEV.DRP that asks for UTF-8 gets the same show in UTF-8.
call utf8 --launch bbsdev --bbsdev-encoding UTF-8 --virtual-clock
"$python" "$helpers/check.py" --received "$work/utf8/received" --trace "$work/show.trace" \
    --mode palette --encoding utf-8 > "$work/utf8/check" || fail "utf8: $(cat "$work/utf8/check")"
grep -q $'\xe2\x95\x90' "$work/utf8/received" || fail "utf8: no UTF-8 line drawing"

call xterm --launch socket --terminal xterm --virtual-clock
"$python" "$helpers/check.py" --received "$work/xterm/received" --trace "$work/show.trace" \
    --mode truecolor > "$work/xterm/check" || fail "xterm: $(cat "$work/xterm/check")"
# Asked about its palette like every terminal, but never told to change it.
! grep -qaE $'\e\\]4;[0-9]+;rgb:' "$work/xterm/received" ||
    fail "xterm: palette strings sent to a non-CTerm terminal"
! grep -q $'\e_SyncTERM' "$work/xterm/received" || fail "xterm: CTerm's audio sent to another terminal"

call ansi --launch socket --terminal ansi --virtual-clock
"$python" "$helpers/check.py" --received "$work/ansi/received" --trace "$work/show.trace" \
    --mode ansi16 > "$work/ansi/check" || fail "ansi: $(cat "$work/ansi/check")"
! grep -qaE $'\e\\[[0-9;]*(38|48);[25];' "$work/ansi/received" ||
    fail "ansi: colours beyond the 16 sent to a 16-colour terminal"

call small --launch socket --rows 24 --virtual-clock
[ "$(status_of small exit)" = 1 ] || fail "small: exit $(status_of small exit), wanted 1"
grep -q "needs a screen of 80x25; yours is 80x24" "$work/small/received" ||
    fail "small: the caller was not told why"
[ "$(wc -l < "$work/small/received.err")" = 1 ] || fail "small: not one line on stderr"
echo "door_boards: all passed"
