#!/bin/bash
# A run-time error in the middle of a recorded show, through the programs' test hook: the
# framed report on stdout byte for byte, the error's exit code, no shutdown steps in the
# trace, and the song cut off at the moment of the error.
# Usage: forced_error_record.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
record="$build/velvet1-record"
fail_at_ms=20000

run_status env VELVET1_TEST_FAIL_AT=$fail_at_ms "$record" --trace "$work/show.trace" \
    --audio "$work/song.wav" >"$work/stdout"
[ "$code" = 201 ] || fail "exit code $code, not 201"
printf '\r\n%s\r\n%s\r\n%s\r\n%s\r\n' \
    '*********** A Run-time error has occurred! *************' \
    'Error Code    : 201 (Range check error)' \
    'Address       : 0006:00F0' \
    '********* Please report this to the authors! ***********' >"$work/want"
cmp -s "$work/want" "$work/stdout" || fail "report differs: $(od -c "$work/stdout" | head -n 5)"

[ "$(tail -n 1 "$work/show.trace")" = "exit 201" ] || fail "trace does not end with exit 201"
grep -qx 'break install' "$work/show.trace" || fail "break keys were never switched off"
grep -qx 'music start' "$work/show.trace" || fail "the song never started"
for step in 'music stop' 'music free' 'cursor 1' 'break restore' 'slice'; do
    grep -qx "$step" "$work/show.trace" && fail "'$step' ran after the run-time error"
done

# The song plays from MusicStart (after the first fade's pauses) to the error, no further.
start_ms=$(awk '$1 == "wait" || $1 == "pause" { t += $2 } $1 == "music" && $2 == "start" { print t; exit }' \
    "$work/show.trace")
length_ms=$(soxi -D "$work/song.wav" | awk '{ printf "%d", $1 * 1000 + 0.5 }')
[ "$length_ms" = $((fail_at_ms - start_ms)) ] ||
    fail "song lasts $length_ms ms, the error came $((fail_at_ms - start_ms)) ms after it started"
echo "forced_error_record: ok"
