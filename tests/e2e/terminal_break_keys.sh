#!/bin/bash
# velvet1 in a real terminal (tmux): Ctrl-C and Ctrl-\ pressed all through the show
# change nothing, Ctrl-C is the shell's again afterwards, SIGTERM mid-show and a forced
# run-time error both give the terminal back as it was, cursor shown.
# Usage: terminal_break_keys.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed" >&2; exit 1; }
work=$(mktemp -d)
socket="velvet-e2e-breaks-$$"
tm() { tmux -L "$socket" "$@"; }
cleanup() {
    tm kill-server 2>/dev/null || true
    cd / && sleep 0.3 && rm -rf "$work" || true
}
trap cleanup EXIT
cd "$work"

pane() { tm capture-pane -p -t show -S -200; }
fail() {
    echo "FAIL: $*" >&2
    echo "--- pane:" >&2
    pane >&2 || true
    exit 1
}
type_line() { tm send-keys -t show -l "$1"; tm send-keys -t show Enter; }
# Waits up to $2 seconds for a line matching the regex $1.
wait_for() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        pane | grep -Eq -- "$1" && return 0
        sleep 0.3
    done
    return 1
}
exit_code_of() { pane | grep -Eo "^$1=[0-9]+" | tail -n 1 | cut -d= -f2; }
cursor_shown() { [ "$(tm display-message -p -t show '#{cursor_flag}')" = 1 ]; }
# The last cursor-visibility sequence the program wrote shows the cursor.
last_cursor_sequence_shows() {
    [ "$(grep -aoE $'\e\\[\\?25[hl]' "$1" | tail -n 1)" = $'\e[?25h' ]
}

tm -f /dev/null new-session -d -s show -x 100 -y 30 \
    "env -i PATH=/usr/bin:/bin HOME=$work TERM=xterm-256color bash --norc --noprofile -i"
tm set-option -t show status off >/dev/null
type_line "PS1='$ '; cd $work; stty -g > stty.before"
wait_for '^\$ *$' 10 || fail "the shell did not start"

# 1. The whole show with break keys pressed throughout, the closing line's moment included.
# Pressing stops there: the closing wait still has three seconds to run, and a key that
# reached the shell after the show would cut its command line short.
type_line "clear; $build/velvet1; echo SHOW=\$?; stty -g > stty.show"
wait_for 'VELVET1 v1.01' 20 || fail "the show did not start"
presses=0
deadline=$((SECONDS + 240))
while ((SECONDS < deadline)); do
    tm send-keys -t show C-c
    sleep 0.2
    tm send-keys -t show 'C-\'
    sleep 0.2
    presses=$((presses + 2))
    pane | grep -Eq 'Codename "GRiM PELiCAN"|^SHOW=' && break
done
wait_for '^SHOW=[0-9]+' 30 || fail "the show did not end"
[ "$(exit_code_of SHOW)" = 0 ] || fail "the show ended with $(exit_code_of SHOW) after $presses break keys"
((presses >= 100)) || fail "only $presses break keys were pressed"
pane | grep -q 'Velvet Circuits .* Codename "GRiM PELiCAN"' || fail "the closing line is not on screen"
cmp -s stty.before stty.show || fail "terminal settings differ after the show"
cursor_shown || fail "the cursor is hidden after the show"

# 2. Afterwards Ctrl-C is the shell's: it interrupts a foreground command at once.
type_line "sleep 30"
sleep 1
tm send-keys -t show C-c
type_line 'echo INTERRUPTED=$?'
wait_for '^INTERRUPTED=130' 5 || fail "Ctrl-C did not reach the shell after the show"

# 3. SIGTERM in the middle of the show.
tm pipe-pane -t show -o "cat >> $work/sigterm.raw"
type_line "clear; sh -c 'echo \$\$ > show.pid; exec $build/velvet1'; echo TERM=\$?; stty -g > stty.term"
wait_for 'VELVET1 v1.01' 20 || fail "the second show did not start"
sleep 3
kill -TERM "$(cat "$work/show.pid")"
wait_for '^TERM=[0-9]+' 20 || fail "SIGTERM did not end the show"
tm pipe-pane -t show
[ "$(exit_code_of TERM)" = 143 ] || fail "SIGTERM gave exit code $(exit_code_of TERM), not 143"
cmp -s stty.before stty.term || fail "terminal settings differ after SIGTERM"
cursor_shown || fail "the cursor is hidden after SIGTERM"
last_cursor_sequence_shows sigterm.raw || fail "the last cursor sequence after SIGTERM hides it"

# 4. A run-time error mid-show: the framed report under the screen, the error's code.
tm pipe-pane -t show -o "cat >> $work/error.raw"
type_line "clear; VELVET1_TEST_FAIL_AT=2500 $build/velvet1; echo FAILED=\$?; stty -g > stty.error"
wait_for '^FAILED=[0-9]+' 30 || fail "the forced run-time error did not end the show"
tm pipe-pane -t show
[ "$(exit_code_of FAILED)" = 201 ] || fail "the run-time error gave exit code $(exit_code_of FAILED)"
report=$(pane | grep -A3 -- '^\*\*\*\*\*\*\*\*\*\*\* A Run-time error has occurred! \*\*\*\*\*\*\*\*\*\*\*\*\*$' || true)
[ -n "$report" ] || fail "no error report"
grep -q '^Error Code    : 201 (Range check error)$' <<<"$report" || fail "wrong code line"
grep -q '^Address       : 0006:00F0$' <<<"$report" || fail "wrong address line"
grep -q '^\*\*\*\*\*\*\*\*\* Please report this to the authors! \*\*\*\*\*\*\*\*\*\*\*$' <<<"$report" ||
    fail "no closing frame line"
pane | grep -q '^Runtime error' && fail "the run time's own message was printed too"
cmp -s stty.before stty.error || fail "terminal settings differ after the run-time error"
cursor_shown || fail "the cursor is hidden after the run-time error"
last_cursor_sequence_shows error.raw || fail "the last cursor sequence after the error hides it"

echo "terminal_break_keys: ok ($presses break keys during the show)"
