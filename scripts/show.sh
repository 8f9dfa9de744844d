#!/bin/sh
# Builds velvet1 and runs the show in this terminal. Arguments go to the show.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" show
echo "Building velvet1 in $root/build ..." >&2
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
# CMake's own progress lines show the build going on.
cmake --build "$root/build" -j"$(nproc)" --target velvet1
exec "$root/build/velvet1" "$@"
