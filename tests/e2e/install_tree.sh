#!/bin/bash
# `cmake --install` into a temporary prefix: the programs, manual pages, song module,
# desktop entry with its icon, metainfo and licences land where they belong; the entry and
# the metainfo pass their validators; the installed programs run from any directory; and
# the window the installed velvet1-vga opens has the class its desktop entry names.
# Usage: install_tree.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
root=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for tool in desktop-file-validate appstreamcli man Xvfb xdotool identify; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install"; }

doc="$prefix/share/doc/velvet1"
icon="$prefix/share/icons/hicolor/128x128/apps/velvet1-vga.png"
desktop="$prefix/share/applications/velvet1-vga.desktop"
metainfo="$prefix/share/metainfo/org.velvet1.velvet1.metainfo.xml"
expected="bin/velvet1 bin/velvet1-vga bin/velvet1-record bin/velvet1-door
share/man/man6/velvet1.6.gz share/man/man6/velvet1-vga.6.gz share/man/man6/velvet1-record.6.gz
share/man/man6/velvet1-door.6.gz
lib/systemd/system/velvet1-telnet.socket lib/systemd/system/velvet1-telnet@.service
share/velvet1/velvet_song.hsc
share/applications/velvet1-vga.desktop share/icons/hicolor/128x128/apps/velvet1-vga.png
share/metainfo/org.velvet1.velvet1.metainfo.xml
share/doc/velvet1/README.md share/doc/velvet1/LICENSE share/doc/velvet1/THIRD-PARTY.md
share/doc/velvet1/copyright share/doc/velvet1/changelog.gz
share/doc/velvet1/docs/velvet1-title.png share/doc/velvet1/docs/velvet1-board.gif
share/doc/velvet1/LICENSES/CC-BY-SA-4.0.txt"
# shellcheck disable=SC2086
printf '%s\n' $expected | sort >"$work/expected"
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/landed"
diff -u "$work/expected" "$work/landed" >&2 || fail "installed files differ from the expected list"
for program in velvet1 velvet1-vga velvet1-record velvet1-door; do
    [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
done

# The module is the one the build made; the licences say what they must.
cmp -s "$build/generated/velvet_song.hsc" "$prefix/share/velvet1/velvet_song.hsc" || fail "song module differs"
grep -q '^MIT License' "$doc/LICENSE" || fail "LICENSE is not the MIT licence"
grep -q 'Attribution-ShareAlike 4.0 International' "$doc/LICENSES/CC-BY-SA-4.0.txt" || fail "no CC-BY-SA-4.0 text"
grep -q 'VileR' "$doc/THIRD-PARTY.md" && grep -q 'CC-BY-SA-4.0' "$doc/THIRD-PARTY.md" ||
    fail "THIRD-PARTY.md lacks the font's attribution"
for part in AdPlug libbinio SDL2 libpng libtinfo; do
    grep -q "$part" "$doc/THIRD-PARTY.md" || fail "THIRD-PARTY.md does not list $part"
done
[ "$(zcat "$doc/changelog.gz" | head -n 1 | cut -d' ' -f2)" = "($version)" ] || fail "changelog is not at $version"
# The installed README: every picture it shows is installed beside it, and it says what
# its build/ paths are once installed.
# Pictures only: the web section's script line has a src= of its own.
pictures=$(grep -o '<img src="[^"]*"' "$doc/README.md" | sed 's/^<img src="//; s/"$//')
[ -n "$pictures" ] || fail "the installed README shows no picture"
for picture in $pictures; do
    [ -s "$doc/$picture" ] || fail "the installed README shows $picture, which is not installed"
done
grep -q 'This copy is installed with the programs' "$doc/README.md" ||
    fail "the installed README does not say where its build/ paths are"

# Manual pages: section 6, formatted without a warning, the installed ones with this
# version in their footers, the source tree's (as the README has them read before
# install) with no build marker left.
formatted() {
    MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$1" 2>"$work/man.err"
    [ ! -s "$work/man.err" ] || fail "$1 formats with warnings: $(cat "$work/man.err")"
}
source_pages=$(cd "$root/docs/man" && ls -- *.6.in)
for page in velvet1 velvet1-vga velvet1-record velvet1-door; do
    zcat "$prefix/share/man/man6/$page.6.gz" | grep -q "^\.TH ${page^^} 6 " ||
        fail "$page.6 has no .TH line for section 6"
    text=$(formatted "$prefix/share/man/man6/$page.6.gz")
    grep -q 'EXIT STATUS' <<<"$text" || fail "$page.6 has no EXIT STATUS section"
    footer=$(grep -v '^$' <<<"$text" | tail -n 1)
    [[ "$footer" =~ ^"velvet1 $version "+[0-9-]+" "+"${page^^}(6)"$ ]] ||
        fail "$page.6's footer: $footer"
    footer=$(formatted "$root/docs/man/$page.6.in" | grep -v '^$' | tail -n 1)
    [[ "$footer" =~ ^"velvet1 (source tree) " ]] || fail "$page.6.in read before install: $footer"
    grep -qF -- "$page.6.in" <<<"$source_pages" || fail "no docs/man/$page.6.in"
    # The README's sentence on reading them before install names every one.
    tr '\n' ' ' <"$root/README.md" | grep -o 'read before anything is installed:[^;]*' |
        grep -qE -- "[\`/]$page\.6\.in\`" || fail "the README's pre-install list lacks $page.6.in"
done
[ "$(wc -l <<<"$source_pages")" = 4 ] || fail "pages in docs/man: $source_pages"
# The stopping section names every signal that ends the show in order, as the README does.
stopping=$(formatted "$prefix/share/man/man6/velvet1.6.gz" | sed -n '/^STOPPING THE SHOW/,/^EXIT STATUS/p')
for signal in SIGTERM SIGHUP SIGINT SIGQUIT; do
    grep -qw "$signal" <<<"$stopping" || fail "velvet1(6)'s stopping section lacks $signal"
done
zcat "$prefix/share/man/man6/velvet1.6.gz" | grep -qF "/share/velvet1/velvet_song.hsc" ||
    fail "velvet1.6 does not name the installed song module"

# The desktop entry and the metainfo, as the validators of the desktop see them.
desktop-file-validate "$desktop" || fail "desktop-file-validate refused the entry"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || {
    cat "$work/appstream.log" >&2; fail "appstreamcli refused the metainfo"; }
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
grep -q '<launchable type="desktop-id">velvet1-vga.desktop</launchable>' "$metainfo" ||
    fail "metainfo does not launch the installed desktop entry"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = velvet1-vga ] && [ "$(entry Icon)" = velvet1-vga ] || fail "entry's Exec or Icon"
[ "$(identify -format '%wx%h' "$icon")" = 128x128 ] || fail "icon is not 128x128"
[ "$(identify -format '%k' "$icon")" -ge 4 ] || fail "icon is nearly blank"

# Installed programs run from anywhere: here from a directory with nothing in it.
mkdir "$work/elsewhere"
cd "$work/elsewhere"
PATH="$prefix/bin:$PATH"
[ "$(velvet1 --version | head -n 1)" = "velvet1 $version" ] || fail "installed velvet1 --version"
velvet1-record --trace "$work/installed.trace"
"$build/velvet1-record" --trace "$work/built.trace"
cmp -s "$work/installed.trace" "$work/built.trace" || fail "installed recorder's trace differs"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the recorder left files in the working directory"

# The window's class is the entry's StartupWMClass, so desktops tie the two together.
# Xvfb picks a free display itself: no race with other servers starting beside it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
on_exit "kill $xvfb"
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"
class=$(entry StartupWMClass)
SDL_AUDIODRIVER=dummy velvet1-vga 2>"$work/window.err" &
window=$!
found=no
for _ in $(seq 100); do
    if xdotool search --classname "^$class\$" >/dev/null 2>&1 &&
        xdotool search --class "^$class\$" >/dev/null 2>&1; then found=yes; break; fi
    kill -0 "$window" 2>/dev/null || break
    sleep 0.1
done
kill -TERM "$window" 2>/dev/null || true
wait "$window" || true
[ "$found" = yes ] ||
    fail "no window of class '$class' from the installed velvet1-vga: $(cat "$work/window.err")"
echo "PASS"
