#!/usr/bin/env python3
"""The asciicast's header and events as a table, then the screens @xterm/headless replayed
at three moments against the recorder's own cells and colours (its XBin snapshots).

Usage: cast_screens.py WORK FRAMES OPENING_MS BOARD_MS CLOSING_MS
WORK holds show.cast, replayed.json and opening.xb, board.xb, closing.xb; FRAMES is how
many frames --fps 240 made."""
import json
import sys

work, frames = sys.argv[1], int(sys.argv[2])
times = [int(t) for t in sys.argv[3:6]]
lines = open(f"{work}/show.cast", encoding="utf-8").read().splitlines()
header = json.loads(lines[0])
events = [json.loads(line) for line in lines[1:]]
# The standard text colours in ANSI order, as players index a theme: 1 red, 4 blue.
ansi_order = ["#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
              "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"]
# With --fps 240 the last frame falls within 1/240 s before the show's end.
show_end = (frames - 1) / 240
checks = [
    ("version", header["version"], 2),
    ("size", (header["width"], header["height"]), (80, 25)),
    ("title names the show", "VELVET1" in header["title"], True),
    ("theme palette", header["theme"]["palette"].split(":"), ansi_order),
    ("theme colours", (header["theme"]["fg"], header["theme"]["bg"]), ("#aaaaaa", "#000000")),
    ("only output events", {e[1] for e in events}, {"o"}),
    ("times in order", all(a[0] <= b[0] for a, b in zip(events, events[1:])), True),
    ("first event at 0", events[0][0], 0),
    ("duration is the show's", show_end <= events[-1][0] < show_end + 1 / 240, True),
]
bad = [f"{name}: {got!r}, expected {want!r}" for name, got, want in checks if got != want]


def expand(c):
    return (c * 255 + 31) // 63


replayed = json.load(open(f"{work}/replayed.json"))
for name, moment, screen in zip(["opening", "board", "closing"], times, replayed["screens"]):
    xb = open(f"{work}/{name}.xb", "rb").read()
    palette = ["#%02x%02x%02x" % tuple(expand(v) for v in xb[11 + 3 * i:14 + 3 * i]) for i in range(16)]
    cells = xb[11 + 48 + 4096:]
    wrong = 0
    for i in range(2000):
        ch, attr = cells[2 * i], cells[2 * i + 1]
        char, fg, bg = screen["rows"][i // 80][i % 80]
        want_char = " " if ch == 0 else bytes([ch]).decode("cp437")
        ok = char == want_char and (bg or "#000000") == palette[(attr >> 4) & 7]
        if ch not in (0, 32, 255):
            ok = ok and (fg or "#aaaaaa") == palette[attr & 15]
        if not ok:
            if wrong < 3:
                bad.append(f"{name} at {moment} ms, cell {i % 80 + 1},{i // 80 + 1}: xterm shows "
                           f"{(char, fg, bg)}, the recorder "
                           f"{(want_char, palette[attr & 15], palette[(attr >> 4) & 7])}")
            wrong += 1
    if wrong:
        bad.append(f"{name}: {wrong} cells differ")
end = replayed["screens"][3]["rows"]
closing_line = "".join(c[0] for c in end[0]).rstrip()
if not (closing_line.startswith("Velvet Circuits") and "Codename" in closing_line):
    bad.append(f"after the last event the first row is {closing_line!r}")
if end[0][0][1] != "#00aa00":
    bad.append(f"closing line drawn in {end[0][0][1]}")
for line in bad:
    print(line, file=sys.stderr)
sys.exit(1 if bad else 0)
