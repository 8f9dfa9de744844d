#!/bin/bash
# velvet1 refuses, with one clear line and a non-zero exit code, before drawing anything:
# a terminal smaller than 80x25, standard output that is no terminal, an unknown forced mode.
source "$(dirname "$0")/lib/common.bash" "$@"
source "$(dirname "$0")/lib/tmux_terminal.bash"

tt_start 79 30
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
