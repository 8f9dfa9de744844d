#!/usr/bin/python3
"""COUNT callers at once of a door behind a telnet listener on 127.0.0.1:PORT, each
answering as CTerm does: the questions as the scripted CTerm answers them, then, once
the show has cleared the screen, only its audio side (the song's channel asked about at
the end), without drawing. Everything is read. Prints one line per caller: the seconds
from connecting to the door's hang-up, and the bytes received.

Usage: door_clients.py PORT COUNT
"""
import os, select, socket, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "door"))
from caller import telnet_filter  # noqa: E402
from cterm import AudioWatcher, Terminal  # noqa: E402

NEGOTIATION_BYTES = 1 << 16  # telnet and the questions all come first
LIMIT_S = 300


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    conns = {}
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        s.setblocking(False)
        conns[s.fileno()] = {"sock": s, "term": Terminal("cterm", 25), "audio": AudioWatcher(),
                             "tel": {"mode": "data", "rows": 25}, "seen": 0, "show": False,
                             "start": time.time(), "end": None}
    deadline = time.time() + LIMIT_S
    while time.time() < deadline and any(c["end"] is None for c in conns.values()):
        ready, _, _ = select.select([f for f, c in conns.items() if c["end"] is None], [], [], 1)
        for fd in ready:
            c = conns[fd]
            try:
                data = c["sock"].recv(1 << 16)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if not data:
                c["end"] = time.time()
                c["sock"].close()
                continue
            c["seen"] += len(data)
            reply = bytearray()
            text = telnet_filter(data, c["tel"], reply)
            if not c["show"] and c["seen"] < NEGOTIATION_BYTES:
                # The questions are over once the show clears the screen: no need to draw it.
                answer = c["term"].feed(text)
                c["show"] = b"\x1b[2J" in text
                if c["show"]:
                    c["audio"].feed(text[text.index(b"\x1b[2J"):])
            else:
                answer = c["audio"].feed(text)
            answer = bytes(reply) + answer.replace(b"\xff", b"\xff\xff")
            if answer:
                c["sock"].setblocking(True)
                c["sock"].sendall(answer)
                c["sock"].setblocking(False)
    for c in conns.values():
        print("%.3f %d" % ((c["end"] or time.time()) - c["start"], c["seen"]))


if __name__ == "__main__":
    main()
