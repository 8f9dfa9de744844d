#!/bin/sh
# Refuses a .deb whose Depends field leaves out a library its programs load: for every
# shared library a packaged ELF file needs (readelf -d), the Debian package that holds
# it on this system must be named in Depends (dpkg-deb -f). A package made without
# dpkg-shlibdeps installs and then cannot start ("cannot open shared object file").
# Usage: scripts/deb-depends-check.sh PACKAGE.deb
set -eu
deb=${1:?usage: $0 PACKAGE.deb}
for tool in dpkg-deb readelf; do
    command -v "$tool" >/dev/null || { echo "deb-depends-check: $tool is not installed" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
if [ -z "$depends" ]; then
    echo "deb-depends-check: $(basename "$deb") has no Depends field: it would install and not run" >&2
    exit 1
fi
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
# Package names as Depends has them: the name before any version or alternative.
named=$(printf '%s\n' "$depends" | sed 's/[,|]/\n/g' | sed 's/^ *//; s/[ (:].*//')
missing=""
find "$tree" -type f >"$tree.files"
trap 'rm -rf "$tree" "$tree.files"' EXIT
while read -r file; do
    readelf -h "$file" >/dev/null 2>&1 || continue
    for soname in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
        # Every package holding a file of that name (libc6 and libc6-i386 both have libm.so.6).
        owners=$(dpkg -S "*/$soname" 2>/dev/null | sed 's/: .*//; s/, /\n/g' | sed 's/:.*//' | sort -u)
        if [ -z "$owners" ]; then
            missing="$missing $soname(no package holds it here)"
        elif ! printf '%s\n' "$owners" | grep -qxF "$named"; then
            case "$missing" in
                *" $soname("*) ;;
                *) missing="$missing $soname($(printf '%s\n' "$owners" | paste -sd ' '))" ;;
            esac
        fi
    done
done <"$tree.files"
if [ -n "$missing" ]; then
    echo "deb-depends-check: $(basename "$deb")'s Depends leaves out:$missing" >&2
    exit 1
fi
