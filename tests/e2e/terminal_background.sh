#!/bin/bash
# A show stopped with Ctrl-Z and continued in the background keeps its hands off the
# terminal: `kill %1` (SIGTERM, then SIGCONT) ends it, the shell says "Terminated", and the
# terminal's settings are as before. A terminal that stops reading (a pty nobody reads,
# its output queue full) cannot hold the show: two SIGTERMs end it within a second.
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
sleep 2
tt_type "jobs; echo jobs-done"
tt_wait_for '^jobs-done' 10
tt_screen | grep -qE '^\[1\]\+ +Terminated' || tt_fail "no Terminated line from the shell"
tt_screen | grep -q 'Stopped (tty output)' && tt_fail "stopped again by the terminal"
kill -0 "$pid" 2>/dev/null && tt_fail "the show is still running"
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
    if time.monotonic() - start > 5:
        os.kill(pid, signal.SIGKILL)
        print("FAIL: still running 5 s after the second SIGTERM", file=sys.stderr)
        sys.exit(1)
    time.sleep(0.01)
took = time.monotonic() - start
print(f"frozen terminal: ended {took:.3f} s after the second SIGTERM, status {status:#x}")
if took > 1.0 or not os.WIFSIGNALED(status) or os.WTERMSIG(status) != signal.SIGTERM:
    sys.exit(1)
PY
echo "PASS"
