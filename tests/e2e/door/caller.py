#!/usr/bin/python3
"""A scripted caller's terminal for velvet1-door, started as a board starts the door.

It draws and answers what the door sends as CTerm (SyncTERM) was measured to (cterm.py),
or as an xterm-like web terminal, takes in everything, and writes what it received to a
file, with the time each piece arrived beside it (NAME.times: offset and seconds). Modes of launch:
pty (DOOR32.SYS comm type 0), socket (DOOR32.SYS type 2, an inherited socket pair),
doorsys (DOOR.SYS COM0:SOCKETn), bbsdev (BBSDEV.DRP, CRLF, UTF-8 with a byte-order mark,
named by $BBSDEV_DRP), telnet (velvet1-door --telnet behind systemd-socket-activate on
127.0.0.1). Everything is bounded in time.
"""
import argparse, os, pty, re, select, signal, socket, subprocess, sys, time, tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cterm  # noqa: E402

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240


def telnet_filter(data, state, reply):
    """Strips telnet commands from what the door sent; answers its negotiation."""
    out = bytearray()
    i = 0
    while i < len(data):
        if state["mode"] == "data":
            # Plain data up to the next IAC in one piece: most of the stream.
            j = data.find(b"\xff", i)
            if j < 0:
                out += data[i:]
                break
            out += data[i:j]
            state["mode"] = "iac"
            i = j + 1
            continue
        byte = data[i]
        i += 1
        if state["mode"] == "iac":
            if byte == IAC:
                out.append(IAC)
                state["mode"] = "data"
            elif byte in (DO, DONT, WILL, WONT):
                state["verb"], state["mode"] = byte, "option"
            elif byte == SB:
                state["mode"], state["sb"] = "sb", bytearray()
            else:
                state["mode"] = "data"
        elif state["mode"] == "option":
            verb, option = state["verb"], byte
            if verb == DO and option == 31:  # NAWS
                reply += bytes([IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, state["rows"], IAC, SE])
            elif verb == DO and option == 24:  # TTYPE
                reply += bytes([IAC, WILL, 24])
            elif verb == DO:
                reply += bytes([IAC, WILL, option])
            elif verb == WILL:
                reply += bytes([IAC, DO, option])
            state["mode"] = "data"
        elif state["mode"] == "sb":
            if byte == IAC:
                state["mode"] = "sbiac"
            else:
                state["sb"].append(byte)
        elif state["mode"] == "sbiac":
            if byte == SE:
                if bytes(state["sb"][:2]) == bytes([24, 1]):  # TTYPE SEND
                    reply += bytes([IAC, SB, 24, 0]) + b"syncterm" + bytes([IAC, SE])
                state["mode"] = "data"
            else:
                state["sb"].append(byte)
                state["mode"] = "sb"
    return bytes(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--door", required=True)
    ap.add_argument("--launch", required=True,
                    choices=["pty", "socket", "doorsys", "bbsdev", "telnet", "pipe-handle"])
    ap.add_argument("--terminal", default="cterm", choices=["cterm", "xterm", "ansi"])
    ap.add_argument("--rows", type=int, default=25)
    ap.add_argument("--utf8", action="store_true", help="an xterm-like terminal decodes UTF-8")
    ap.add_argument("--key-on", default="",
                    help="press a key once this text (Python escapes) has arrived")
    ap.add_argument("--late-answers", action="store_true",
                    help="the terminal's answers wait until the show has cleared the screen")
    ap.add_argument("--emulation", type=int, default=1, help="DOOR32.SYS emulation (0 no ANSI)")
    ap.add_argument("--door-arg", action="append", default=[], help="one more door argument")
    ap.add_argument("--stderr-to-caller", action="store_true", help="pty: standard error on it too")
    ap.add_argument("--bbsdev-encoding", default="IBM437")
    ap.add_argument("--dir", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--hangup-after", type=float, default=0)
    ap.add_argument("--stall", default="", help="START:SECONDS the caller stops reading")
    ap.add_argument("--mute-song-channel", action="store_true",
                    help="never say whether the song's channel plays (a broken terminal)")
    ap.add_argument("--flood", action="store_true", help="paste a flood of keys")
    ap.add_argument("--garbage", action="store_true", help="garbage telnet and escapes")
    ap.add_argument("--virtual-clock", action="store_true")
    ap.add_argument("--limit", type=float, default=150)
    ap.add_argument("--status", required=True, help="file for the exit status and timing")
    a = ap.parse_args()

    env = dict(os.environ)
    env.pop("BBSDEV_DRP", None)
    if a.virtual_clock:
        env["VELVET1_DOOR_VIRTUAL_CLOCK"] = "1"
    terminal = cterm.Terminal(a.terminal, a.rows, utf8=a.utf8)
    telnet = a.launch in ("socket", "doorsys", "bbsdev", "telnet")
    tstate = {"mode": "data", "rows": a.rows}
    door32 = "0\n{h}\n115200\nTest BBS 1.0\n1\nVelvet Tester\nvtester\n100\n60\n%d\n1\n" % a.emulation
    pass_fds, argv = (), [a.door] + a.door_arg
    key_on = a.key_on.encode("latin-1").decode("unicode_escape").encode("latin-1")
    key_pressed = key_while_running = False
    held = b""  # answers not yet given (--late-answers)
    show_begun = False
    if a.launch == "pty":
        path = os.path.join(a.dir, "DOOR32.SYS")
        open(path, "w").write(door32.format(h=0))
        master, slave = pty.openpty()
        # A board that gives the door its pty for standard error too (ENiGMA's io: stdio).
        err = slave if a.stderr_to_caller else open(a.out + ".err", "w")
        proc = subprocess.Popen(argv + [path], stdin=slave, stdout=slave, stderr=err,
                                env=env, start_new_session=True)
        os.close(slave)
        conn_fd = master
    elif a.launch == "telnet":
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        # The activator passes on no environment unless told.
        keep = ["-E", "VELVET1_DOOR_VIRTUAL_CLOCK"] if a.virtual_clock else []
        if "VELVET1_DOOR_CACHE" in env:
            keep += ["-E", "VELVET1_DOOR_CACHE"]
        proc = subprocess.Popen(["systemd-socket-activate", "--accept", "--inetd"] + keep +
                                ["-l", "127.0.0.1:%d" % port, a.door, "--telnet"],
                                stderr=open(a.out + ".err", "w"), env=env, start_new_session=True)
        deadline = time.time() + 10
        while True:
            try:
                client = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)
        conn_fd = client.fileno()
    else:
        ours, theirs = socket.socketpair()
        handle = theirs.fileno()
        if a.launch == "pipe-handle":
            r, w = os.pipe()
            handle = r
            pass_fds = (r,)
            path = os.path.join(a.dir, "DOOR32.SYS")
            door32 = door32.replace("0\n{h}", "2\n{h}", 1)
            open(path, "w").write(door32.format(h=handle))
        elif a.launch == "socket":
            path = os.path.join(a.dir, "DOOR32.SYS")
            door32 = door32.replace("0\n{h}", "2\n{h}", 1)
            open(path, "w").write(door32.format(h=handle))
        elif a.launch == "doorsys":
            path = os.path.join(a.dir, "DOOR.SYS")
            lines = ["COM0:SOCKET%d" % handle] + ["x"] * 18 + ["GR", str(a.rows)] + ["y"] * 31
            open(path, "w").write("\r\n".join(lines) + "\r\n")
        else:
            path = os.path.join(a.dir, "BBSDEV.DRP")
            lines = ["1", "socket", str(handle), "Test BBS", "vtester", "80", str(a.rows), "Y", "1",
                     "1.332", "x", a.bbsdev_encoding] + ["x"] * 7
            open(path, "wb").write(b"\xef\xbb\xbf" + "\r\n".join(lines).encode() + b"\r\n")
            env["BBSDEV_DRP"] = path
        if a.launch != "bbsdev":
            argv.append(path)
        pass_fds = pass_fds or (handle,)
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=open(a.out + ".err", "w"), env=env, pass_fds=pass_fds,
                                start_new_session=True)
        theirs.close()
        conn = ours
        conn_fd = ours.fileno()
        if a.launch == "pipe-handle":
            os.close(r)
            os.close(w)

    os.set_blocking(conn_fd, False)
    received = bytearray()
    start = time.time()
    stall_start, stall_len = (float(x) for x in a.stall.split(":")) if a.stall else (-1, 0)
    hung_up_at = None
    sent_flood = sent_garbage = False
    stall_samples = []
    times = []
    while time.time() - start < a.limit:
        now = time.time() - start
        if a.hangup_after and now >= a.hangup_after and hung_up_at is None:
            os.close(conn_fd)
            hung_up_at = time.time()
            break
        stalled = stall_start >= 0 and stall_start <= now < stall_start + stall_len
        if stalled:
            try:
                stall_samples.append(int(open("/proc/%d/status" % proc.pid).read().split("VmRSS:")[1].split()[0]))
            except (OSError, IndexError):
                pass
            time.sleep(0.1)
            if proc.poll() is not None:
                break
            continue
        out = b""
        if a.flood and not sent_flood and now > 5:
            out += b"PASTE-" * 20000 + b"\r\n\x1b[6n\x03\x1a" * 100
            sent_flood = True
        if a.garbage and not sent_garbage and now > 5:
            junk = bytes([IAC, SB, 31, 1, 2, 3, IAC, SE, IAC, 249, IAC, 7, IAC, IAC, IAC, DO, 200,
                          IAC, SB]) + b"x" * 5000 + bytes([IAC, SE]) + b"\x1b[999999999;1R\x1b]4;99;zz\x1b\\"
            out += junk
            sent_garbage = True
        ready, _, _ = select.select([conn_fd], [], [], 0.05)
        if ready:
            try:
                data = os.read(conn_fd, 65536)
            except OSError:
                data = b""
            if not data:
                break
            if telnet:
                reply = bytearray()
                data = telnet_filter(data, tstate, reply)
                out = bytes(reply) + out
            times.append((len(received), time.time() - start))
            received += data
            answers = terminal.feed(data)
            if a.mute_song_channel:
                answers = re.sub(rb"\x1b\[=7;2;[01]n", b"", answers)
            held += answers
            show_begun = show_begun or b"\x1b[2J" in received[-len(data) - 3:]
            if key_on and not key_pressed and key_on in received[-len(data) - len(key_on):]:
                out += b"x"
                key_pressed = True
                # A door that waits for the key is there to take it.
                key_while_running = proc.poll() is None
        if held and (not a.late_answers or show_begun):
            answer, held = held, b""
            if telnet:
                answer = answer.replace(b"\xff", b"\xff\xff")
            out += answer
        if out:
            os.set_blocking(conn_fd, True)
            try:
                os.write(conn_fd, out)
            except OSError:
                pass
            os.set_blocking(conn_fd, False)
        if proc.poll() is not None and not ready:
            # The door is gone; take what is left.
            try:
                while True:
                    data = os.read(conn_fd, 65536)
                    if not data:
                        break
                    received += telnet_filter(data, tstate, bytearray()) if telnet else data
            except OSError:
                pass
            break
    if a.launch == "telnet":
        # The activator listens on until stopped; the door's own status is not passed on.
        proc.terminate()
        proc.wait(timeout=5)
        code = "activated"
    else:
        try:
            code = proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            code = "stuck"
    gone_s = time.time() - hung_up_at if hung_up_at else 0
    open(a.out, "wb").write(bytes(received))
    with open(a.out + ".times", "w") as f:
        f.writelines("%d %.4f\n" % t for t in times)
    with open(a.status, "w") as f:
        f.write("exit %s\n" % code)
        f.write("elapsed %.3f\n" % (time.time() - start))
        f.write("gone_after_hangup %.3f\n" % gone_s)
        f.write("stall_max_rss_kb %d\n" % (max(stall_samples) if stall_samples else 0))
        f.write("key_while_running %d\n" % key_while_running)


if __name__ == "__main__":
    main()
