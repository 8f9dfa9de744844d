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

python3 - "$build/velvet1" <<'PY' || fail "a frozen terminal held the show"
import os, pty, select, signal, sys, time
pid, master = pty.fork()
if pid == 0:
    os.environ.update(TERM="xterm-256color", LANG="C.UTF-8", SDL_AUDIODRIVER="dummy")
    os.execv(sys.argv[1], [sys.argv[1]])
import fcntl, struct, termios
fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 90, 0, 0))
# Answer the start's questions as a plain terminal, read for 3 s, then read nothing.
end = time.monotonic() + 3
while time.monotonic() < end:
    if select.select([master], [], [], 0.05)[0]:
        data = os.read(master, 65536)
        if b"\x1b[c" in data:
            os.write(master, b"\x1b[1;1R\x1b[?62c")
time.sleep(3)
os.kill(pid, signal.SIGTERM)
time.sleep(0.1)
start = time.monotonic()
os.kill(pid, signal.SIGTERM)
while True:
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    # A held show would never end: the bound only keeps the check from hanging.
    if time.monotonic() - start > 20:
        os.kill(pid, signal.SIGKILL)
        print("FAIL: still running 20 s after the second SIGTERM", file=sys.stderr)
        sys.exit(1)
    time.sleep(0.01)
took = time.monotonic() - start
print(f"frozen terminal: ended {took:.3f} s after the second SIGTERM, status {status:#x}")
if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != signal.SIGTERM:
    sys.exit(1)
PY
echo "PASS"
