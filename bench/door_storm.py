#!/usr/bin/python3
"""A hostile telnet caller: velvet1-door --telnet on one end of a socket pair (as inetd
hands a connection over), this end storming it with negotiation it never reads the
answers to. With --cterm it first answers the door's questions as CTerm does, so that
the door sends its song too, then stops reading. Prints the door's peak resident memory
(the kernel's VmHWM) after SECONDS.

Usage: door_storm.py DOOR KIND SECONDS [--cterm]   (KIND: echo, ttype)
"""
import os, select, socket, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "door"))
from caller import telnet_filter  # noqa: E402
from cterm import Terminal  # noqa: E402

IAC, DONT, DO, WONT, WILL = 255, 254, 253, 252, 251
ECHO, TTYPE = 1, 24
STORMS = {
    "echo": bytes([IAC, DO, ECHO, IAC, DONT, ECHO]),
    "ttype": bytes([IAC, WILL, TTYPE, IAC, WONT, TTYPE]),
}


def peak_kb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def main():
    door, kind, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    cterm = "--cterm" in sys.argv[4:]
    ours, theirs = socket.socketpair()
    proc = subprocess.Popen([door, "--telnet"], stdin=theirs, stdout=theirs,
                            stderr=sys.stderr, start_new_session=True)
    theirs.close()
    ours.setblocking(False)
    storm = STORMS[kind] * 4096
    sent, peak, end = 0, 0, time.time() + seconds
    if cterm:
        # Up to the show's first screen: the questions are answered, the song is chosen.
        term, tel, seen = Terminal("cterm", 25), {"mode": "data", "rows": 25}, b""
        until = time.time() + 5
        while time.time() < until and b"\x1b[?25l" not in seen[-65536:]:
            if select.select([ours], [], [], 0.05)[0]:
                data = ours.recv(65536)
                if not data:
                    break
                reply = bytearray()
                text = telnet_filter(data, tel, reply)
                seen += text
                answer = bytes(reply) + term.feed(text).replace(b"\xff", b"\xff\xff")
                if answer:
                    ours.setblocking(True)
                    ours.sendall(answer)
                    ours.setblocking(False)
    while time.time() < end and proc.poll() is None:
        # Written whenever the door takes more; never a byte read back.
        _, writable, _ = select.select([], [ours], [], 0.05)
        if writable:
            try:
                sent += ours.send(storm)
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                break  # the door is gone
        try:
            peak = max(peak, peak_kb(proc.pid))
        except OSError:
            break
    ours.close()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    print("%s storm%s: %.1f MB sent in %.0f s, door peak resident %.1f MB (goal < 32 MB)" %
          (kind, " after CTerm's answers" if cterm else "", sent / 1e6, seconds, peak / 1024))


if __name__ == "__main__":
    main()
