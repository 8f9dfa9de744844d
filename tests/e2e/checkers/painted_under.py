"""How many points under the closing line are not the terminal's own background: rows 3
to 25 of the show's region, the left half (the prompt stands on row 2 or 3), every 8th
pixel on the middle line of each cell row.

Usage: painted_under.py SCREEN.rgb WIDTH ORIGIN_ROW #RRGGBB CELL_HEIGHT
"""
import sys

data = open(sys.argv[1], "rb").read()
width, origin, ch = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[5])
want = bytes.fromhex(sys.argv[4][1:])
y0 = (origin - 1 + 3) * ch + ch // 2
bad = sum(1 for y in range(y0, y0 + 20 * ch, ch) for x in range(2, 640, 8)
          if data[(y * width + x) * 3:(y * width + x) * 3 + 3] != want)
print(bad)
