#!/usr/bin/env python3
"""An animated PNG played once, every frame lasting 1/FPS s.

Usage: apng_chunks.py FILE FPS"""
import struct
import sys

data, fps = open(sys.argv[1], "rb").read(), int(sys.argv[2])
pos, delays, plays = 8, set(), None
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"acTL":
        frames, plays = struct.unpack(">II", body)
    if kind == b"fcTL":
        delays.add(struct.unpack(">HH", body[20:24]))
    pos += 12 + length
if plays != 1 or delays != {(1, fps)}:
    sys.exit(f"plays {plays}, delays {delays}")
