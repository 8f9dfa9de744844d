#!/usr/bin/python3
"""The scripted CTerm (cterm.py) against what the real one was measured to do, case by
case; exits 1 naming the first rule it breaks."""
import base64, os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cterm  # noqa: E402


def fresh(status_row_free=True):
    t = cterm.Terminal("cterm", 25)
    if status_row_free:
        t.feed(b"\x1b[0$~")
    return t


def check(name, ok):
    if not ok:
        print("FAIL: the scripted CTerm breaks a measured rule: " + name)
        sys.exit(1)


t = fresh()
t.feed(b"\x1b[5;1H" + b"x" * 80 + b"\r\nnext")
check("80 characters and CR LF leave a blank row", t.text_rows()[6].startswith("next") and
      t.text_rows()[5].strip() == "")
t = fresh()
t.feed(b"top\x1b[25;1H" + b"y" * 80)
check("column 80 of row 25 scrolls row 1 away", t.text_rows()[0].strip() == "" and t.scrolls == 1)
t = fresh()
t.feed(b"\x1b[?7l\x1b[5;1H" + b"x" * 80 + b"\r\nnext\x1b[25;1H" + b"y" * 80)
check("without autowrap the next row, and no scroll", t.text_rows()[5].startswith("next") and
      t.scrolls == 0 and t.text_rows()[24] == "y" * 80)
t = fresh()
t.feed(b"\x1b[92ma\x1b[32mb\x1b[22;32mc\x1b[0;32md")
check("bright sticks after 92 until 22 or 0",
      [t.cell(0, i)[1] for i in range(4)] == [(0x54, 0xfc, 0x54)] * 2 + [(0, 0xa8, 0)] * 2)
t = fresh()
t.feed(b"\x1b[102ma\x1b[42mb")
check("SGR 102 is drawn as 42", t.cell(0, 0)[2] == t.cell(0, 1)[2] == (0, 0xa8, 0))
t = fresh(False)
check("the status line holds row 25", t.feed(b"\x1b[255;255H\x1b[6n") == b"\x1b[24;80R")
t.feed(b"\x1b[25;40Hz")
check("CSI 25;40 H lands on row 24", t.text_rows()[23][39] == "z")
check("CSI 0 $ ~ gives row 25 to the screen", t.feed(b"\x1b[0$~\x1b[255;255H\x1b[6n") == b"\x1b[25;80R")
t.feed(b"\x1b[25;1Hrow25\x1b[1$~")
check("CSI 1 $ ~ gives it back, over what was there", t.cells[24][0][0] == cterm.STATUS)
t = fresh()
t.feed(b"\x1b]4;1;rgb:12/34/56\x07after")
check("a BEL drops the string, rings, and the bytes after it are text",
      t.palette[1] == (0xa8, 0, 0) and t.bells == 1 and t.text_rows()[0].startswith("after"))
t = fresh()
t.feed(b"\x1b]4" + b"".join(b";%d;rgb:%02x/00/00" % (i, i) for i in range(20)) + b"\x1b\\")
check("one OSC 4 string sets 20 entries", all(t.palette[i] == (i, 0, 0) for i in range(20)))
t.feed(b"\x1b]4;1;rgb:1234/5678/9abc\x1b\\")
check("palette answers: lower-case two-digit hex, one reply each, ended by ST",
      t.feed(b"\x1b]4;1;?;17;?\x1b\\") == b"\x1b]4;1;rgb:12/56/9a\x1b\\\x1b]4;17;rgb:11/00/00\x1b\\")
t.feed(b"\x1b]104\x1b\\")
check("OSC 104 puts the default palette back", t.palette[1] == (0xa8, 0, 0))
t = fresh()
t.feed(b"\x1b]4;0;rgb:10/20/30\x1b\\\x1b[2J")
check("entry 0 is every blank cell's background", t.cell(10, 10)[2] == (0x10, 0x20, 0x30))
t.feed(b"\x1b[38;2;1;2;3;48;2;4;5;6mq\x1b]104\x1b\\")
check("24-bit cells do not follow the palette", t.cell(0, 0)[1:] == ((1, 2, 3), (4, 5, 6)))
t = fresh()
check("the device attributes and the audio decoder",
      t.feed(b"\x1b[c\x1b_SyncTERM:Q;libsndfile\x1b\\") == cterm.CTERM_DA + b"\x1b[=7;100;1n")
check("no answer to an unknown APC or CSI 18 t", t.feed(b"\x1b_SyncTERM:Q;nothing\x1b\\\x1b[18t") == b"")


def flac(seconds):
    """The head of a 16-bit mono FLAC file of that length at 44,100 Hz, in base64."""
    frames = int(seconds * 44100)
    info = bytearray(34)
    info[10:13] = (44100 << 4 | 0 << 1 | 0).to_bytes(3, "big")
    info[12] |= 0  # mono: channels - 1 = 0
    info[13] = 15 << 4 | (frames >> 32) & 0x0f  # 16 bits a sample, then the frame count
    info[14:18] = (frames & 0xffffffff).to_bytes(4, "big")
    return base64.b64encode(b"fLaC\x80\x00\x00\x22" + bytes(info))


now = [100.0]
for kind, make in (("the terminal", lambda: cterm.Terminal("cterm", 25, clock=lambda: now[0])),
                   ("the audio alone", lambda: cterm.AudioWatcher(clock=lambda: now[0]))):
    t = make()
    playing, stopped = b"\x1b[=7;2;1n", b"\x1b[=7;2;0n"
    check(kind + ": channel 2 still before anything is queued", t.feed(b"\x1b[=7;2n") == stopped)
    t.feed(b"\x1b_SyncTERM:A;LoadBlob;S=0;" + flac(3) + b"\x1b\\\x1b_SyncTERM:A;LoadBlob;S=1;" +
           flac(2) + b"\x1b\\\x1b_SyncTERM:A;Queue;C=2;S=0\x1b\\")
    now[0] += 1
    t.feed(b"\x1b_SyncTERM:A;Queue;C=2;S=1\x1b\\")
    now[0] += 3.9
    check(kind + ": playing while what was queued has not had its time, back to back",
          t.feed(b"\x1b[=7;2n") == playing)
    now[0] += 0.2
    check(kind + ": still once it has", t.feed(b"\x1b[=7;2n") == stopped)
    t.feed(b"\x1b_SyncTERM:A;Queue;C=2;S=0\x1b\\")
    check(kind + ": Queue empties the slot", t.feed(b"\x1b[=7;2n") == stopped)
    t.feed(b"\x1b_SyncTERM:A;LoadBlob;S=0;" + flac(3) + b"\x1b\\\x1b_SyncTERM:A;Queue;C=2;S=0\x1b\\")
    now[0] += 1
    check(kind + ": a Queue after a pause plays at once", t.feed(b"\x1b[=7;2n") == playing)
    t.feed(b"\x1b_SyncTERM:A;Flush;C=2\x1b\\")
    check(kind + ": Flush stops the channel", t.feed(b"\x1b[=7;2n") == stopped)
# The audio alone takes a stream in any pieces.
now[0] = 0.0
w = cterm.AudioWatcher(clock=lambda: now[0])
stream = (b"\x1b[0mtext\x1b_SyncTERM:A;LoadBlob;S=1;" + flac(2) + b"A" * 5000 +
          b"\x1b\\\x1b_SyncTERM:A;Queue;C=2;S=1\x1b\\more\x1b[=7;2n")
answers = b"".join(w.feed(stream[i:i + 7]) for i in range(0, len(stream), 7))
check("the audio alone, in pieces: playing", answers == b"\x1b[=7;2;1n")
print("cterm_rules: the scripted CTerm keeps every measured rule checked")
