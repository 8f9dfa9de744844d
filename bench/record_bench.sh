#!/bin/bash
# The recorder on the whole show: PNG frames plus the song's WAV on one core, an .mp4
# with its sound track, and, for comparison, ffmpeg alone encoding the same PNG frames
# to H.264 with the recorder's own settings. Prints wall time and the multiple of real
# time (show length / wall time).
# Usage: bench/record_bench.sh BUILD_DIR [SCRATCH_DIR]
source "$(dirname "$0")/../tests/e2e/lib/common.bash" "$@"
record="$build/velvet1-record"
scratch=$(mktemp -d "${2:-$work}/record-bench.XXXXXX")
on_exit 'rm -rf "$scratch"'

now() { date +%s.%N; }
report() {  # label start end show_seconds
    awk -v l="$1" -v s="$2" -v e="$3" -v d="$4" \
        'BEGIN { printf "%-44s %7.2f s wall  %6.1fx real time\n", l, e - s, d / (e - s) }'
}

# The first run also tells the show's length: its frames at 70 a second.
one_core="taskset -c 0"
command -v taskset >/dev/null || one_core=""
start=$(now)
$one_core "$record" --frames "$scratch/frames" --audio "$scratch/song.wav"
end=$(now)
frames=$(ls "$scratch/frames" | wc -l)
show_s=$(awk -v n="$frames" 'BEGIN { print n / 70 }')
echo "show: $frames frames at 70 fps = $show_s s; frames on disk: $(du -sh "$scratch/frames" | cut -f1)"
report "PNG frames + WAV (one core)" "$start" "$end" "$show_s"

start=$(now)
"$record" --video "$scratch/show.mp4"
end=$(now)
report ".mp4 with sound ($(nproc) cores)" "$start" "$end" "$show_s"

start=$(now)
"$record" --video "$scratch/show-silent.gif" --fps 50 >/dev/null
end=$(now)
report ".gif at 50 fps ($(nproc) cores)" "$start" "$end" "$show_s"

start=$(now)
ffmpeg -hide_banner -nostdin -loglevel error -framerate 70 -i "$scratch/frames/frame_%06d.png" \
    -vf setsar=20/27 -c:v libx264 -preset veryfast -tune animation -crf 18 -pix_fmt yuv420p \
    -movflags +faststart -y "$scratch/ffmpeg-only.mp4"
end=$(now)
report "ffmpeg alone: same PNG frames to H.264" "$start" "$end" "$show_s"
