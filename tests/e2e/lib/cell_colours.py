"""Compares a terminal's screenshot with the recorder's snapshots cell by cell.

Usage: [ROUND=256|16|8] cell_colours.py SHOT.rgb WIDTH HEIGHT ORIGIN_ROW CELL_W CELL_H ROWS SNAP.rgb [SNAP.rgb...]
ROWS: how many of the region's rows, from the top, are compared.
Each .rgb is raw 8-bit RGB (ImageMagick's rgb: format); snapshots are 720x400, 9x16 cells.
A cell's colours are its background (the colour most of its pixels have) and the set of
other colours in it (its foreground, where a glyph is drawn). The region's left edge and
first row are found by trying the few pixels of border a terminal may draw. Prints the
best snapshot's index and its count of cells that differ, and exits 0. With ROUND=256
the snapshots' colours are taken as the nearest of the 256-colour palette first, as a
terminal drawing in those colours shows them; with ROUND=16 as the nearest of xterm's 16
(a terminal given xterm's 16 as its own), with ROUND=8 the same with backgrounds of its
first 8; DARK_BRIGHT_GLYPHS=1 adds a terminal that draws glyphs of the bright 8 in the
dark 8 (Eterm). MAIN_GLYPH_COLOUR=1 takes a cell's glyph as its most common colour after
the background, for a terminal that smooths its font's edges (qterminal).
"""
import os
import sys
from collections import Counter

LEVELS = (0, 95, 135, 175, 215, 255)
XTERM16 = ((0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205),
           (0, 205, 205), (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (92, 92, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255))


def nearest_of(color, count):
    # The lower entry wins a tie, as the show picks.
    return bytes(min(XTERM16[:count], key=lambda c: sum((x - y) ** 2 for x, y in zip(color, c))))


def rounded_cells(cells, background_count, dark_bright_glyphs):
    """Cells (background, glyph colours) as a terminal of xterm's 16 shows them; with
    dark_bright_glyphs, one that draws the bright glyph colours as the dark (Eterm)."""
    glyph_count = 8 if dark_bright_glyphs else 16

    def glyph_colour(c):
        index = XTERM16.index(tuple(nearest_of(tuple(c), 16)))
        return bytes(XTERM16[index % glyph_count])
    out = []
    for background, others in cells:
        shown = nearest_of(tuple(background), background_count)
        glyph = frozenset(glyph_colour(c) for c in others) - {shown}
        out.append((shown, glyph))
    return out


def nearest256(color):
    def d2(a, b):
        return sum((x - y) * (x - y) for x, y in zip(a, b))
    cube = tuple(min(LEVELS, key=lambda level: (c - level) ** 2) for c in color)
    greys = [(8 + 10 * i,) * 3 for i in range(24)]
    grey = min(greys, key=lambda g: d2(color, g))
    return bytes(grey if d2(color, grey) < d2(color, cube) else cube)


def quantized(data):
    cache = {}
    out = bytearray(len(data))
    for i in range(0, len(data), 3):
        key = data[i:i + 3]
        if key not in cache:
            cache[key] = nearest256(tuple(key))
        out[i:i + 3] = cache[key]
    return bytes(out)

COLUMNS = 80
MAIN_GLYPH_COLOUR = os.environ.get("MAIN_GLYPH_COLOUR") == "1"


def cells(data, width, x0, y0, cw, ch, rows):
    out = []
    for row in range(rows):
        for column in range(COLUMNS):
            counts = Counter()
            for y in range(y0 + row * ch, y0 + (row + 1) * ch):
                base = (y * width + x0 + column * cw) * 3
                for x in range(cw):
                    at = base + 3 * x
                    counts[data[at:at + 3]] += 1
            ranked = counts.most_common(2)
            background = ranked[0][0]
            if MAIN_GLYPH_COLOUR:
                # A font drawn smoothed: its edges are blends, the glyph is its main colour.
                others = frozenset(c for c, n in ranked[1:] if n >= 2)
            else:
                # A stray pixel or two of a glyph's edge (or a cursor's) is not a colour.
                others = frozenset(c for c, n in counts.items() if c != background and n >= 2)
            out.append((background, others))
    return out


def differing(a, b):
    return sum(1 for x, y in zip(a, b) if x[0] != y[0] or (x[1] and y[1] and x[1] != y[1])
               or (bool(x[1]) != bool(y[1])))


def main():
    shot_path, width, height, origin_row, cw, ch, rows = sys.argv[1:8]
    width, height, origin_row, cw, ch, rows = map(int, (width, height, origin_row, cw, ch, rows))
    shot = open(shot_path, "rb").read()
    rounding = os.environ.get("ROUND", "")
    convert = quantized if rounding == "256" else (lambda data: data)
    snaps = [cells(convert(open(p, "rb").read()), 720, 0, 0, 9, 16, rows) for p in sys.argv[8:]]
    if rounding in ("16", "8"):
        dark = os.environ.get("DARK_BRIGHT_GLYPHS") == "1"
        snaps = [rounded_cells(snap, int(rounding), dark) for snap in snaps]
    best = None
    for border_x in range(0, 3):
        for border_y in range(0, 3):
            y0 = border_y + (origin_row - 1) * ch
            if border_x + COLUMNS * cw > width or y0 + rows * ch > height:
                continue
            got = cells(shot, width, border_x, y0, cw, ch, rows)
            for index, snap in enumerate(snaps):
                d = differing(got, snap)
                if best is None or d < best[0]:
                    best = (d, index, border_x, border_y)
    print(f"{best[1]} {best[0]}")


main()
