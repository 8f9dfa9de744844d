#!/bin/bash
# velvet1 refuses, with one clear line and a non-zero exit code, before drawing anything:
# a terminal smaller than 80x25, one that cannot move its cursor (TERM=dumb, a terminfo
# entry without cursor addressing), a locale whose character set cannot draw the lines on
# a terminal without a line-drawing set, standard output that is no terminal, an unknown
# forced mode.
source "$(dirname "$0")/lib/common.bash" "$@"
source "$(dirname "$0")/lib/tmux_terminal.bash"

tt_start 79 30
# Terminal types this machine may not have: one that moves only down, one without lines.
mkdir -p "$TT_DIR/terminfo"
printf '%s\n' 'velvet-nocup|moves only down,' '	cud1=^J, cr=\r,' \
    'velvet-nolines|cursor addressing without line drawing,' '	cup=\E[%i%p1%d;%p2%dH, cr=\r,' \
    >"$TT_DIR/terminfo.src"
tic -o "$TT_DIR/terminfo" "$TT_DIR/terminfo.src" || tt_fail "tic failed"
tt_type "$build/velvet1; echo \"rc=\$?\""
tt_wait_for '^rc=' 60
screen=$(tt_screen)
grep -qx 'velvet1: needs a terminal of at least 80x25, this one is 79x30' <<<"$screen" ||
    tt_fail "no size message for 79x30"
grep -qx 'rc=1' <<<"$screen" || tt_fail "size refusal did not exit with 1"
tt_expect_sane

tmux -L "$TT_SOCKET" resize-window -t tt -x 120 -y 24
tt_type "clear; $build/velvet1; echo \"rc=\$?\""
tt_wait_for '^rc=' 60
grep -qx 'velvet1: needs a terminal of at least 80x25, this one is 120x24' <<<"$(tt_screen)" ||
    tt_fail "no size message for 120x24"
tt_expect_sane

tt_type "clear; VELVET1_TERMINAL_MODE=16 $build/velvet1; echo \"rc=\$?\""
tt_wait_for '^rc=' 60
grep -qx 'velvet1: VELVET1_TERMINAL_MODE must be truecolor, palette or 256, not "16"' <<<"$(tt_screen)" ||
    tt_fail "no message for an unknown forced mode"
grep -qx 'rc=1' <<<"$(tt_screen)" || tt_fail "unknown mode did not exit with 1"

for term in dumb velvet-nocup; do
    tt_type "clear; TERMINFO=$TT_DIR/terminfo TERM=$term $build/velvet1; echo \"rc=\$?\""
    tt_wait_for '^rc=' 60
    grep -qx "velvet1: needs a terminal that can move its cursor, and TERM=$term cannot" <<<"$(tt_screen)" ||
        tt_fail "no message for TERM=$term"
    grep -qx 'rc=1' <<<"$(tt_screen)" || tt_fail "TERM=$term did not exit with 1"
    tt_expect_sane
done

tt_type "clear; LC_ALL=C TERMINFO=$TT_DIR/terminfo TERM=velvet-nolines $build/velvet1; echo \"rc=\$?\""
tt_wait_for '^rc=' 60
grep -qx "velvet1: cannot draw lines in ANSI_X3.4-1968 on this terminal; use a UTF-8 locale, e.g. LANG=C.UTF-8" <<<"$(tt_screen)" ||
    tt_fail "no message for an ASCII locale on a terminal without line drawing"
grep -qx 'rc=1' <<<"$(tt_screen)" || tt_fail "the ASCII locale did not exit with 1"

# No terminal at all: stdout to a file, stdin from nothing, no controlling terminal.
set +e
setsid "$build/velvet1" </dev/null >"$TT_DIR/stdout" 2>"$TT_DIR/stderr"
rc=$?
set -e
[ "$rc" -ne 0 ] || tt_fail "no-tty run exited with 0"
[ ! -s "$TT_DIR/stdout" ] || tt_fail "no-tty run wrote to stdout: $(cat -v "$TT_DIR/stdout")"
[ "$(cat "$TT_DIR/stderr")" = "velvet1: needs a terminal to show on, and standard output is not one" ] ||
    tt_fail "no-tty message: $(cat "$TT_DIR/stderr")"
echo "PASS"
