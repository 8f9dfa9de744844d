#!/bin/sh
# Builds everything and runs every test: unit tests and the whole-program checks
# (tmux, Xvfb, sox, ffprobe), all headless, the format check; then the unit tests and
# the recorder's whole-program checks again under AddressSanitizer,
# UndefinedBehaviorSanitizer and libstdc++'s assertions, in a build of their own. Its
# build directory, build/, is the one the README's paths name (scripts/show.sh has its own).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/install-deps.sh" test
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$root/build" -j"$jobs"
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 900)

echo "Unit tests under the sanitizers (build-sanitize):"
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELVET_SANITIZE=ON >/dev/null
cmake --build "$root/build-sanitize" -j"$jobs" --target velvet_tests velvet1-record
cd "$root/build-sanitize"
export UBSAN_OPTIONS=print_stacktrace=1
# SDL's window drivers keep what they load until exit, behind frames the leak checker
# cannot read: the window's tests run without leak checking, every other with it.
window_tests='^(VgaWindow|WindowPresenter|WindowProgram|WindowOnXvfb)\.'
ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs" --timeout 900 \
    -LE 'e2e|build|style' -E "$window_tests"
ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$jobs" --timeout 900 \
    -LE 'e2e|build|style' -R "$window_tests"

# The recorder once end to end on this build: every output format, target and way out.
echo "The recorder's whole-program checks under the sanitizers (build-sanitize):"
ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs" --timeout 900 \
    -L e2e -R '^e2e\.(record_|forced_error_record$)'
