#!/bin/bash
# The core builds with a compiler, CMake and AdPlug alone: configure it where pkg-config
# sees nothing but AdPlug and libbinio, build it, and check that no object names an SDL,
# libpng, terminfo or FreeType symbol. Given the full build's recorder too, check that it
# needs neither a terminal's library nor a sound device's: it writes files.
set -euo pipefail
source_dir=${1:?source dir}
recorder=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pc_dir=$(pkg-config --variable=pcfiledir adplug)
mkdir "$work/pkgconfig"
cp "$pc_dir/adplug.pc" "$pc_dir/libbinio.pc" "$work/pkgconfig/"

PKG_CONFIG_LIBDIR="$work/pkgconfig" PKG_CONFIG_PATH="" \
    cmake -S "$source_dir" -B "$work/build" -DVELVET_FRONTENDS=OFF -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j"$(nproc)" >"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log"; exit 1; }

libraries=$(find "$work/build" -name '*.a')
[ -n "$libraries" ] || { echo "no core library was built"; exit 1; }
for wanted in libvelvet_pc.a libvelvet_show.a libvelvet_music.a libvelvet_trace.a; do
    grep -q "/$wanted\$" <<<"$libraries" || { echo "missing $wanted"; exit 1; }
done
if [ -e "$work/build/velvet1" ] || [ -e "$work/build/velvet_tests" ]; then
    echo "a program or the tests were built without front ends or testing"; exit 1
fi
# Undefined or defined, any mention of a front-end library's symbol is a leak.
leaks=$(nm -A $libraries | grep -E ' (SDL_|png_|setupterm|tigetstr|tigetnum|tputs|FT_)' || true)
if [ -n "$leaks" ]; then
    echo "the core names front-end symbols:"; echo "$leaks" | head -20; exit 1
fi
echo "core alone: $(wc -l <<<"$libraries") libraries, no front-end symbol"
if [ -n "$recorder" ]; then
    needed=$(ldd "$recorder")
    if grep -E 'libtinfo|libncurses|libSDL2' <<<"$needed"; then
        echo "the recorder links a live front end's library"; exit 1
    fi
    echo "the recorder needs no terminal or sound library"
fi
