#!/bin/bash
# The whole show, live, in tmux: the closing line stays in its exact colours under the
# command that started the show, the prompt comes under it, exit code 0, the terminal's
# settings as before and its cursor shown. Prints the run's wall and CPU time.
source "$(dirname "$0")/lib/common.bash" "$@"
source "$(dirname "$0")/lib/tmux_terminal.bash"

TT_ENV="COLORTERM=truecolor" tt_start 100 32
tt_type "echo before the show"
cat > "$TT_DIR/show" <<SCRIPT
VELVET1_TERMINAL_REPORT=$TT_DIR/report exec /usr/bin/time -f '%e %U %S' -o $TT_DIR/time $build/velvet1
SCRIPT
tt_type "sh $TT_DIR/show; echo \"rc=\$?\""
tt_wait_for '^rc=' 300

screen=$(tt_screen)
colours=$(tt_screen_colours)
closing_row=$(grep -n 'Velvet Circuits' <<<"$screen" | head -1 | cut -d: -f1 || true)
[ -n "$closing_row" ] || tt_fail "no closing line"
closing=$(sed -n "${closing_row}p" <<<"$colours")
grep -q 'Velvet Circuits ■ ([0-9]\{3\})[0-9]\{3\}-[0-9]\{4\} ■ Code - Cinder Kite ■ Codename "GRiM PELiCAN"' \
    <<<"$(sed -n "${closing_row}p" <<<"$screen")" || tt_fail "closing line text: $(sed -n "${closing_row}p" <<<"$screen")"
grep -qF $'\e[38;2;0;170;0m' <<<"$closing" || tt_fail "closing line not green (0,170,0): $closing"
grep -qF $'\e[38;2;85;255;85m' <<<"$closing" || tt_fail "closing line has no light green (85,255,85)"
grep -qF $'\e[48;2;0;0;0m' <<<"$closing" || tt_fail "closing line not on black"
if grep -qE $'\e\\[38;2;([0-9]+;){2}[0-9]+m' <<<"$closing"; then
    others=$(grep -oE $'\e\\[38;2;[0-9;]+m' <<<"$closing" | sort -u | grep -vF -e '0;170;0m' -e '85;255;85m' -e '0;0;0m' || true)
    [ -z "$others" ] || tt_fail "closing line has other colours: $others"
fi

# Under the command line that started it (and the one-line notice of a machine without
# sound, which comes before the terminal is taken), the prompt's output under it.
command_row=$(grep -nF "sh $TT_DIR/show; echo" <<<"$screen" | head -1 | cut -d: -f1 || true)
[ -n "$command_row" ] || tt_fail "the command line is gone"
between=$(sed -n "$((command_row + 1)),$((closing_row - 1))p" <<<"$screen" | tr -d '\n')
[ -z "$between" ] || grep -qx 'velvet1: no sound device.*the show runs silent' <<<"$between" ||
    tt_fail "the closing line is not right under the command line"
[ "$(sed -n "$((closing_row + 1))p" <<<"$screen" | sed 's/ *$//')" = "rc=0" ] ||
    tt_fail "no rc=0 right under the closing line"
[ "$(sed -n "$((closing_row + 2))p" <<<"$screen" | sed 's/ *$//')" = '$' ] ||
    tt_fail "no prompt under the closing line"
grep -q 'before the show' <<<"$screen" || tt_fail "what was above the show is gone"
tt_expect_sane

read -r wall user sys < "$TT_DIR/time"
echo "live show: wall ${wall} s, user ${user} s, sys ${sys} s," \
    "CPU $(awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", 100 * (u + s) / w }') % of wall"
tr '\n' ' ' < "$TT_DIR/report"; echo
grep -q '^mode truecolor$' "$TT_DIR/report" || tt_fail "not in truecolor mode"
echo "PASS"
