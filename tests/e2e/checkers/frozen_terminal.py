"""The live show on a pseudo-terminal that answers the start's questions as a plain
terminal and then reads nothing more: a second SIGTERM must still end it, by that signal.

Usage: frozen_terminal.py VELVET1
"""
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
