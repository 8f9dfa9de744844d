#!/bin/bash
# The terminal is given back on every way out of a live show: keys typed during it are
# neither echoed nor left for the shell, SIGTSTP gives the terminal back and stops, fg takes
# it again, Ctrl-C and Ctrl-\ reach the program as its break keys (not as SIGINT or
# SIGQUIT) and change nothing, SIGTERM ends the show with 128+15, and each time the
# settings and the cursor are as before.
source "$(dirname "$0")/lib/common.bash" "$@"
source "$(dirname "$0")/lib/tmux_terminal.bash"

# Waits for the show to hold the terminal in raw mode: a loaded machine takes a while
# to start the show or to take the terminal back after fg.
expect_raw() {
    local settings
    for _ in $(seq 150); do
        settings=$(stty -F "$(tt_pane '#{pane_tty}')" -a)
        grep -qw -- -echo <<<"$settings" && grep -qw -- -icanon <<<"$settings" && return 0
        sleep 0.2
    done
    tt_fail "terminal not in raw mode during the show: $settings"
}

tt_start 90 30
tt_type "$build/velvet1"
tt_wait_for_show
expect_raw
tt_keys -l "xyz"
sleep 1
tt_screen | grep -q xyz && tt_fail "typed keys were echoed"

kill -TSTP "$pid"
tt_wait_for '^\[1\]\+ +Stopped' 30
tt_expect_sane
tt_screen | grep -q xyz && tt_fail "typed keys reached the shell"

tt_type "fg; echo \"rc=\$?\" > $TT_DIR/rc"
expect_raw
kill -0 "$pid" 2>/dev/null || tt_fail "the show did not go on after fg"

tt_keys C-c
sleep 0.5
tt_keys 'C-\'
sleep 2
kill -0 "$pid" 2>/dev/null || tt_fail "a break key ended the show"
kill -TERM "$pid"
want_rc=143
tt_wait_for_file "$TT_DIR/rc" 30
[ "$(cat "$TT_DIR/rc")" = "rc=$want_rc" ] || tt_fail "exit: $(cat "$TT_DIR/rc"), want rc=$want_rc"
tt_expect_sane
tt_screen | grep -q xyz && tt_fail "typed keys reached the shell"
echo "PASS"
