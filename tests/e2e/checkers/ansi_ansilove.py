#!/usr/bin/env python3
"""Our PNG snapshot against ansilove's 9-column render of our ANSI snapshot of the same
moment. ansilove draws ANSI in its built-in code page 437 font, whose 'v' and square (FEh)
are not the IBM VGA ROM's glyphs: those two characters' cells alone may differ. The
standard colours (components 0, 21, 42, 63) widen alike under both rules.

Usage: ansi_ansilove.py OURS.png THEIRS.png SAME_MOMENT.xb"""
import sys

import pixels

ALLOWED = {0x76, 0xFE}

ours_path, theirs_path, xb = sys.argv[1:4]
width, height, ours = pixels.rgb(ours_path)
their_width, their_height, theirs = pixels.rgb(theirs_path)
if (their_width, their_height) != (width, height):
    sys.exit(f"{theirs_path}: {their_width}x{their_height}, ours {width}x{height}")
characters = pixels.xbin_characters(xb)
off = [(i // 3 % width // 9, i // 3 // width // 16) for i in range(0, len(ours), 3)
       if ours[i:i + 3] != theirs[i:i + 3]]
unexplained = {c for c in off if characters[c[1] * 80 + c[0]] not in ALLOWED}
if unexplained:
    sys.exit(f"{theirs_path}: {len(off)} pixels differ, in cells {sorted(unexplained)[:5]}")
print(f"{theirs_path}: {len(off)} pixels differ, all in cells of 'v' and FEh" if off
      else f"{theirs_path}: identical")
