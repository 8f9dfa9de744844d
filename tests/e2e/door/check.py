#!/usr/bin/python3
"""Replays what a caller's terminal received from velvet1-door through an independent
terminal emulator (pyte), with palette strings applied, and checks it against the show.

The show's states come from the recorder's trace: the screen (cells and the 16 text
colours through the DAC) as it stands at each of the show's waits, since a frame sampled
at any moment shows the state of the wait in progress. Every frame the caller received
(each ends with the end of synchronized output) must be one of those states, in order;
after the last byte, the screen must hold the show's last state drawn in direct colour.
The audio chunks (CTerm's LoadBlob strings, in the order queued) are decoded by sox and
joined, and must be sample for sample the reference song.
"""
import argparse, base64, bisect, os, re, subprocess, sys, tempfile
import pyte
from pyte.graphics import FG_BG_256

CTERM_DEFAULT = [(0, 0, 0), (0xa8, 0, 0), (0, 0xa8, 0), (0xa8, 0x54, 0), (0, 0, 0xa8),
                 (0xa8, 0, 0xa8), (0, 0xa8, 0xa8), (0xa8, 0xa8, 0xa8), (0x54, 0x54, 0x54),
                 (0xfc, 0x54, 0x54), (0x54, 0xfc, 0x54), (0xfc, 0xfc, 0x54), (0x54, 0x54, 0xfc),
                 (0xfc, 0x54, 0xfc), (0x54, 0xfc, 0xfc), (0xfc, 0xfc, 0xfc)]
NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
DAC_OF_COLOR = [0, 1, 2, 3, 4, 5, 20, 7] + list(range(56, 64))


def eight_bit(c):
    return (c * 255 + 31) // 63


def glyph(byte):
    return " " if byte == 0 else bytes([byte]).decode("cp437")


def blank(byte):
    return byte in (0, 0x20, 0xFF)


def reference_states(trace_path):
    """The screen at power-on and at each wait of the show, as comparable keys."""
    dac = [(0, 0, 0)] * 256
    cells = [(0, 7)] * 2000
    states = []
    for i in range(64):
        # The standard EGA set: bit 0-2 the 2/3 intensities, bit 3-5 the 1/3 ones.
        r = 42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1)
        g = 42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1)
        b = 42 * (i & 1) + 21 * ((i >> 3) & 1)
        dac[i] = (r, g, b)

    def key():
        colors = [tuple(eight_bit(c) for c in dac[DAC_OF_COLOR[i]]) for i in range(16)]
        return state_key([(glyph(ch), None if blank(ch) else colors[a & 15],
                           colors[(a >> 4) & 7]) for ch, a in cells])

    # The power-on screen: the first frame may come before the show's first store.
    states.append(key())
    changed = False
    for line in open(trace_path):
        f = line.split()
        if not f or f[0].startswith("#"):
            continue
        if f[0] == "dac":
            dac[int(f[1])] = (int(f[2]), int(f[3]), int(f[4]))
            changed = True
        elif f[0] == "cell":
            cells[(int(f[2]) - 1) * 80 + int(f[1]) - 1] = (int(f[3]), int(f[4]))
            changed = True
        elif f[0] in ("wait", "pause") and changed:
            states.append(key())
            changed = False
    states.append(key())
    return states


def state_key(cells):
    return "|".join("%s%s%s" % (c, "" if f is None else "%02x%02x%02x" % f, "%02x%02x%02x" % b)
                    for c, f, b in cells)


def chars_of(key):
    """The characters alone of a key, for terminals whose colours are only near."""
    return "".join(cell[0] for cell in key.split("|"))


def screen_key(screen, palette, direct_only):
    """The pyte screen as the same key: each colour resolved through the palette."""
    reverse_256 = {FG_BG_256[i]: i for i in range(8, 16)}
    out = []
    bad = []

    def color(value, is_fg):
        if value in NAMES:
            if direct_only:
                bad.append(value)
            return palette[NAMES.index(value)]
        if value == "default":
            return palette[7] if is_fg else palette[0]
        if value in reverse_256 and not direct_only:
            return palette[reverse_256[value]]
        return tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))

    for row in range(25):
        line = screen.buffer[row]
        for column in range(80):
            cell = line[column]
            ch = cell.data or " "
            if cell.reverse:
                bad.append("reverse")
            fg = None if ch in (" ", "\xa0") else color(cell.fg, True)
            out.append((ch, fg, color(cell.bg, False)))
    return state_key(out), bad


def split_stream(data):
    """Yields ('text', bytes), ('osc', bytes), ('apc', bytes) and ('frame_end', None)."""
    pos = 0
    pattern = re.compile(rb"\x1b\]([^\x1b\x07]*)(?:\x1b\\|\x07)|\x1b_([^\x1b]*)\x1b\\|"
                         rb"\x1bP[^\x1b]*\x1b\\|\x1b\[\?2026l|\x1b\[[0-9;:?]*\$[~p]|"
                         rb"\x1b\[[0-9;?]*:[0-9;:]*m|\x1b\[([0-9;]*)m")
    for m in pattern.finditer(data):
        if m.start() > pos:
            yield "text", data[pos:m.start()]
        pos = m.end()
        whole = m.group(0)
        if whole.startswith(b"\x1b]"):
            yield "osc", m.group(1)
        elif whole.startswith(b"\x1b_"):
            yield "apc", m.group(2)
        elif whole == b"\x1b[?2026l":
            yield "frame_end", None
        elif m.group(3) is not None and whole.endswith(b"m"):
            # Bright foregrounds as their 256-colour index: pyte makes 90-97 bold.
            params = m.group(3).split(b";")
            fixed = []
            i = 0
            while i < len(params):
                p = params[i]
                if p in (b"38", b"48") and i + 1 < len(params):
                    # A colour's own numbers are no SGR codes of their own.
                    take = 3 if params[i + 1] == b"5" else 5
                    fixed += params[i:i + take]
                    i += take
                    continue
                if p.isdigit() and 90 <= int(p) <= 97:
                    fixed.append(b"38;5;%d" % (int(p) - 90 + 8))
                else:
                    fixed.append(p)
                i += 1
            yield "text", b"\x1b[" + b";".join(fixed) + b"m"
    if pos < len(data):
        yield "text", data[pos:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--received", required=True)
    ap.add_argument("--trace", required=True)
    ap.add_argument("--mode", choices=["palette", "truecolor", "ansi16"], required=True)
    ap.add_argument("--encoding", default="cp437")
    ap.add_argument("--song", help="reference song: raw 16-bit mono at 44,100 Hz")
    ap.add_argument("--min-frames", type=int, default=100)
    a = ap.parse_args()

    states = reference_states(a.trace)
    chars_only = a.mode == "ansi16"
    where = {}
    for index, k in enumerate(states):
        where.setdefault(chars_of(k) if chars_only else k, []).append(index)
    data = open(a.received, "rb").read()
    screen = pyte.Screen(80, 25)
    stream = pyte.Stream(screen)
    palette = list(CTERM_DEFAULT)
    slots, queued = {}, []
    flushed = False
    frames = matched = 0
    at = 0
    failures = []
    for kind, value in split_stream(data):
        if kind == "text":
            stream.feed(value.decode(a.encoding, errors="replace"))
        elif kind == "osc":
            fields = value.split(b";")
            if fields[0] == b"4":
                for i in range(1, len(fields) - 1, 2):
                    m = re.fullmatch(rb"rgb:([0-9a-f]{2})/([0-9a-f]{2})/([0-9a-f]{2})", fields[i + 1])
                    if m and int(fields[i]) < 16:
                        palette[int(fields[i])] = tuple(int(x, 16) for x in m.groups())
            elif fields[0] == b"104":
                palette = list(CTERM_DEFAULT)
        elif kind == "apc":
            parts = value.split(b";")
            if len(parts) == 4 and parts[:2] == [b"SyncTERM:A", b"LoadBlob"] and parts[2].startswith(b"S="):
                slots[parts[2][2:]] = base64.b64decode(parts[3])
            elif parts[:2] == [b"SyncTERM:A", b"Queue"]:
                slot = [p for p in parts if p.startswith(b"S=")][0][2:]
                queued.append(slots.pop(slot))
            elif parts[:2] == [b"SyncTERM:A", b"Flush"]:
                flushed = True
        elif kind == "frame_end":
            frames += 1
            k, bad = screen_key(screen, palette, a.mode == "truecolor")
            indices = where.get(chars_of(k) if chars_only else k, [])
            j = bisect.bisect_left(indices, at)
            candidates = indices[j:j + 1]
            if bad:
                failures.append("frame %d: colours not direct: %s" % (frames, bad[:3]))
            if not candidates:
                failures.append("frame %d is no state of the show from state %d on" % (frames, at))
                if len(failures) > 5:
                    break
                continue
            at = candidates[0]
            matched += 1
    if frames < a.min_frames:
        failures.append("only %d frames" % frames)
    # The end: the closing line as the show left it, in direct colour.
    k, bad = screen_key(screen, palette, a.mode != "ansi16")
    last = states[-1]
    if chars_only:
        if chars_of(k) != chars_of(last):
            failures.append("the last screen is not the show's closing line")
    elif k != last or bad:
        rows = [r for r in range(25) if k.split("|")[r * 80:(r + 1) * 80] != last.split("|")[r * 80:(r + 1) * 80]]
        failures.append("the last screen differs from the show's end in rows %s %s" % (rows[:5], bad[:3]))
    print("frames %d matched %d of %d states; last state index %d" % (frames, matched, len(states), at))
    if a.song:
        with tempfile.TemporaryDirectory() as tmp:
            joined = b""
            for n, flac in enumerate(queued):
                path = os.path.join(tmp, "chunk%03d.flac" % n)
                open(path, "wb").write(flac)
                rate = subprocess.run(["soxi", "-r", path], capture_output=True, text=True).stdout.strip()
                if rate != "44100":
                    failures.append("chunk %d at %s Hz" % (n, rate))
                joined += subprocess.run(["sox", path, "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", "-"],
                                         capture_output=True, check=True).stdout
        reference = open(a.song, "rb").read()
        print("song: %d chunks, %d samples; reference %d samples; flushed %s" %
              (len(queued), len(joined) // 2, len(reference) // 2, flushed))
        if joined != reference:
            first = next((i for i in range(0, min(len(joined), len(reference)), 2)
                          if joined[i:i + 2] != reference[i:i + 2]), min(len(joined), len(reference)))
            failures.append("the song differs from sample %d on" % (first // 2))
        if not flushed:
            failures.append("the song was never flushed")
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
