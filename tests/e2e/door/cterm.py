"""A terminal that draws and answers as SyncTERM's CTerm was measured to (revision 1.332),
for the door's checks; with kind "xterm" the same grid wraps and colours as xterm does.

CTerm's own ways, each of which a door written for xterm gets wrong:
- writing column 80 moves the cursor at once to column 1 of the next row (no pending
  wrap), and on the last row scrolls the screen; with CSI ? 7 l the cursor stays there;
- after SGR 90-97 the bright state sticks: 30-37 are drawn bright until SGR 22 or 0;
- SGR 100-107 are drawn as 40-47;
- the status line holds row 25 until CSI 0 $ ~ (the screen is 24 rows; the cursor report
  says 24;80), and CSI 1 $ ~ gives it back to the status line, which overwrites it;
- OSC, APC and DCS strings end only with ESC \\: a BEL (or any byte outside 08-0D and
  20-7E) drops the string, the BEL rings, and the bytes after it are shown as text;
- OSC 4 sets any number of entries in one string; OSC 4 ; i ; ? is answered, ended by ST;
  OSC 104 puts the default palette back; entry 0 is the background of blank cells;
- cells in 24-bit colour keep it whatever the palette does;
- audio: LoadBlob decodes a file into its slot, Queue plays the slot on its channel after
  what is queued there (at once where nothing is), Flush stops the channel, and
  CSI = 7 ; 2 n is answered CSI = 7;2;1 n while channel 2 plays, ;0 n once it is still
  (here by the terminal's own clock: playing until what was queued has had its time).
Text is CP437, a byte a cell (kind "xterm": UTF-8 where utf8 is set).
Not measured, and taken as the scripted terminal always had it: DECRQM of mode 2026 is
answered as known (frames are checked at its ends); CSI ? 25 h/l, CSI K, CSI J, CSI G and
the cursor moves act as on any VT100.
"""
import base64, re, time

DEFAULT_PALETTE = [(0, 0, 0), (0xa8, 0, 0), (0, 0xa8, 0), (0xa8, 0x54, 0), (0, 0, 0xa8),
                   (0xa8, 0, 0xa8), (0, 0xa8, 0xa8), (0xa8, 0xa8, 0xa8), (0x54, 0x54, 0x54),
                   (0xfc, 0x54, 0x54), (0x54, 0xfc, 0x54), (0xfc, 0xfc, 0x54), (0x54, 0x54, 0xfc),
                   (0xfc, 0x54, 0xfc), (0x54, 0xfc, 0xfc), (0xfc, 0xfc, 0xfc)]
CTERM_DA = b"\x1b[=67;84;101;114;109;1;332c"
XTERM_DA = b"\x1b[?62;22c"
STATUS = "\x00status"  # a cell the status line holds


def _cube(n):
    """An xterm 256-colour entry from 16 on."""
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return (steps[n // 36], steps[(n // 6) % 6], steps[n % 6])
    v = 8 + 10 * (n - 232)
    return (v, v, v)


def flac_seconds(text):
    """A FLAC file's length from its stream info (the file in base64); 0 where unreadable."""
    try:
        head = base64.b64decode(text[:48])
    except ValueError:
        return 0.0
    if len(head) < 26 or head[:4] != b"fLaC":
        return 0.0
    rate = head[18] << 12 | head[19] << 4 | head[20] >> 4
    frames = (head[21] & 0x0f) << 32 | int.from_bytes(head[22:26], "big")
    return frames / rate if rate else 0.0


class AudioChannels:
    """CTerm's sound slots and channels, played by `clock` (seconds)."""

    def __init__(self, clock=time.monotonic):
        self.clock = clock
        self.slots = {}
        self.ends = {}  # channel: when what is queued there has played out

    def command(self, text):
        """One APC string's text (SyncTERM:A;...)."""
        parts = text.split(b";")
        if parts[:1] != [b"SyncTERM:A"] or len(parts) < 2:
            return
        fields = dict(p.split(b"=", 1) for p in parts[2:] if b"=" in p[:2])
        if parts[1] == b"LoadBlob" and len(parts) == 4 and b"S" in fields:
            self.slots[fields[b"S"]] = flac_seconds(parts[3])
        elif parts[1] == b"Queue" and b"S" in fields and b"C" in fields:
            seconds = self.slots.pop(fields[b"S"], 0.0)  # Queue empties the slot
            channel = int(fields[b"C"])
            self.ends[channel] = max(self.ends.get(channel, 0.0), self.clock()) + seconds
        elif parts[1] == b"Flush" and b"C" in fields:
            self.ends[int(fields[b"C"])] = self.clock()

    def answer(self, channel):
        playing = self.clock() < self.ends.get(channel, 0.0)
        return b"\x1b[=7;%d;%dn" % (channel, playing)


class AudioWatcher:
    """The audio side of a CTerm alone, for a caller that draws nothing: takes the raw
    stream, finds the audio strings and channel questions in it, returns the answers."""
    MARKS = (b"\x1b_SyncTERM:A;", b"\x1b[=7;")

    def __init__(self, clock=time.monotonic):
        self.channels = AudioChannels(clock)
        self.head = None  # the start of an audio string whose end has not come yet
        self.tail = b""

    def feed(self, data):
        data = self.tail + data
        self.tail = b""
        replies = b""
        at = 0
        while at < len(data):
            if self.head is not None:
                # Only a string's first bytes matter (a LoadBlob's slot and stream info).
                end = data.find(b"\x1b\\", at)
                if end < 0:
                    self.head = (self.head + data[at:at + 128])[:128]
                    # An ESC at the very end may start the string's ST.
                    self.tail = data[-1:] if data.endswith(b"\x1b") else b""
                    return replies
                self.channels.command((self.head + data[at:min(end, at + 128)])[:128])
                self.head = None
                at = end + 2
                continue
            found = [(data.find(m, at), m) for m in self.MARKS]
            found = [(i, m) for i, m in found if i >= 0]
            if not found:
                self.tail = data[max(at, len(data) - 16):]
                return replies
            i, mark = min(found)
            if mark == self.MARKS[0]:
                self.head = b""
                at = i + 2  # the string's text, from "SyncTERM:A;" on
                continue
            end = data.find(b"n", i + len(mark))
            if end < 0 or end - i > 16:
                if end < 0 and len(data) - i <= 16:
                    self.tail = data[i:]
                    return replies
                at = i + 1
                continue
            channel = data[i + len(mark):end]
            if channel.isdigit():
                replies += self.channels.answer(int(channel))
            at = end + 1
        return replies


class Terminal:
    def __init__(self, kind="cterm", rows=25, utf8=False, audio=True, sync=True, clock=time.monotonic):
        self.kind, self.total_rows, self.utf8 = kind, rows, utf8 and kind != "cterm"
        self.audio, self.sync = audio, sync
        self.channels = AudioChannels(clock)
        self.cterm = kind == "cterm"
        self.palette = list(DEFAULT_PALETTE) + [(0, 0, 0)] * 240
        self.status_line = self.cterm  # the status line holds the last row
        self.cells = [[(" ", ("p", 7), ("p", 0))] * 80 for _ in range(rows)]
        if self.status_line:
            self.cells[rows - 1] = [(STATUS, ("p", 7), ("p", 0))] * 80
        self.row = self.col = 0
        self.pending_wrap = False
        self.autowrap = True
        self.cursor_visible = True
        self.reset_sgr()
        self.state, self.buf, self.string_kind = "ground", b"", None
        self.utf8_left, self.utf8_code = 0, 0
        self.bells = 0
        self.palette_sets = 0
        self.scrolls = 0
        self.replies = b""
        self.events = []  # ("frame_end",), ("apc", text), ("bel_string", kind, text), ...
        self.offset = 0   # bytes fed so far

    # --- the screen ---
    def rows(self):
        """Rows the text can reach."""
        return self.total_rows - 1 if self.status_line else self.total_rows

    def reset_sgr(self):
        self.fg, self.bg, self.bright, self.blink = ("p", 7), ("p", 0), False, False

    def drawn_fg(self):
        # CTerm's bright is an attribute of its own, added to a palette colour below 8.
        if self.fg[0] == "p" and self.fg[1] < 8 and self.bright:
            return ("p", self.fg[1] + 8)
        return self.fg

    def scroll_up(self):
        last = self.rows() - 1
        del self.cells[0]
        self.cells.insert(last, [(" ", ("p", 7), self.bg)] * 80)
        self.scrolls += 1

    def line_feed(self):
        if self.row == self.rows() - 1:
            self.scroll_up()
        else:
            self.row += 1

    def put(self, ch):
        if self.pending_wrap and self.autowrap:
            self.col = 0
            self.line_feed()
        self.pending_wrap = False
        self.cells[self.row][self.col] = (ch, self.drawn_fg(), self.bg)
        if self.col < 79:
            self.col += 1
        elif self.autowrap:
            if self.cterm:
                # CTerm wraps at once: the next row, scrolled to at the bottom.
                self.col = 0
                self.line_feed()
            else:
                self.pending_wrap = True

    def erase(self, row, first, last):
        for c in range(first, last):
            self.cells[row][c] = (" ", ("p", 7), self.bg)

    def move(self, row, col):
        self.row = max(0, min(self.rows() - 1, row))
        self.col = max(0, min(79, col))
        self.pending_wrap = False

    # --- the bytes ---
    def feed(self, data):
        for byte in data:
            self.feed_byte(byte)
            self.offset += 1
        out, self.replies = self.replies, b""
        return out

    def feed_byte(self, b):
        s = self.state
        if s == "ground":
            if b == 0x1b:
                self.state, self.buf = "esc", b""
            elif self.utf8 and (self.utf8_left or b >= 0x80):
                self.feed_utf8(b)
            elif b >= 0x20 and b != 0x7f:
                self.put(bytes([b]).decode("cp437") if b < 0x80 or not self.utf8 else "\ufffd")
            else:
                self.control(b)
        elif s == "esc":
            if b == ord("["):
                self.state, self.buf = "csi", b""
            elif b in (ord("]"), ord("_"), ord("P")):
                self.state, self.buf, self.string_kind = "string", b"", chr(b)
            elif b == ord("\\"):
                self.state = "ground"
            elif b in (ord("("), ord(")")):
                self.state = "charset"
            else:
                self.state = "ground"
        elif s == "charset":
            self.state = "ground"
        elif s == "csi":
            if 0x40 <= b <= 0x7e:
                self.state = "ground"
                self.csi(self.buf, chr(b))
            elif b == 0x1b:
                self.state, self.buf = "esc", b""
            elif b < 0x20:
                self.control(b)
            else:
                self.buf += bytes([b])
        elif s == "string":
            if b == 0x1b:
                self.state = "string_esc"
            elif self.cterm and not (0x08 <= b <= 0x0d or 0x20 <= b <= 0x7e):
                # Dropped; the byte counts as outside any string.
                self.events.append(("dropped_string", self.string_kind, self.buf, self.offset))
                self.state = "ground"
                self.feed_byte(b)
            elif not self.cterm and b == 0x07:
                self.state = "ground"
                self.string(self.string_kind, self.buf)
            else:
                self.buf += bytes([b])
        elif s == "string_esc":
            if b == ord("\\"):
                self.state = "ground"
                self.string(self.string_kind, self.buf)
            else:
                # A new escape sequence cancels the string.
                self.state = "esc"
                self.feed_byte(b)

    def feed_utf8(self, b):
        if self.utf8_left:
            if b & 0xc0 == 0x80:
                self.utf8_code = self.utf8_code << 6 | (b & 0x3f)
                self.utf8_left -= 1
                if not self.utf8_left:
                    self.put(chr(self.utf8_code))
                return
            self.utf8_left = 0
            self.put("\ufffd")
        if b & 0xe0 == 0xc0:
            self.utf8_left, self.utf8_code = 1, b & 0x1f
        elif b & 0xf0 == 0xe0:
            self.utf8_left, self.utf8_code = 2, b & 0x0f
        elif b & 0xf8 == 0xf0:
            self.utf8_left, self.utf8_code = 3, b & 0x07
        else:
            self.put("\ufffd")

    def control(self, b):
        if b == 0x0d:
            self.col, self.pending_wrap = 0, False
        elif b == 0x0a:
            self.pending_wrap = False
            self.line_feed()
        elif b == 0x08:
            if self.col > 0:
                self.col -= 1
            self.pending_wrap = False
        elif b == 0x07:
            self.bells += 1

    def csi(self, params, final):
        text = params.decode("latin-1")
        private = text[:1] if text[:1] in "?=>" else ""
        body = text[len(private):]
        inter = ""
        while body and not (body[-1].isdigit() or body[-1] in ";:"):
            inter = body[-1] + inter
            body = body[:-1]
        nums = [int(x) if x.isdigit() else 0 for x in re.split("[;]", body)] if body else []

        def n(i, default=1):
            return nums[i] if i < len(nums) and nums[i] else default

        if private == "?" and final in "hl" and not inter:
            on = final == "h"
            for mode in nums:
                if mode == 7:
                    self.autowrap = on
                    if not on:
                        self.pending_wrap = False
                elif mode == 25:
                    self.cursor_visible = on
                elif mode == 2026 and not on:
                    self.events.append(("frame_end", self.offset))
            return
        if private == "?" and inter == "$" and final == "p":
            if nums and nums[0] == 2026 and self.sync:
                self.replies += b"\x1b[?2026;2$y"
            return
        if inter == "$" and final == "~" and self.cterm:
            if n(0, 0) == 0 and self.status_line:
                self.status_line = False
                self.cells[self.total_rows - 1] = [(" ", ("p", 7), ("p", 0))] * 80
            elif n(0, 0) == 1 and not self.status_line:
                self.status_line = True
                self.cells[self.total_rows - 1] = [(STATUS, ("p", 7), ("p", 0))] * 80
                self.row = min(self.row, self.rows() - 1)
            return
        if private == "=" and final == "n" and not inter and self.cterm and self.audio:
            if len(nums) == 2 and nums[0] == 7 and nums[1] < 100:
                self.replies += self.channels.answer(nums[1])
            return
        if private or inter:
            return
        if final in "Hf":
            self.move(n(0) - 1, n(1) - 1)
        elif final == "A":
            self.move(self.row - n(0), self.col)
        elif final == "B":
            self.move(self.row + n(0), self.col)
        elif final == "C":
            self.move(self.row, self.col + n(0))
        elif final == "D":
            self.move(self.row, self.col - n(0))
        elif final == "G":
            self.move(self.row, n(0) - 1)
        elif final == "d":
            self.move(n(0) - 1, self.col)
        elif final == "J":
            mode = n(0, 0)
            rows = range(self.row + 1, self.rows()) if mode == 0 else \
                range(0, self.row) if mode == 1 else range(self.rows())
            for r in rows:
                self.erase(r, 0, 80)
            if mode == 0:
                self.erase(self.row, self.col, 80)
            elif mode == 1:
                self.erase(self.row, 0, self.col + 1)
        elif final == "K":
            mode = n(0, 0)
            first, last = (self.col, 80) if mode == 0 else (0, self.col + 1) if mode == 1 else (0, 80)
            self.erase(self.row, first, last)
        elif final == "m":
            self.sgr(body)
        elif final == "n" and n(0, 0) == 6:
            self.replies += b"\x1b[%d;%dR" % (self.row + 1, self.col + 1)
        elif final == "c" and n(0, 0) == 0:
            self.replies += CTERM_DA if self.cterm else XTERM_DA

    def sgr(self, body):
        groups = body.split(";") if body else ["0"]
        i = 0
        while i < len(groups):
            g = groups[i]
            if ":" in g:
                # The colon form: 38:2::r:g:b or 38:2:r:g:b, 38:5:n.
                f = [int(x) if x else 0 for x in g.split(":")]
                if f[0] in (38, 48) and len(f) >= 3:
                    colour = None
                    if f[1] == 2:
                        rgb = f[-3:]
                        colour = ("rgb", tuple(rgb))
                    elif f[1] == 5:
                        colour = ("p", f[2]) if f[2] < 16 else ("rgb", _cube(f[2]))
                    if colour:
                        if f[0] == 38:
                            self.fg = colour
                        else:
                            self.bg = colour
                i += 1
                continue
            p = int(g) if g.isdigit() else 0
            if p in (38, 48) and i + 1 < len(groups):
                colour, take = None, 1
                if groups[i + 1] == "2" and i + 4 < len(groups):
                    colour, take = ("rgb", tuple(int(x or 0) for x in groups[i + 2:i + 5])), 5
                elif groups[i + 1] == "5" and i + 2 < len(groups):
                    idx = int(groups[i + 2] or 0)
                    colour, take = (("p", idx) if idx < 16 else ("rgb", _cube(idx))), 3
                if colour:
                    if p == 38:
                        self.fg = colour
                    else:
                        self.bg = colour
                i += take
                continue
            if p == 0:
                self.reset_sgr()
            elif p == 1:
                self.bright = True
            elif p == 22:
                self.bright = False
            elif p == 5:
                self.blink = True
            elif p == 25:
                self.blink = False
            elif 30 <= p <= 37:
                self.fg = ("p", p - 30)
                if not self.cterm:
                    self.bright = False
            elif p == 39:
                self.fg = ("p", 7)
            elif 40 <= p <= 47:
                self.bg = ("p", p - 40)
            elif p == 49:
                self.bg = ("p", 0)
            elif 90 <= p <= 97:
                if self.cterm:
                    self.fg, self.bright = ("p", p - 90), True
                else:
                    self.fg = ("p", p - 90 + 8)
            elif 100 <= p <= 107:
                # CTerm has no bright backgrounds by default.
                self.bg = ("p", p - 100 + (0 if self.cterm else 8))
            i += 1

    def string(self, kind, text):
        if kind == "]":
            self.osc(text)
        elif kind == "_":
            self.events.append(("apc", text, self.offset))
            if self.cterm and self.audio and text == b"SyncTERM:Q;libsndfile":
                self.replies += b"\x1b[=7;100;1n"
            elif self.cterm and self.audio:
                self.channels.command(text)
        elif kind == "P":
            if text == b"$qm" and self.kind == "xterm":
                self.replies += b"\x1bP1$r0;38:2::1:2:3m\x1b\\"

    def osc(self, text):
        fields = text.split(b";")
        if fields[0] == b"4":
            for i in range(1, len(fields) - 1, 2):
                if not fields[i].isdigit():
                    break
                index = int(fields[i])
                if index >= len(self.palette):
                    continue
                value = fields[i + 1]
                if value == b"?":
                    if self.cterm:
                        r, g, b = self.palette[index]
                        self.replies += b"\x1b]4;%d;rgb:%02x/%02x/%02x\x1b\\" % (index, r, g, b)
                    continue
                m = re.fullmatch(rb"rgb:([0-9a-fA-F]{1,4})/([0-9a-fA-F]{1,4})/([0-9a-fA-F]{1,4})", value)
                if m:
                    self.palette_sets += 1
                    # Two hex digits kept, as CTerm reads rgb:1234/5678/9abc back as 12/56/9a.
                    self.palette[index] = tuple(int(x[:2].ljust(2, x[:1]), 16) if len(x) >= 2
                                                else int(x * 2, 16) for x in m.groups())
        elif fields[0] == b"104":
            self.palette[:16] = DEFAULT_PALETTE

    # --- what it shows ---
    def resolve(self, colour):
        return self.palette[colour[1]] if colour[0] == "p" else colour[1]

    def cell(self, row, col):
        """(character, foreground RGB or None for a blank, background RGB)."""
        ch, fg, bg = self.cells[row][col]
        if ch == STATUS:
            return (ch, None, None)
        return (ch, None if ch in (" ", "\xa0") else self.resolve(fg), self.resolve(bg))

    def text_rows(self):
        return ["".join(c[0] if c[0] != STATUS else "#" for c in row) for row in self.cells]
