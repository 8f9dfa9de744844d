#!/bin/sh
# Builds velvet1 and runs the show in this terminal. Arguments go to the show.
# A release build without the tests, in build-show/: build/ is the test command's, and one
# directory configured two ways would be rebuilt whole at every switch.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-show"
"$root/scripts/install-deps.sh" show
echo "Building velvet1 in $build ..." >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
# CMake's own progress lines show the build going on.
cmake --build "$build" -j"$(nproc)" --target velvet1
exec "$build/velvet1" "$@"
