#!/bin/sh
# Remakes the README's pictures from the show itself: one frame of the opening title as
# PNG, and the board page being revealed as a GIF, from velvet1-record's frames.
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
# 14 to 30 seconds: the board page's texts revealed, each by a bright head. Indexed frames
# stay indexed, so the GIF keeps the show's exact colours.
ffmpeg -v error -y -framerate $fps -start_number 140 -i "$frames/f/frame_%06d.png" \
    -frames:v 160 -f gif "$root/docs/velvet1-board.gif"
ls -l "$root/docs/velvet1-title.png" "$root/docs/velvet1-board.gif"
