#!/bin/bash
# `cpack -G DEB` makes velvet1_VERSION_ARCH.deb: Debian's own tools accept it (lintian
# with no error or warning), its library dependencies are found, ffmpeg is recommended,
# and the programs it carries run. Without dpkg-shlibdeps cpack makes no package, and
# scripts/deb-depends-check.sh (which scripts/package.sh runs) refuses one whose Depends
# leaves a library out.
# Usage: debian_package.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
root=$(cd "$(dirname "$0")/../.." && pwd)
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
"$root/scripts/deb-depends-check.sh" "$deb" || fail "deb-depends-check refused the package"

# The same package with a Depends field that leaves libadplug out, and with none: both
# install and fail to start, and the check refuses each, naming what is missing.
dpkg-deb -R "$deb" "$work/unpacked"
for depends in "$(field Depends | sed 's/libadplug[^,]*, //')" ""; do
    if [ -n "$depends" ]; then
        sed -i "s/^Depends: .*/Depends: $depends/" "$work/unpacked/DEBIAN/control"
        says="leaves out: libadplug-"
    else
        sed -i '/^Depends: /d' "$work/unpacked/DEBIAN/control"
        says="has no Depends field"
    fi
    dpkg-deb --root-owner-group -b "$work/unpacked" "$work/short.deb" >/dev/null
    run_stderr "$root/scripts/deb-depends-check.sh" "$work/short.deb"
    [ "$code" = 1 ] && grep -q "$says" <<<"$err" ||
        fail "deb-depends-check took a package with Depends '$depends' ($code): $err"
done

# cpack where dpkg-shlibdeps, or file, is not to be found (every other program is): it
# fails, saying which package to install, and makes no package. CPack's own behaviour
# without dpkg-shlibdeps, a package with no Depends at all, is what it must not fall
# back to.
for tool_package in dpkg-shlibdeps:dpkg-dev file:file; do
    tool=${tool_package%%:*} package=${tool_package#*:}
    rm -rf "$work/bin" "$work/bare"
    mkdir "$work/bin"
    for program in /usr/bin/* /bin/*; do
        [ "$(basename "$program")" = "$tool" ] || ln -sf "$program" "$work/bin/"
    done
    run_stderr env PATH="$work/bin" sh -c "cd '$build' && cpack -G DEB -B '$work/bare' \
        -D CMAKE_FIND_USE_CMAKE_SYSTEM_PATH=FALSE"
    [ "$code" != 0 ] || fail "cpack made a package without $tool"
    grep -q "$tool is not installed" <<<"$err" && grep -q "install $package" <<<"$err" ||
        fail "cpack without $tool said: $err"
    [ -z "$(find "$work/bare" -name '*.deb' 2>/dev/null)" ] || fail "a package was left without $tool"
done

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
