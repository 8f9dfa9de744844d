#!/bin/sh
# Runs clang-tidy with the checks in .clang-tidy over every source file of a configured
# build directory (which writes compile_commands.json); fails on any finding.
# Usage: scripts/tidy.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ -f "$build/compile_commands.json" ] ||
    { echo "tidy: no compile_commands.json in $build: configure it with cmake first" >&2; exit 1; }
command -v run-clang-tidy >/dev/null ||
    { echo "tidy: run-clang-tidy is not installed (scripts/install-deps.sh test)" >&2; exit 1; }
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "$root/(apps|bench|src|tests|tools|web)/" >"$build/tidy.log" 2>&1 ||
    { grep -E 'error:|warning:' "$build/tidy.log" | sort -u >&2; echo "tidy: findings above" >&2; exit 1; }
echo "tidy: no findings"
