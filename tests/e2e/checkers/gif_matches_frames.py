#!/usr/bin/env python3
"""Checks an animated GIF frame for frame against a directory of PNG frames at the GIF's
rate: each GIF frame, composed as a viewer shows it, is held for its delay, and every
moment must equal the PNG of that moment with its rows repeated to the GIF's height.
Decoded by Pillow, a decoder of its own. Usage: gif_matches_frames.py GIF FRAMES_DIR FPS"""
import os
import sys

from PIL import Image

gif_path, frames_dir, fps = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = sorted(n for n in os.listdir(frames_dir) if n.endswith(".png"))
gif = Image.open(gif_path)
width, height = gif.size
elapsed_cs = 0
frame = 0
bad_pixels = 0
bad_frames = 0
try:
    while True:
        shown = gif.convert("RGB").tobytes()
        elapsed_cs += gif.info.get("duration", 0) // 10
        # Every recorded frame whose moment falls before this GIF frame's end.
        while frame < len(names) and (frame * 100 + fps // 2) // fps < elapsed_cs:
            png = Image.open(os.path.join(frames_dir, names[frame])).convert("RGB")
            row_bytes = png.size[0] * 3
            rows = png.tobytes()
            # Row y of the GIF shows row y * rows / height: each once or twice.
            want = b"".join(rows[(y * png.size[1] // height) * row_bytes:][:row_bytes]
                            for y in range(height))
            if want != shown:
                diff = sum(1 for i in range(0, len(want), 3) if want[i:i + 3] != shown[i:i + 3])
                bad_pixels += diff
                bad_frames += 1
                if bad_frames <= 5:
                    print(f"frame {frame}: {diff} pixels differ", file=sys.stderr)
            frame += 1
        gif.seek(gif.tell() + 1)
except EOFError:
    pass
print(f"{frame} of {len(names)} frames compared, {bad_frames} differ, {bad_pixels} pixels differ")
sys.exit(0 if frame == len(names) and bad_pixels == 0 else 1)
