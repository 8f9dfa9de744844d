#!/bin/sh
# Makes the Debian package: installs what the package build needs (scripts/install-deps.sh
# package: the build's libraries, dpkg-dev for dpkg-shlibdeps, file for CPack), builds a
# release without the tests in build-deb/, runs cpack, and refuses the result, removing
# it, if its Depends leaves out a library its programs need.
# Usage: scripts/package.sh     (prints the .deb's path last; CMAKE_BUILD_PARALLEL_LEVEL
#   sets the build's jobs, as many as processors by default)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-deb"
"$root/scripts/install-deps.sh" package
echo "Building the package's programs in $build ..." >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/velvet1_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB) >&2
if ! "$root/scripts/deb-depends-check.sh" "$deb"; then
    rm -f "$deb"
    echo "package.sh: no package made" >&2
    exit 1
fi
echo "$deb"
