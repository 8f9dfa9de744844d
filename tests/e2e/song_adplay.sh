#!/bin/bash
# The song module is a valid HSC-Tracker module for another player: AdPlug's adplay
# takes it by its .hsc name, plays one pass of 13 patterns (64 rows at 2 ticks a row,
# 18.2 ticks a second) and finds sound in it.
# Usage: song_adplay.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
module="$build/generated/velvet_song.hsc"

[ "$(stat -c %s "$module")" = 11955 ] || fail "module is not 11955 bytes"
adplay -q -O disk -d "$work/adplay.wav" -e nuked --stereo --16bit -f 49716 -o "$module" ||
    fail "adplay refused the module"
length=$(sox "$work/adplay.wav" -n stat 2>&1 | awk '/^Length/ { print $3 }')
awk -v l="$length" 'BEGIN { want = 13 * 64 * 2 / 18.2; exit !(l > want - 0.5 && l < want + 0.5) }' ||
    fail "one pass lasts $length s under adplay"
rms=$(sox "$work/adplay.wav" -n stat 2>&1 | awk '/^RMS     amplitude/ { print $3 }')
awk -v r="$rms" 'BEGIN { exit !(r > 0.02) }' || fail "adplay's rendering is nearly silent (RMS $rms)"
echo "song_adplay: one pass $length s, RMS $rms: ok"
