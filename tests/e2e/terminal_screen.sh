#!/bin/bash
# The whole show, live, inside GNU screen (TERM=screen: 8 colours) inside a tmux window
# wider than the show. screen answers the cursor position and the device attributes but
# writes the text of every control string (DCS) it is sent straight to its own terminal,
# wherever that terminal's cursor is, and loses track of its cursor by as much: a question
# of that kind left "$qm+q524742+q5463" right of column 80 on the closing line's row.
# The show's output, recorded on its way to screen (script), holds no control string;
# after the show nothing stands right of column 80 from the closing line down, no
# question's text anywhere, the closing line under the command, rc 0, the report saying
# mode 8 (backgrounds of the first 8) and a multiplexer.
source "$(dirname "$0")/lib/common.bash" "$@"
source "$(dirname "$0")/lib/tmux_terminal.bash"
command -v screen >/dev/null || { echo "screen not installed (scripts/install-deps.sh test): skipped"; exit 0; }

# screen's sockets in a directory of this check's own, not the system's.
screen_dir="$work/screens"
mkdir -m 700 "$screen_dir"
session="velvet1-e2e-$$"
on_exit "SCREENDIR=$screen_dir screen -S $session -X quit >/dev/null 2>&1"

TT_ENV="SCREENDIR=$screen_dir SHELL=/bin/bash" tt_start 100 32
tt_type "screen -q -T screen -c /dev/null -S $session"
# screen's own shell: a prompt of ours, to know it is there.
tt_type "PS1='screen\$ '; PROMPT_COMMAND=; clear"
tt_wait_for '^screen\$ *$' 20 "screen did not start"
tt_type "echo \"inside \$TERM\""
tt_wait_for '^inside screen *$' 20 "TERM inside screen is not screen"
tt_type "VELVET1_TERMINAL_REPORT=$TT_DIR/report script -qec $build/velvet1 $TT_DIR/sent; echo \"rc=\$?\""
tt_wait_for '^rc=[0-9]+ *$' 300

shown=$(tt_screen)
closing_row=$(grep -n 'Velvet Circuits' <<<"$shown" | head -1 | cut -d: -f1 || true)
[ -n "$closing_row" ] || tt_fail "no closing line"
grep -qx 'rc=0 *' <<<"$(sed -n "$((closing_row + 1))p" <<<"$shown")" || tt_fail "no rc=0 under the closing line"
# From the closing line's row down, columns 81 to 100 blank (above it are the commands).
stray=$(tail -n "+$closing_row" <<<"$shown" |
    python3 -c 'import sys; print("".join(line.rstrip("\n")[80:] for line in sys.stdin).strip())')
[ -z "$stray" ] || tt_fail "stray cells right of column 80: $stray"
tail -n "+$closing_row" <<<"$shown" | grep -qF -e '$q' -e '+q' && tt_fail "a question's text is on screen"
grep -qaF $'\eP' "$TT_DIR/sent" && tt_fail "a control string was sent to screen: $(grep -aoE $'\eP[^\e]*' "$TT_DIR/sent" | head -3 | cat -v)"
grep -q '^mode 8$' "$TT_DIR/report" || tt_fail "not in 8-colour mode: $(grep '^mode' "$TT_DIR/report")"
grep -q '^multiplexer yes$' "$TT_DIR/report" || tt_fail "screen not recognised"
echo "inside screen: $(grep -E '^(mode|probe_ms|startup_us|multiplexer) ' "$TT_DIR/report" | tr '\n' ' ')"
echo "PASS"
