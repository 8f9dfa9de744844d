#!/bin/bash
# The whole show, live, in tmux: the closing line stays under the command that started
# the show, the prompt comes under it, exit code 0, the terminal's settings as before and
# its cursor shown. COLORTERM=truecolor comes from the terminal outside tmux, and this
# tmux has no client that takes direct colour, so the show draws in the 256 colours tmux
# would turn truecolor into anyway: the closing line in the nearest of them, (0,175,0) and
# (95,255,95) on (0,0,0). Prints the run's wall and CPU time.
source "$(dirname "$0")/lib/common.bash" "$@"
source "$(dirname "$0")/lib/tmux_terminal.bash"

TT_ENV="COLORTERM=truecolor" tt_start 100 32
tt_type "echo before the show"
cat > "$TT_DIR/show" <<SCRIPT
VELVET1_TERMINAL_REPORT=$TT_DIR/report exec /usr/bin/time -f '%e %U %S' -o $TT_DIR/time $build/velvet1
SCRIPT
tt_type "sh $TT_DIR/show; echo \"rc=\$?\""
tt_wait_for '^rc=[0-9]+$' 300

screen=$(tt_screen)
colours=$(tt_screen_colours)
closing_row=$(grep -n 'Velvet Circuits' <<<"$screen" | head -1 | cut -d: -f1 || true)
[ -n "$closing_row" ] || tt_fail "no closing line"
closing=$(sed -n "${closing_row}p" <<<"$colours")
grep -q 'Velvet Circuits ■ ([0-9]\{3\})[0-9]\{3\}-[0-9]\{4\} ■ Code - Cinder Kite ■ Codename "GRiM PELiCAN"' \
    <<<"$(sed -n "${closing_row}p" <<<"$screen")" || tt_fail "closing line text: $(sed -n "${closing_row}p" <<<"$screen")"
grep -qF $'\e[38;5;34m' <<<"$closing" || tt_fail "closing line not in 256-colour green 34: $closing"
grep -qF $'\e[38;5;83m' <<<"$closing" || tt_fail "closing line has no light green 83"
grep -qF $'\e[48;5;16m' <<<"$closing" || tt_fail "closing line not on black 16"
grep -qF $'\e[38;2;' <<<"$closing" && tt_fail "truecolor sent inside tmux: $closing"
others=$(grep -oE $'\e\\[[34]8;5;[0-9]+m' <<<"$closing" | sort -u | grep -vF -e ';34m' -e ';83m' -e ';16m' || true)
[ -z "$others" ] || tt_fail "closing line has other colours: $others"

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
grep -q '^mode 256$' "$TT_DIR/report" || tt_fail "not in 256-colour mode"
grep -q '^multiplexer yes$' "$TT_DIR/report" || tt_fail "tmux not recognised"
echo "PASS"
