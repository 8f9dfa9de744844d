#!/bin/bash
# The whole job stops and every signal gives the terminal back: Ctrl-Z under
# /usr/bin/time (a wrapper in the same job) gives the shell's "Stopped" line and its
# prompt, fg finishes the show with exit code 0 and the terminal as before; SIGUSR1 in
# the middle of the show gives the terminal back (settings, cursor) and ends the process
# by that signal; a broken stderr (its reader gone) does not stop the show.
source "$(dirname "$0")/lib/common.bash" "$@"
source "$(dirname "$0")/lib/tmux_terminal.bash"

tt_start 90 30
tt_type "/usr/bin/time -o $TT_DIR/time.stopped $build/velvet1"
tt_wait_for_show
sleep 3
tt_keys C-z
tt_wait_for '^\[1\]\+ +Stopped +/usr/bin/time' 20
tt_wait_for '^\$ *$' 10
[ "$(awk '{ print $3 }' "/proc/$pid/stat")" = T ] || tt_fail "the show is not stopped"
tt_expect_sane
tt_type "clear; fg; echo \"rc=\$?\" > $TT_DIR/rc"
sleep 3
kill -0 "$pid" 2>/dev/null || tt_fail "the show did not go on after fg"
tt_wait_for_file "$TT_DIR/rc" 120
[ "$(cat "$TT_DIR/rc")" = rc=0 ] || tt_fail "after fg: $(cat "$TT_DIR/rc"), want rc=0"
tt_expect_sane

tt_type "clear; /usr/bin/time -o $TT_DIR/time.usr1 $build/velvet1; echo \"rc=\$?\" > $TT_DIR/rc.usr1"
tt_wait_for_show
sleep 3
kill -USR1 "$pid"
tt_wait_for_file "$TT_DIR/rc.usr1" 20
[ "$(cat "$TT_DIR/rc.usr1")" = rc=138 ] || tt_fail "after SIGUSR1: $(cat "$TT_DIR/rc.usr1")"
grep -q "terminated by signal 10" "$TT_DIR/time.usr1" ||
    tt_fail "not ended by SIGUSR1: $(cat "$TT_DIR/time.usr1")"
tt_expect_sane

# The "no sound device" line goes to a pipe nobody reads; the show runs on to the test
# hook's run-time error (201) instead of dying of SIGPIPE (141).
tt_type "clear; { sleep 0.5; VELVET1_TEST_FAIL_AT=1000 $build/velvet1; echo \"rc=\$?\" > $TT_DIR/rc.stderr; } 2> >(exit 0)"
tt_wait_for_file "$TT_DIR/rc.stderr" 30
[ "$(cat "$TT_DIR/rc.stderr")" = rc=201 ] || tt_fail "with a broken stderr: $(cat "$TT_DIR/rc.stderr")"
tt_expect_sane
echo "PASS"
