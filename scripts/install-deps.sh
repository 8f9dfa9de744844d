#!/bin/sh
# Installs the Debian packages the build and the tests need, only those missing.
# Usage: scripts/install-deps.sh [show|package|build|test]
#   show     what building and running the programs needs
#   package  that, and what making the Debian package needs (scripts/package.sh)
#   build    that of show, and the unit tests' and benchmarks' libraries (the default)
#   test     that of build, and the tools the whole-program checks drive
set -eu
show_pkgs="g++ cmake make pkg-config libadplug-dev libbinio-dev libsdl2-dev libpng-dev libgif-dev \
libfreetype-dev libncurses-dev fonts-pc libtelnet-dev libsndfile1-dev"
# dpkg-shlibdeps (dpkg-dev) writes the package's Depends; CPack runs file to find what it
# must look at.
package_pkgs="$show_pkgs dpkg-dev file"
build_pkgs="$show_pkgs googletest libgtest-dev libbenchmark-dev"
# xvfb-run needs xauth, which xvfb only recommends.
test_pkgs="tmux screen xvfb xauth xterm stterm alacritty mlterm eterm xfonts-utils x11-apps xdotool \
imagemagick sox adplay ffmpeg python3 python3-pil time procps dbus-x11 man-db \
desktop-file-utils appstream dpkg-dev file lintian asciinema ansilove nodejs chromium \
clang-format clang-tidy emscripten gpgv debian-keyring python3-pyte systemd socat bc"

case "${1:-build}" in
    show) want="$show_pkgs" ;;
    package) want="$package_pkgs" ;;
    build) want="$build_pkgs" ;;
    test) want="$build_pkgs $test_pkgs" ;;
    *) echo "usage: $0 [show|package|build|test]" >&2; exit 2 ;;
esac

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

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null; then
    sudo="sudo"
else
    echo "Needs these Debian packages:$missing" >&2
    echo "Run this as root, or install sudo, to have them installed." >&2
    exit 1
fi
echo "Installing Debian packages:$missing" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >&2
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing >&2
