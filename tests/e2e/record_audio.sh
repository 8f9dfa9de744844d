#!/bin/bash
# velvet1-record --audio end to end: the song as the show plays it, measured with sox.
# Its length must be the show's span from MusicStart to MusicStop, worked out from the
# trace's waits, pauses and time slices; it must never fall silent before the fade, must
# fall in level over the fade, and must stay below full scale.
# Usage: record_audio.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
record="$build/velvet1-record"
rate=48000

"$record" --trace "$work/show.trace" --audio "$work/song.wav" || fail "recorder exit code $?"
[ "$(tail -n 1 "$work/show.trace")" = "exit 0" ] || fail "show did not end with exit 0"

# The virtual clock, replayed from the trace: each wait or pause is laid on the schedule
# (starting where the last one was due to end, or now if later); each time slice on a
# plain PC lasts until the next BIOS tick.
read -r start_us stop_us want_frames < <(awk -v rate=$rate '
    function max(a, b) { return a > b ? a : b }
    $1 == "wait" || $1 == "pause" { deadline = max(deadline, t) + $2 * 1000; t = deadline }
    $1 == "slice" { k = int(t * 1193182 / 65536000000); t = int(((k + 1) * 65536000000 + 1193181) / 1193182) }
    $1 == "music" && $2 == "start" { start = t }
    $1 == "music" && $2 == "stop" { stop = t }
    END { printf "%d %d %d\n", start, stop, int(stop * rate / 1000000) - int(start * rate / 1000000) }
' "$work/show.trace")
[ "$stop_us" -gt "$start_us" ] || fail "trace has no music start/stop span"

stat() { sox "$work/song.wav" -n "$@" stat 2>&1; }
frames=$(stat | awk '/^Samples read/ { print $3 }')
[ "$frames" = "$want_frames" ] || fail "WAV has $frames frames, the show's music span is $want_frames"
[ "$(soxi -r "$work/song.wav")" = "$rate" ] || fail "WAV rate is not $rate"

peak=$(stat | awk '/^Maximum amplitude/ { max = $3 } /^Minimum amplitude/ { min = -$3 } END { print (max > min ? max : min) }')
awk -v p="$peak" 'BEGIN { exit !(p < 0.99) }' || fail "peak $peak reaches full scale"

rms() { stat trim "$1" "$2" | awk '/^RMS     amplitude/ { print $3 }'; }
seconds=$(awk -v f="$frames" -v r=$rate 'BEGIN { print int(f / r) }')
# The fade starts with MusicFadeOut, about three seconds before the end.
fade_start=$((seconds - 3))
for ((s = 0; s < fade_start; s++)); do
    level=$(rms "$s" 1)
    awk -v l="$level" 'BEGIN { exit !(l > 0.01) }' || fail "silent (RMS $level) in second $s"
done
before=$(rms $((fade_start - 2)) 2)
last=$(rms $((seconds - 1)) 1)
awk -v b="$before" -v l="$last" 'BEGIN { exit !(l < b / 3) }' ||
    fail "level does not fall over the fade: RMS $before before, $last in the last second"

# An unwritable WAV: a clear message, exit code 1, nothing left under the name.
run_status "$record" --audio "$work/no/such/dir/song.wav" 2>"$work/err"
[ "$code" = 1 ] || fail "unwritable WAV gave exit code $code, not 1"
grep -q "cannot write" "$work/err" || fail "no message for the unwritable WAV"
mkdir "$work/taken.wav"
run_status "$record" --audio "$work/taken.wav" 2>"$work/err"
[ "$code" = 1 ] || fail "WAV name taken by a directory gave exit code $code, not 1"
[ -z "$(ls "$work" | grep partial || true)" ] || fail "a partial file was left behind"

echo "record_audio: $frames frames (${start_us}us..${stop_us}us), peak $peak, RMS before the fade $before, last second $last: ok"
