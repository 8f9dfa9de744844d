#!/usr/bin/python3
"""Replays what a caller's terminal received from velvet1-door and checks it against the
show: CTerm's stream (--mode palette) through a terminal that draws as CTerm was measured
to (cterm.py), the others' through an independent emulator (pyte).

The show's states come from the recorder's trace: the screen (cells and the 16 text
colours through the DAC) as it stands at each of the show's waits, since a frame sampled
at any moment shows the state of the wait in progress. Every frame the caller received
(each ends with the end of synchronized output) must be one of those states, in order;
after the last byte, the screen must hold the show's last state drawn in direct colour
(on CTerm rows 1-24: its status line has row 25 back). The figure printed: frames that
are no state of the show, and, with the times the caller noted (NAME.times) on a door on
the real clock, the cells that differ at given moments from the show's states near them.
The audio chunks (CTerm's LoadBlob strings, in the order queued) are decoded by sox and
joined, and must be sample for sample the reference song.
"""
import argparse, base64, bisect, os, re, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cterm  # noqa: E402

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
    from pyte.graphics import FG_BG_256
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


def cterm_key(term, direct_only, rows=25):
    """CTerm's screen as the same key; `bad` names cells drawn in palette colours where
    only direct colour keeps them exact. Rows it does not show (the status line's) are
    left out."""
    out, bad = [], []
    for row in range(rows):
        for column in range(80):
            ch, fg, bg = term.cells[row][column]
            if ch == cterm.STATUS:
                out.append(("#status", None, (0, 0, 0)))
                continue
            shown = term.cell(row, column)
            if direct_only and shown[1] is not None and (fg[0] == "p" or bg[0] == "p"):
                bad.append("palette colour at %d,%d" % (row + 1, column + 1))
            out.append(shown)
    return state_key(out), bad


def differing_cells(a, b):
    return differing_list(a.split("|"), b.split("|"))


def differing_list(a, b):
    return sum(x != y for x, y in zip(a, b))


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


class PyteReplay:
    """The pyte side: palette strings applied as CTerm would, bright colours as indices."""

    def __init__(self, encoding):
        import pyte
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.encoding = encoding
        self.palette = list(cterm.DEFAULT_PALETTE)
        self.apcs = []

    def feed(self, data):
        for kind, value in split_stream(data):
            if kind == "text":
                self.stream.feed(value.decode(self.encoding, errors="replace"))
            elif kind == "osc":
                fields = value.split(b";")
                if fields[0] == b"4":
                    for i in range(1, len(fields) - 1, 2):
                        m = re.fullmatch(rb"rgb:([0-9a-f]{2})/([0-9a-f]{2})/([0-9a-f]{2})", fields[i + 1])
                        if m and int(fields[i]) < 16:
                            self.palette[int(fields[i])] = tuple(int(x, 16) for x in m.groups())
                elif fields[0] == b"104":
                    self.palette = list(cterm.DEFAULT_PALETTE)
            elif kind == "apc":
                self.apcs.append(value)

    def key(self, direct_only):
        return screen_key(self.screen, self.palette, direct_only)


class CtermReplay:
    def __init__(self):
        self.term = cterm.Terminal("cterm", 25)
        self.seen = 0

    def feed(self, data):
        self.term.feed(data)

    @property
    def apcs(self):
        return [e[1] for e in self.term.events if e[0] == "apc"]

    def key(self, direct_only):
        return cterm_key(self.term, direct_only)


def replay(data, mode, encoding):
    return CtermReplay() if mode == "palette" else PyteReplay(encoding)


def frames_of(data):
    """The stream cut after each end of synchronized output."""
    return re.split(rb"(?<=\x1b\[\?2026l)", data)


def snapshot_key(path):
    """A recorder's XBin snapshot as a state key."""
    data = open(path, "rb").read()
    colors = [tuple(eight_bit(c) for c in data[11 + 3 * i:14 + 3 * i]) for i in range(16)]
    cells = data[11 + 48 + 4096:]
    return state_key([(glyph(ch), None if blank(ch) else colors[a & 15], colors[(a >> 4) & 7])
                      for ch, a in zip(cells[0::2], cells[1::2])])


def figures_at(data, times_path, snapshots, moments, mode, encoding):
    """For a door on the real clock: at each moment of the show (seconds from its first
    clear), the cells that differ from the nearest of the recorder's pictures within
    1.5 s (snapshots: DIR/MS.xb)."""
    arrivals = [tuple(float(x) for x in line.split()) for line in open(times_path)]
    show_at = data.find(b"\x1b[2J")
    t0 = max(t for off, t in arrivals if off <= show_at)
    pictures = {int(name[:-3]): snapshot_key(os.path.join(snapshots, name))
                for name in os.listdir(snapshots) if name.endswith(".xb")}
    lines = []
    for moment in moments:
        upto = len(data)
        for off, t in arrivals:
            if t > t0 + moment:
                upto = int(off)
                break
        r = replay(data, mode, encoding)
        r.feed(data[:upto])
        k, _ = r.key(False)
        near = [p for ms, p in pictures.items() if abs(ms - moment * 1000) <= 1500]
        best = min(near, key=lambda p: differing_cells(k, p))
        lines.append("at %.1f s: %d cells differ from the recorder's picture (%d in their characters)" %
                     (moment, differing_cells(k, best),
                      min(differing_list(chars_of(k), chars_of(p)) for p in near)))
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--received", required=True)
    ap.add_argument("--trace", required=True)
    ap.add_argument("--mode", choices=["palette", "truecolor", "ansi16"], required=True)
    ap.add_argument("--encoding", default="cp437")
    ap.add_argument("--song", help="reference song: raw 16-bit mono at 44,100 Hz")
    ap.add_argument("--min-frames", type=int, default=100)
    ap.add_argument("--rows", type=int, default=25, help="rows of the show the caller sees")
    ap.add_argument("--at", default="", help="S,S,...: figures at these moments (real clock)")
    ap.add_argument("--snapshots", help="the recorder's pictures for --at: DIR/MS.xb")
    ap.add_argument("--late", action="store_true",
                    help="a CTerm that answered late: frames from its first palette string on")
    ap.add_argument("--song-from-s", type=int, default=0, help="the song joined this far in")
    ap.add_argument("--real-clock", action="store_true",
                    help="a door on the real clock: the Flush must come after the song's end")
    a = ap.parse_args()

    states = reference_states(a.trace)
    if a.rows < 25:
        # A caller of fewer rows sees the show's top rows.
        states = ["|".join(k.split("|")[:a.rows * 80]) for k in states]
    chars_only = a.mode == "ansi16"
    where = {}
    for index, k in enumerate(states):
        where.setdefault(chars_of(k) if chars_only else k, []).append(index)
    data = open(a.received, "rb").read()
    r = replay(data, a.mode, a.encoding)
    frames = matched = 0
    at = 0
    failures = []
    not_states = []
    last_frame = None

    def trimmed(k):
        return "|".join(k.split("|")[:a.rows * 80]) if a.rows < 25 else k

    for piece in frames_of(data):
        r.feed(piece)
        if not piece.endswith(b"\x1b[?2026l"):
            continue
        if a.late and not r.term.palette_sets:
            continue
        frames += 1
        k, bad = r.key(a.mode == "truecolor")
        k = trimmed(k)
        last_frame = k
        indices = where.get(chars_of(k) if chars_only else k, [])
        j = bisect.bisect_left(indices, at)
        candidates = indices[j:j + 1]
        if bad:
            failures.append("frame %d: colours not direct: %s" % (frames, bad[:3]))
        if not candidates:
            not_states.append(frames)
            if len(not_states) <= 5:
                failures.append("frame %d is no state of the show from state %d on" % (frames, at))
            continue
        at = candidates[0]
        matched += 1
    if frames < a.min_frames:
        failures.append("only %d frames" % frames)
    last = states[-1]
    if last_frame is not None and not chars_only and last_frame != last:
        failures.append("the show's last frame is not its last state (%d cells differ)" %
                        differing_cells(last_frame, last))
    # After the door: the closing line as the show left it, in direct colour; on CTerm the
    # status line has row 25 back, so rows 1-24.
    k, bad = r.key(a.mode != "ansi16")
    k = trimmed(k)
    compared_rows = min(a.rows, 24 if a.mode == "palette" else 25)
    shown = k.split("|")[:compared_rows * 80]
    wanted = last.split("|")[:compared_rows * 80]
    if chars_only:
        if [c[0] for c in shown] != [c[0] for c in wanted]:
            failures.append("the screen after the door is not the show's closing line")
    elif shown != wanted or bad:
        rows = [row + 1 for row in range(compared_rows)
                if shown[row * 80:(row + 1) * 80] != wanted[row * 80:(row + 1) * 80]]
        failures.append("the screen after the door differs from the show's end in rows %s (%d cells) %s" %
                        (rows[:8], sum(x != y for x, y in zip(shown, wanted)), bad[:3]))
    print("frames %d matched %d of %d states; last state index %d" % (frames, matched, len(states), at))
    if not_states:
        print("frames no state of the show: %d of %d, the first frame %d" %
              (len(not_states), frames, not_states[0]))
    if a.at:
        for line in figures_at(data, a.received + ".times", a.snapshots,
                               [float(x) for x in a.at.split(",")], a.mode, a.encoding):
            print(line)
    if isinstance(r, CtermReplay):
        print("CTerm: %d bells, %d strings dropped, %d scrolls; the status line %s row 25 at the end" %
              (r.term.bells, len([e for e in r.term.events if e[0] == "dropped_string"]), r.term.scrolls,
               "has" if r.term.status_line else "does not have"))
        if r.term.bells:
            failures.append("the bell rang %d times" % r.term.bells)
        if not r.term.status_line:
            failures.append("row 25 was never given back to the status line")
        if r.term.autowrap is not True:
            failures.append("autowrap was left off")
    if a.song:
        slots, queued, flushed = {}, [], False
        for value in r.apcs:
            parts = value.split(b";")
            if len(parts) == 4 and parts[:2] == [b"SyncTERM:A", b"LoadBlob"] and parts[2].startswith(b"S="):
                slots[parts[2][2:]] = base64.b64decode(parts[3])
            elif parts[:2] == [b"SyncTERM:A", b"Queue"]:
                slot = [p for p in parts if p.startswith(b"S=")][0][2:]
                queued.append(slots.pop(slot))
            elif parts[:2] == [b"SyncTERM:A", b"Flush"]:
                flushed = True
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
        reference = open(a.song, "rb").read()[a.song_from_s * 44100 * 2:]
        print("song: %d chunks, %d samples; reference %d samples; flushed %s" %
              (len(queued), len(joined) // 2, len(reference) // 2, flushed))
        if joined != reference:
            first = next((i for i in range(0, min(len(joined), len(reference)), 2)
                          if joined[i:i + 2] != reference[i:i + 2]), min(len(joined), len(reference)))
            failures.append("the song differs from sample %d on" % (first // 2))
        if not flushed:
            failures.append("the song was never flushed")
        if a.real_clock and isinstance(r, CtermReplay):
            # By the caller's clock: the song starts with its first Queue.
            arrivals = [tuple(float(x) for x in line.split()) for line in open(a.received + ".times")]

            def arrival(offset):
                return max(t for off, t in arrivals if off <= offset)

            apcs = [e for e in r.term.events if e[0] == "apc"]
            first_queue = next(e[2] for e in apcs if b";Queue;" in e[1])
            flush = next(e[2] for e in apcs if b";Flush;" in e[1])
            played_ms = (arrival(flush) - arrival(first_queue)) * 1000
            song_ms = len(joined) // 2 * 1000 / 44100
            print("the Flush came %.0f ms after the first Queue; the song lasts %.0f ms" % (played_ms, song_ms))
            if played_ms < song_ms:
                failures.append("the Flush came before the song had played out")
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
