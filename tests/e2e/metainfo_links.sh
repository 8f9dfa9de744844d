#!/bin/bash
# The metainfo's home page and screenshot, named at configure time: present and valid for
# AppStream when given (the screenshot beside the home page unless named itself), absent
# when not. Configures the source tree afresh in a directory of its own; builds nothing.
# Usage: metainfo_links.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
command -v appstreamcli >/dev/null || fail "appstreamcli is not installed"
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
metainfo="$work/config/org.velvet1.velvet1.metainfo.xml"

configure() {
    cmake -S "$source_dir" -B "$work/config" -DBUILD_TESTING=OFF "$@" >"$work/cmake.log" 2>&1 ||
        { cat "$work/cmake.log" >&2; fail "cmake $*"; }
    appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
        { cat "$work/appstream.log" >&2; fail "appstreamcli refused the metainfo for: $*"; }
}
one() { sed -n "s|.*<$1[^>]*>\(.*\)</$1>.*|\1|p" "$metainfo"; }

configure -DVELVET_HOMEPAGE_URL=https://velvet1.example.org/
[ "$(one url)" = https://velvet1.example.org/ ] || fail "home page: '$(one url)'"
[ "$(one image)" = https://velvet1.example.org/velvet1-title.png ] || fail "screenshot: '$(one image)'"

configure -DVELVET_SCREENSHOT_URL=https://pictures.example.org/title.png
[ "$(one image)" = https://pictures.example.org/title.png ] || fail "named screenshot: '$(one image)'"

configure -DVELVET_HOMEPAGE_URL= -DVELVET_SCREENSHOT_URL=
! grep -q '<url\|<screenshot' "$metainfo" || fail "links without an address: $(cat "$metainfo")"
echo "PASS"
