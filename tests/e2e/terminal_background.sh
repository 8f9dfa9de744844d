#!/bin/bash
# A show stopped with Ctrl-Z and continued in the background keeps its hands off the
# terminal: `kill %1` (SIGTERM, then SIGCONT) ends it, the shell says "Terminated", and the
# terminal's settings are as before. A terminal that stops reading (a pty nobody reads,
# its output queue full) cannot hold the show: a second SIGTERM ends it.
source "$(dirname "$0")/lib/common.bash" "$@"
source "$(dirname "$0")/lib/tmux_terminal.bash"

tt_start 90 30
tt_type "$build/velvet1"
tt_wait_for_show
sleep 3
tt_keys C-z
tt_wait_for '^\[1\]\+ +Stopped' 20
tt_wait_for '^\$ *$' 10
tt_type "kill %1"
# The show's own end first, read from the kernel: gone, or a zombie the shell has not
# yet collected, whose exit status is SIGTERM's.
tt_wait_for_exit "$pid" 30
[ -z "$ended_by" ] || [ "$ended_by" = 15 ] ||
    tt_fail "the show ended by signal $ended_by, not by SIGTERM"
# Bash 5.2 now and then misses the SIGCHLD of a job killed while stopped, and lists it as
# "Stopped" until it next waits for a child: a command of its own makes it collect the job.
for try in 1 2 3 4 5; do
    tt_type "/bin/true; jobs; echo jobs-done-$try"
    tt_wait_for "^jobs-done-$try" 20
    tt_screen | grep -qE '^\[1\]\+ +Terminated' && break
done
tt_screen | grep -qE '^\[1\]\+ +Terminated' || tt_fail "no Terminated line from the shell"
tt_screen | grep -q 'Stopped (tty' && tt_fail "stopped again by the terminal"
tt_expect_sane

python3 "$(dirname "$0")/checkers/frozen_terminal.py" "$build/velvet1" ||
    fail "a frozen terminal held the show"
echo "PASS"
