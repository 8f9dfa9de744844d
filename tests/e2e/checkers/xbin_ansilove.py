#!/usr/bin/env python3
"""Our PNG snapshots against ansilove's renders of our XBin snapshots of the same moments,
pixel for pixel. XBin has no 9-dot letters, so ansilove draws them 8 wide: each cell's
ninth column of ours is left out. ansilove widens a 6-bit component by bit replication,
(c << 2) | (c >> 4), where we round, (c * 255 + 31) // 63; the two differ for c = 11-15 and
48-52, so our pixels are compared as ansilove's rule would widen their 6-bit colours.
Fails as well when no moment has such a component on the screen: then the rule went
untested.

Usage: xbin_ansilove.py WORK MS...
WORK holds at-MS.xb and at-MS.png for each MS; ansilove's renders are written beside."""
import concurrent.futures
import subprocess
import sys

import pixels

OURS = bytes((c * 255 + 31) // 63 for c in range(64))
ANSILOVES = bytes((c << 2) | (c >> 4) for c in range(64))
AS_ANSILOVE = bytes.maketrans(OURS, ANSILOVES)
# 1 for a component the two rules widen differently, 0 for any other.
DIFFERING = bytes.maketrans(OURS, bytes(int(a != b) for a, b in zip(OURS, ANSILOVES)))


def count_ruled(rgb):
    """Pixels with at least one such component, counted as bits of one big number."""
    marks = rgb.translate(DIFFERING)
    return bin(int.from_bytes(marks[0::3], "big") | int.from_bytes(marks[1::3], "big") |
               int.from_bytes(marks[2::3], "big")).count("1")


def compare(work, moment):
    xb, png = f"{work}/at-{moment}.xb", f"{work}/at-{moment}.png"
    theirs_path = f"{xb}.png"
    subprocess.run(["ansilove", "-q", "-o", theirs_path, xb], check=True, stdout=subprocess.DEVNULL)
    width, height, ours = pixels.without_ninth_columns(*pixels.rgb(png))
    their_width, their_height, theirs = pixels.rgb(theirs_path)
    if (their_width, their_height) != (width, height):
        return f"{moment} ms: ansilove's picture is {their_width}x{their_height}", 0
    # Pixels whose colour the two rules widen differently.
    ruled = count_ruled(ours)
    ours = ours.translate(AS_ANSILOVE)
    if ours == theirs:
        return None, ruled
    off = [(i // 3 % width // 8, i // 3 // width // 16) for i in range(0, len(ours), 3)
           if ours[i:i + 3] != theirs[i:i + 3]]
    return f"{moment} ms: {len(off)} pixels differ, in cells {sorted(set(off))[:5]}", ruled


def main():
    work, moments = sys.argv[1], sys.argv[2:]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda moment: compare(work, moment), moments))
    bad = [error for error, _ in results if error]
    ruled = [(moment, count) for moment, (_, count) in zip(moments, results) if count]
    print(f"XBin through ansilove: {len(moments)} moments compared, {len(moments) - len(bad)} "
          f"identical under its rule; {len(ruled)} have pixels the rules widen differently "
          f"({max(count for _, count in ruled) if ruled else 0} at most, "
          f"{sum(count for _, count in ruled)} in all)")
    if not ruled:
        bad.append("no moment has a colour component the two rules widen differently")
    for line in bad:
        print(line, file=sys.stderr)
    sys.exit(1 if bad else 0)


main()
