#!/usr/bin/python3
"""What a board or a caller can do to velvet1-door, one case a run; prints "key value" lines.

  hangup-questions --launch socket|pty   the caller reads but never answers, and hangs up
                                         while the door still waits for its answers
  signal --signal NAME                   the door on a pty, sent NAME once it set the pty
                                         raw: the pty's settings and flags after it ended
  handle --kind listening|udp|unconnected  DOOR32.SYS names a socket that is no caller's
  board-pty --board enigma-door32|enigma-doorsys  the drop file as ENiGMA writes it (a
                                         handle of -1, or COM1:) with the caller on a pty:
                                         the show on the virtual clock, read to its end

Everything is bounded in time; the door runs in a session of its own.
"""
import argparse, fcntl, os, pty, signal, socket, subprocess, sys, termios, time

DOOR32 = "{comm}\n{handle}\n115200\nTest BBS 1.0\n1\nVelvet Tester\nvtester\n100\n60\n1\n1\n"


def drop_file(directory, comm, handle):
    path = os.path.join(directory, "DOOR32.SYS")
    with open(path, "w") as f:
        f.write(DOOR32.format(comm=comm, handle=handle))
    return path


def wait_exit(proc, seconds):
    try:
        return proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return "stuck"


def drain(fd, seconds):
    """Reads what the door sends for `seconds`, answering nothing; returns it."""
    end = time.time() + seconds
    got = b""
    while time.time() < end:
        try:
            got += os.read(fd, 65536)
        except BlockingIOError:
            time.sleep(0.01)
        except OSError:
            break
    return got


def hangup_questions(a, err):
    if a.launch == "socket":
        ours, theirs = socket.socketpair()
        path = drop_file(a.dir, 2, theirs.fileno())
        proc = subprocess.Popen([a.door, path], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err, pass_fds=(theirs.fileno(),), start_new_session=True)
        theirs.close()
        fd = ours.fileno()
    else:
        master, slave = pty.openpty()
        path = drop_file(a.dir, 0, 0)
        proc = subprocess.Popen([a.door, path], stdin=slave, stdout=slave, stderr=err,
                                start_new_session=True)
        os.close(slave)
        fd = master
    os.set_blocking(fd, False)
    drain(fd, 0.3)  # the reply window is a second long: the door is still asking
    os.close(fd)
    start = time.time()
    code = wait_exit(proc, 10)
    print("exit %s" % code)
    print("gone_after %.3f" % (time.time() - start))


def signal_on_pty(a, err):
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    flags_before = fcntl.fcntl(slave, fcntl.F_GETFL)
    path = drop_file(a.dir, 0, 0)
    proc = subprocess.Popen([a.door, path], stdin=slave, stdout=slave, stderr=err,
                            start_new_session=True)
    os.set_blocking(master, False)
    # The state to wait for: the door has set the pty raw.
    deadline = time.time() + 10
    while termios.tcgetattr(slave) == before and time.time() < deadline and proc.poll() is None:
        drain(master, 0.02)
    taken = termios.tcgetattr(slave) != before
    # Then the show's hold of the screen: autowrap turned off once the questions are over.
    sent = b""
    deadline = time.time() + 20
    while b"\x1b[?7l" not in sent and time.time() < deadline and proc.poll() is None:
        sent += drain(master, 0.05)
    held = b"\x1b[?7l" in sent
    proc.send_signal(getattr(signal, a.signal))
    end = time.time() + 10
    while proc.poll() is None and time.time() < end:
        sent += drain(master, 0.05)
    code = wait_exit(proc, 1)
    sent += drain(master, 0.1)
    print("taken_raw %s" % ("yes" if taken else "no"))
    print("screen_held %s" % ("yes" if held else "no"))
    print("wrap_restored %s" % ("yes" if sent.rfind(b"\x1b[?7h") > sent.rfind(b"\x1b[?7l") else "no"))
    print("exit %s" % code)
    print("termios_restored %s" % ("yes" if termios.tcgetattr(slave) == before else "no"))
    # The flags belong to the open file the door shared with us (its standard output).
    print("flags_restored %s" % ("yes" if fcntl.fcntl(slave, fcntl.F_GETFL) == flags_before else "no"))
    os.close(slave)
    os.close(master)


def handle_kind(a, err):
    if a.kind == "listening":
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.listen(1)
    elif a.kind == "udp":
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
    else:
        s = socket.socket()
    path = drop_file(a.dir, 2, s.fileno())
    proc = subprocess.Popen([a.door, path], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=err, pass_fds=(s.fileno(),), start_new_session=True)
    print("exit %s" % wait_exit(proc, 10))
    s.close()


def board_pty(a, err):
    if a.board == "enigma-door32":
        path = drop_file(a.dir, 2, -1)
    else:
        path = os.path.join(a.dir, "DOOR.SYS")
        with open(path, "w") as f:
            f.write("\r\n".join(["COM1:"] + ["x"] * 18 + ["GR", "25"] + ["x"] * 31) + "\r\n")
    master, slave = pty.openpty()
    env = dict(os.environ, VELVET1_DOOR_VIRTUAL_CLOCK="1")
    proc = subprocess.Popen([a.door, path], stdin=slave, stdout=slave, stderr=err, env=env,
                            start_new_session=True)
    os.close(slave)
    os.set_blocking(master, False)
    received, end = 0, time.time() + 120
    while proc.poll() is None and time.time() < end:
        try:
            received += len(os.read(master, 65536))
        except BlockingIOError:
            time.sleep(0.005)
        except OSError:
            break
    print("exit %s" % wait_exit(proc, 5))
    print("received %d" % received)
    os.close(master)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("case", choices=["hangup-questions", "signal", "handle", "board-pty"])
    ap.add_argument("--door", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--launch", default="socket", choices=["socket", "pty"])
    ap.add_argument("--signal", default="SIGUSR1")
    ap.add_argument("--kind", default="listening", choices=["listening", "udp", "unconnected"])
    ap.add_argument("--board", default="enigma-door32", choices=["enigma-door32", "enigma-doorsys"])
    a = ap.parse_args()
    os.makedirs(a.dir, exist_ok=True)
    with open(os.path.join(a.dir, "err"), "w") as err:
        {"hangup-questions": hangup_questions, "signal": signal_on_pty, "handle": handle_kind,
         "board-pty": board_pty}[a.case](a, err)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
