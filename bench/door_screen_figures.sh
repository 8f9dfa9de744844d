#!/bin/bash
# One CTerm caller of velvet1-door on the real clock, as a SyncTERM caller sees it: the
# scripted terminal of the door's checks (tests/e2e/door/cterm.py, which wraps, colours
# and keeps its status row as CTerm was measured to) takes the show over a socket pair,
# noting when each piece arrived. Prints the cells of its screen that differ from the
# recorder's nearest picture (within 1.5 s) 5, 15, 30 and 60 s into the show, the frames
# that are no state of the show, the screen after the door, and when the song's Flush
# came against the song's length.
# Usage: bench/door_screen_figures.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
helpers="$here/../tests/e2e/door"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELVET1_DOOR_CACHE="$work/cache"

"$build/velvet1-record" --trace "$work/show.trace"
"$build/door_song_reference" "$work/song.raw"
mkdir -p "$work/pictures" "$work/caller"
pictures=()
for second in 5 15 30 60; do
    for ((ms = second * 1000 - 1500; ms <= second * 1000 + 1500; ms += 50)); do
        pictures+=(--snapshot "$ms:$work/pictures/$ms.xb")
    done
done
"$build/velvet1-record" "${pictures[@]}"
/usr/bin/python3 "$helpers/caller.py" --door "$build/velvet1-door" --launch socket \
    --dir "$work/caller" --out "$work/caller/received" --status "$work/caller/status" --limit 150
/usr/bin/python3 "$helpers/check.py" --received "$work/caller/received" --trace "$work/show.trace" \
    --mode palette --song "$work/song.raw" --min-frames 1 --at 5,15,30,60 \
    --snapshots "$work/pictures" --real-clock || true
