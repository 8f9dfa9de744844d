#!/bin/bash
# `cpack -G DEB` makes velvet1_VERSION_ARCH.deb: Debian's own tools accept it (lintian
# with no error or warning), its library dependencies are found, ffmpeg is recommended,
# and the programs it carries run.
# Usage: debian_package.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
command -v lintian >/dev/null || fail "lintian is not installed"

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$work/out/velvet1_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velvet1 ] && [ "$(field Version)" = "$version" ] || fail "package name or version"
for library in libadplug libsdl2-2.0-0 libpng16-16 libtinfo6 libc6; do
    grep -q "$library" <<<"$(field Depends)" || fail "Depends lacks $library: $(field Depends)"
done
[ "$(field Recommends)" = ffmpeg ] || fail "Recommends: $(field Recommends)"

lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log" >&2; fail "lintian found errors or warnings"; }

dpkg-deb -x "$deb" "$work/root"
for program in velvet1 velvet1-vga velvet1-record; do
    [ "$("$work/root/usr/bin/$program" --version | head -n 1)" = "$program $version" ] ||
        fail "packaged $program --version"
done
"$work/root/usr/bin/velvet1-record" --trace "$work/show.trace"
[ "$(tail -n 1 "$work/show.trace")" = "exit 0" ] || fail "packaged recorder's trace"
[ -f "$work/root/usr/share/doc/velvet1/copyright" ] || fail "no copyright file"
# Every unit starts a program the package carries, where it carries it.
mapfile -t units < <(find "$work/root" -path '*/systemd/system/*.service' | sort)
grep -q 'velvet1-telnet@.service$' <<<"${units[*]:-}" || fail "no telnet service unit"
for unit in "${units[@]}"; do
    grep -q '^ExecStart=' "$unit" || fail "$(basename "$unit") has no ExecStart="
    while read -r program; do
        [ -x "$work/root$program" ] || fail "$(basename "$unit") starts $program, which the package does not install"
        echo "$(basename "$unit"): ExecStart=$program, in the package"
    done < <(sed -n 's/^ExecStart=[-@:+!]*\([^ ]*\).*/\1/p' "$unit")
done
echo "PASS"
