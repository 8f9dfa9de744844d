#!/bin/bash
# --help and --version of the four programs with no terminal and no display: exit 0, the
# text on stdout. Only as the sole parameter: any other command line reaches the show as
# before (the live programs refuse the missing terminal or display, the recorder records),
# and a last /# still prints the music player's line.
# Usage: program_info.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

# Runs a program detached from any terminal and display: sets rc, out and err.
run() {
    run_status env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR SDL_AUDIODRIVER=dummy \
        setsid "$@" </dev/null >"$work/out" 2>"$work/err"
    rc=$code
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}
# PROGRAM --version into a file at its size limit, SIGXFSZ ignored so the write fails.
version_into_full_file() (
    trap '' XFSZ
    ulimit -f 0
    exec "$1" --version >"$work/full"
)

for program in velvet1 velvet1-vga velvet1-record velvet1-door; do
    run "$build/$program" --help
    [ "$rc" = 0 ] || fail "$program --help exited with $rc: $err"
    [ -z "$err" ] || fail "$program --help wrote to stderr: $err"
    grep -q "^Usage: $program " <<<"$out" || fail "$program --help: no usage line: $out"
    grep -q -- '--version' <<<"$out" || fail "$program --help does not mention --version"

    run "$build/$program" --version
    [ "$rc" = 0 ] || fail "$program --version exited with $rc: $err"
    [ -z "$err" ] || fail "$program --version wrote to stderr: $err"
    [ "$(head -n 1 <<<"$out")" = "$program $version" ] || fail "$program --version: $out"

    # Standard output that takes nothing (a file at its size limit, SIGXFSZ ignored so
    # the write fails instead): a failure, said on stderr.
    run_stderr version_into_full_file "$build/$program"
    rc=$code
    echo "$err" >"$work/err"
    [ "$rc" = 1 ] || fail "$program --version into a full file exited with $rc"
    grep -q "cannot write" "$work/err" || fail "$program: no message for the full file"
done
for program in velvet1 velvet1-vga; do
    run "$build/$program" --help
    grep -q 'ignores its parameters' <<<"$out" || fail "$program --help does not say parameters are ignored"
done

# Any other command line is the show's: refused for want of a terminal or display exactly
# as with no parameters at all.
run "$build/velvet1"
no_terminal=$err
[ "$rc" = 1 ] && [ -n "$no_terminal" ] || fail "velvet1 without a terminal: rc $rc, '$err'"
for args in "/#" "--help /#" "--version x" "x --help" "--help --version" "-h" "--bogus" "-V"; do
    # shellcheck disable=SC2086
    run "$build/velvet1" $args
    [ "$rc" = 1 ] && [ "$err" = "$no_terminal" ] && [ -z "$out" ] ||
        fail "velvet1 $args: rc $rc, stdout '$out', stderr '$err'"
done
run "$build/velvet1-vga"
no_display=$err
[ "$rc" = 1 ] && grep -q 'no display' <<<"$no_display" || fail "velvet1-vga without a display: rc $rc, '$err'"
for args in "/#" "--help /#" "--version x" "--bogus"; do
    # shellcheck disable=SC2086
    run "$build/velvet1-vga" $args
    [ "$rc" = 1 ] && [ "$err" = "$no_display" ] && [ -z "$out" ] ||
        fail "velvet1-vga $args: rc $rc, stdout '$out', stderr '$err'"
done

# The recorder: --version among other options is said to stand alone, a usage error is
# the one wrong thing and where the help is (not the whole usage), and parameters after
# -- reach the show; the show ignores all but a last /#.
for args in "--trace $work/t --version" "--version --trace $work/t"; do
    # shellcheck disable=SC2086
    run "$build/velvet1-record" $args
    [ "$rc" = 2 ] && [ "$err" = "velvet1-record: --version must stand alone
Try 'velvet1-record --help' for more information." ] || fail "record $args: rc $rc, '$err'"
done
run "$build/velvet1-record" --trace "$work/t" --fps 0
[ "$rc" = 2 ] && [ "$err" = "velvet1-record: --fps: N must be a whole number from 1 to 240
Try 'velvet1-record --help' for more information." ] || fail "record --fps 0: rc $rc, '$err'"
[ ! -e "$work/t" ] || fail "a refused command line left a trace"
"$build/velvet1-record" --trace "$work/plain.trace"
for args in "--help" "--version" "x /# y"; do
    # shellcheck disable=SC2086
    "$build/velvet1-record" --trace "$work/args.trace" -- $args
    cmp -s "$work/plain.trace" "$work/args.trace" || fail "show parameters '$args' changed the show"
done
"$build/velvet1-record" --trace "$work/ident.trace" -- --help /#
cmp -s "$work/plain.trace" "$work/ident.trace" && fail "a last /# after --help changed nothing"
"$build/velvet1-record" --trace "$work/ident_alone.trace" -- /#
cmp -s "$work/ident.trace" "$work/ident_alone.trace" || fail "--help before /# changed the show"

# In a terminal the same command lines run the show: /# prints the player's line first.
source "$(dirname "$0")/lib/tmux_terminal.bash"
tt_start 90 30
run=0
for args in "--help /#" "--version x" "x --help"; do
    # Each run ends with a mark of its own: the last run's rc line stays until this clear.
    run=$((run + 1))
    tt_type "clear; VELVET1_TEST_FAIL_AT='music start' $build/velvet1 $args; echo \"rc=\$?\"; echo \"run-$run-\"done"
    tt_wait_for "^run-$run-done\$" 30
    screen=$(tt_screen)
    grep -qx 'rc=201' <<<"$screen" || tt_fail "velvet1 $args did not run the show to its forced error"
    grep -q 'A Run-time error has occurred' <<<"$screen" || tt_fail "velvet1 $args: no error report"
    if [ "${args: -2}" = "/#" ]; then
        grep -q '^- TICKPLAY' <<<"$screen" || tt_fail "velvet1 $args: no identification line"
    else
        grep -q 'TICKPLAY' <<<"$screen" && tt_fail "velvet1 $args: identification line without /#"
    fi
    grep -q '^Usage:' <<<"$screen" && tt_fail "velvet1 $args printed its help"
done
echo "PASS"
