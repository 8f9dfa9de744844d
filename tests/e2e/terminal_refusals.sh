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
# Runs COMMAND in the terminal and expects exactly MESSAGE on screen, exit code 1 and the
# terminal as it was.
refusals=0
expect_refusal() {
    local command=$1 message=$2 screen
    refusals=$((refusals + 1))
    # Each run ends with a mark of its own: the last run's rc line stays on screen until
    # this one's clear has run, and the typed command may wrap into a line of its own.
    tt_type "clear; $command; echo \"rc=\$?\"; echo \"refusal-$refusals-\"done"
    tt_wait_for "^refusal-$refusals-done\$" 60
    screen=$(tt_screen)
    grep -qxF "$message" <<<"$screen" || tt_fail "no refusal line \"$message\" for: $command"
    grep -qx 'rc=1' <<<"$screen" || tt_fail "refusal did not exit with 1: $command"
    tt_expect_sane
}

expect_refusal "$build/velvet1" 'velvet1: needs a terminal of at least 80x25, this one is 79x30'

tmux -L "$TT_SOCKET" resize-window -t tt -x 120 -y 24
expect_refusal "$build/velvet1" 'velvet1: needs a terminal of at least 80x25, this one is 120x24'

expect_refusal "VELVET1_TERMINAL_MODE=88 $build/velvet1" \
    'velvet1: VELVET1_TERMINAL_MODE must be truecolor, palette, 256, 16 or 8, not "88"'

for term in dumb velvet-nocup; do
    expect_refusal "TERMINFO=$TT_DIR/terminfo TERM=$term $build/velvet1" \
        "velvet1: needs a terminal that can move its cursor, and TERM=$term cannot"
done

expect_refusal "LC_ALL=C TERMINFO=$TT_DIR/terminfo TERM=velvet-nolines $build/velvet1" \
    'velvet1: cannot draw lines in ANSI_X3.4-1968 on this terminal; use a UTF-8 locale, e.g. LANG=C.UTF-8'

# No terminal at all: stdout to a file, stdin from nothing, no controlling terminal.
run_status setsid "$build/velvet1" </dev/null >"$TT_DIR/stdout" 2>"$TT_DIR/stderr"
[ "$code" -ne 0 ] || tt_fail "no-tty run exited with 0"
[ ! -s "$TT_DIR/stdout" ] || tt_fail "no-tty run wrote to stdout: $(cat -v "$TT_DIR/stdout")"
[ "$(cat "$TT_DIR/stderr")" = "velvet1: needs a terminal to show on, and standard output is not one" ] ||
    tt_fail "no-tty message: $(cat "$TT_DIR/stderr")"
echo "PASS"
