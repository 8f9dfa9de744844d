#!/bin/sh
# Installs the Debian packages the build and the tests need, only those missing.
# Usage: scripts/install-deps.sh [build|test]
set -eu
build_pkgs="g++ cmake make pkg-config libadplug-dev libbinio-dev libsdl2-dev libpng-dev \
libfreetype-dev libncurses-dev fonts-pc googletest libgtest-dev libbenchmark-dev"
test_pkgs="tmux xvfb xterm x11-apps xdotool imagemagick sox adplay ffmpeg python3 time procps \
asciinema ansilove nodejs chromium clang-format clang-tidy emscripten dpkg-dev"

want="$build_pkgs"
if [ "${1:-build}" = test ]; then want="$want $test_pkgs"; fi

missing=""
for p in $want; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
# npm fetches the cast checks' players; a nodejs package that carries its own npm has no
# room for Debian's.
if [ "${1:-build}" = test ] && ! command -v npm >/dev/null 2>&1; then missing="$missing npm"; fi
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing Debian packages:$missing" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >&2
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing >&2
