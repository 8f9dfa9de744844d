#!/bin/sh
# Builds velvet1 and runs the show in this terminal. Arguments go to the show.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" build
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target velvet1 >/dev/null
exec "$root/build/velvet1" "$@"
