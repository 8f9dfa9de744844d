#!/bin/bash
# The whole show, live, in xterm under Xvfb, as xterm starts it: TERM=xterm and no
# COLORTERM. The palette can be read back, so palette mode is chosen; direct colour is
# found by asking xterm, so the closing line stays on screen in its exact colours
# (0,170,0) and (85,255,85), not in the 256-colour palette's (0,175,0) and (95,255,95);
# and xterm's own palette is as it was before the show.
source "$(dirname "$0")/lib/common.bash" "$@"
for tool in Xvfb xterm xwd convert; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (scripts/install-deps.sh test)"; exit 1; }
done

xvfb_pid=""
xterm_pid=""
on_exit '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null'
on_exit '[ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null'

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# Palette entry 2 as xterm reports it, read from inside the terminal.
cat > "$work/inside" <<SCRIPT
source $e2e_lib/palette_query.bash
palette_entry 2 > $work/palette.before
VELVET1_TERMINAL_REPORT=$work/report $build/velvet1
echo "\$?" > $work/rc.tmp
palette_entry 2 > $work/palette.after
printf '\033[32mGREEN GREEN GREEN\033[0m\n'
mv $work/rc.tmp $work/rc
sleep 600
SCRIPT
env -u COLORTERM TERM=xterm LANG=C.UTF-8 xterm -tn xterm -u8 -fa 'Px IBM VGA8:antialias=false' -fs 12 -geometry 100x30+0+0 -bg black -fg grey -e bash "$work/inside" 2>/dev/null &
xterm_pid=$!

for _ in $(seq 600); do [ -s "$work/rc" ] && break; sleep 0.5; done
[ -s "$work/rc" ] || fail "the show did not end within 300 s"
sleep 1
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
grep -q '^mode palette$' "$work/report" || fail "not in palette mode: $(cat "$work/report")"
grep -q '^direct_color yes probed$' "$work/report" || fail "direct colour not found: $(cat "$work/report")"
[ -s "$work/palette.before" ] || fail "xterm did not report its palette"
cmp -s "$work/palette.before" "$work/palette.after" ||
    fail "palette entry 2 was $(cat -v "$work/palette.before"), is $(cat -v "$work/palette.after")"

xwd -root -silent | convert xwd:- txt:- | awk '{ print $3 }' | sort | uniq -c > "$work/colours"
count() { awk -v c="$1" '$2 == c { n = $1 } END { print n + 0 }' "$work/colours"; }
green=$(count '#00AA00')
light_green=$(count '#55FF55')
own_green=$(count '#00CD00')
approximations=$(( $(count '#00AF00') + $(count '#5FFF5F') ))
echo "pixels: green ${green:-0}, light green ${light_green:-0}, xterm's own green ${own_green:-0}," \
    "256-colour approximations ${approximations}"
[ "${green:-0}" -gt 300 ] || fail "closing line's green (0,170,0) not on screen"
[ "${light_green:-0}" -gt 20 ] || fail "closing line's light green (85,255,85) not on screen"
[ "${own_green:-0}" -gt 50 ] || fail "xterm's own palette green is not back"
[ "$approximations" -eq 0 ] || fail "the closing line came out in 256-colour approximations"
tr '\n' ' ' < "$work/report"; echo
echo "PASS"
