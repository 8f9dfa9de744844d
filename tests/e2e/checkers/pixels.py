"""Shared by the checkers: a picture's pixels through ImageMagick, and an XBin's parts."""
import subprocess

XBIN_HEADER = 11
XBIN_PALETTE = 48
XBIN_FONT = 4096


def rgb(path):
    """(width, height, bytes of 8-bit RGB, row after row)."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                          check=True).stdout
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                          check=True).stdout
    width, height = map(int, size.split())
    return width, height, data


def xbin_characters(path):
    """The 2000 character codes of an XBin file's 80x25 cells."""
    return open(path, "rb").read()[XBIN_HEADER + XBIN_PALETTE + XBIN_FONT:][0::2]


def without_ninth_columns(width, height, data):
    """A 720-wide text screen as 640 wide: each cell's ninth pixel column left out."""
    assert width == 720
    rows = []
    for y in range(height):
        row = data[y * width * 3:(y + 1) * width * 3]
        rows.append(b"".join(row[x * 27:x * 27 + 24] for x in range(80)))
    return 640, height, b"".join(rows)
