# The shared start of every whole-program check. Source it first thing:
#   source "$(dirname "$0")/lib/common.bash" "$@"
# It sets strict mode, $build (the build directory given as the first argument, made
# absolute), $e2e_lib (this folder, for what a script run elsewhere sources), $work (a private directory, removed on exit), fail MESSAGE,
# on_exit COMMAND to add a clean-up step that runs before $work goes, and run_status /
# run_stderr for a command that is expected to fail.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
e2e_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)

e2e_exit_steps=()
on_exit() { e2e_exit_steps+=("$1"); }
e2e_run_exit_steps() {
    local step
    for ((i = ${#e2e_exit_steps[@]} - 1; i >= 0; i--)); do
        step=${e2e_exit_steps[i]}
        eval "$step" || true
    done
    cd / && rm -rf "$work"
}
trap e2e_run_exit_steps EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs COMMAND... without ending the check when it fails (strict mode holds for the rest):
# its exit status is left in $code. Redirections go after it: run_status cmd 2>"$work/err"
run_status() {
    code=0
    "$@" || code=$?
}
# The same, with what COMMAND... wrote to standard error in $err (its standard output
# dropped); the error stream stays a pipe, which no file size limit reaches.
run_stderr() {
    code=0
    err=$("$@" 2>&1 >/dev/null) || code=$?
}
