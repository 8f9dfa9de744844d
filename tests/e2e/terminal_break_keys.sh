#!/bin/bash
# velvet1 in a real terminal (tmux): Ctrl-C and Ctrl-\ pressed all through the show
# change nothing, Ctrl-C is the shell's again afterwards, SIGTERM mid-show and a forced
# run-time error both give the terminal back as it was, cursor shown.
# Usage: terminal_break_keys.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
source "$(dirname "$0")/lib/tmux_terminal.bash"

# The pane with its scrollback: the error report comes below the show's 25 rows.
pane() { tt_screen -S -200; }
exit_code_of() { pane | grep -Eo "^$1=[0-9]+" | tail -n 1 | cut -d= -f2; }
# The last cursor-visibility sequence the program wrote shows the cursor.
last_cursor_sequence_shows() {
    [ "$(grep -aoE $'\e\\[\\?25[hl]' "$1" | tail -n 1)" = $'\e[?25h' ]
}

TT_TERM=xterm-256color tt_start 100 30
tt_type "cd $TT_DIR"

# 1. The whole show with break keys pressed throughout, the closing line's moment included.
# Pressing stops there: the closing wait still has three seconds to run, and a key that
# reached the shell after the show would cut its command line short.
tt_type "clear; $build/velvet1; echo SHOW=\$?"
tt_wait_for 'VELVET1 v1.01' 20 "the show did not start"
presses=0
deadline=$((SECONDS + 240))
while ((SECONDS < deadline)); do
    tt_keys C-c
    sleep 0.2
    tt_keys 'C-\'
    sleep 0.2
    presses=$((presses + 2))
    pane | grep -Eq 'Codename "GRiM PELiCAN"|^SHOW=' && break
done
tt_wait_for '^SHOW=[0-9]+' 30 "the show did not end"
[ "$(exit_code_of SHOW)" = 0 ] || tt_fail "the show ended with $(exit_code_of SHOW) after $presses break keys"
((presses >= 100)) || tt_fail "only $presses break keys were pressed"
pane | grep -q 'Velvet Circuits .* Codename "GRiM PELiCAN"' || tt_fail "the closing line is not on screen"
tt_expect_sane

# 2. Afterwards Ctrl-C is the shell's: it interrupts a foreground command at once.
tt_type "sleep 30"
sleep 1
tt_keys C-c
tt_type 'echo INTERRUPTED=$?'
tt_wait_for '^INTERRUPTED=130' 5 "Ctrl-C did not reach the shell after the show"

# 3. SIGTERM in the middle of the show.
tmux -L "$TT_SOCKET" pipe-pane -t tt -o "cat >> $TT_DIR/sigterm.raw"
tt_type "clear; sh -c 'echo \$\$ > show.pid; exec $build/velvet1'; echo TERM=\$?"
# The title line is cleared at once by the show: on a loaded machine a poll can miss it,
# so the show's own pid file says it started.
tt_wait_for_file "$TT_DIR/show.pid" 20
sleep 3
kill -TERM "$(cat "$TT_DIR/show.pid")"
tt_wait_for '^TERM=[0-9]+' 20 "SIGTERM did not end the show"
tmux -L "$TT_SOCKET" pipe-pane -t tt
[ "$(exit_code_of TERM)" = 143 ] || tt_fail "SIGTERM gave exit code $(exit_code_of TERM), not 143"
tt_expect_sane
last_cursor_sequence_shows "$TT_DIR/sigterm.raw" || tt_fail "the last cursor sequence after SIGTERM hides it"

# 4. A run-time error mid-show: the framed report under the screen, the error's code.
tmux -L "$TT_SOCKET" pipe-pane -t tt -o "cat >> $TT_DIR/error.raw"
tt_type "clear; VELVET1_TEST_FAIL_AT=2500 $build/velvet1; echo FAILED=\$?"
tt_wait_for '^FAILED=[0-9]+' 30 "the forced run-time error did not end the show"
tmux -L "$TT_SOCKET" pipe-pane -t tt
[ "$(exit_code_of FAILED)" = 201 ] || tt_fail "the run-time error gave exit code $(exit_code_of FAILED)"
report=$(pane | grep -A3 -- '^\*\*\*\*\*\*\*\*\*\*\* A Run-time error has occurred! \*\*\*\*\*\*\*\*\*\*\*\*\*$' || true)
[ -n "$report" ] || tt_fail "no error report"
grep -q '^Error Code    : 201 (Range check error)$' <<<"$report" || tt_fail "wrong code line"
grep -q '^Address       : 0006:00F0$' <<<"$report" || tt_fail "wrong address line"
grep -q '^\*\*\*\*\*\*\*\*\* Please report this to the authors! \*\*\*\*\*\*\*\*\*\*\*$' <<<"$report" ||
    tt_fail "no closing frame line"
pane | grep -q '^Runtime error' && tt_fail "the run time's own message was printed too"
tt_expect_sane
last_cursor_sequence_shows "$TT_DIR/error.raw" || tt_fail "the last cursor sequence after the error hides it"

echo "terminal_break_keys: ok ($presses break keys during the show)"
