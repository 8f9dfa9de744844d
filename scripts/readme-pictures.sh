#!/bin/sh
# Remakes the README's pictures from the show itself: one frame of the opening title as
# PNG, and the board page being revealed as a GIF, from velvet1-record's frames, and
# checks the GIF frame for frame against them.
# Usage: scripts/readme-pictures.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
fps=10
"$build/velvet1-record" --frames "$frames/f" --fps $fps
# Six seconds in: the title's colour bands under way.
cp "$frames/f/frame_000060.png" "$root/docs/velvet1-title.png"
# 14 to 30 seconds: the board page's texts revealed, each by a bright head. ImageMagick
# keeps a picture of 16 colours exact; each frame stores what changed, over the last.
mkdir "$frames/board"
k=140
while [ $k -lt 300 ]; do
    cp "$frames/f/$(printf 'frame_%06d.png' $k)" "$frames/board/"
    k=$((k + 1))
done
convert -delay $((100 / fps)) -loop 0 "$frames"/board/*.png -layers OptimizeTransparency \
    "$root/docs/velvet1-board.gif"
python=python3
python3 -c 'import PIL' 2>/dev/null || python=/usr/bin/python3
"$python" "$root/tests/e2e/checkers/gif_matches_frames.py" "$root/docs/velvet1-board.gif" \
    "$frames/board" $fps
ls -l "$root/docs/velvet1-title.png" "$root/docs/velvet1-board.gif"
