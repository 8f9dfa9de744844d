#!/bin/sh
# The show in a web page.
#   scripts/web.sh build   builds the page into build/web/ with Debian's emscripten
#   scripts/web.sh page    builds it only if it is older than anything it is built from
#   scripts/web.sh serve   builds it if needed and serves it on 127.0.0.1:${PORT:-8000}
#                          (the page at /, two shows in a text at /example.html)
#   scripts/web.sh bench   the folder's size and the page's speed against the native recorder
# The page is one <velvet1-show> element (velvet1-show.js, an ES module), which any site
# places from the same folder.
# AdPlug and libbinio are compiled in from Debian's source packages named in
# web/source-packages.txt, fetched through apt into build/web-work/ (never into the repo).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/web"
work="$root/build/web-work"
packages="$root/web/source-packages.txt"

# As many build jobs as this machine has processors, unless the caller says otherwise.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# The keys that sign Debian's uploads, for the source packages' .dsc signatures.
keyrings="/usr/share/keyrings/debian-keyring.gpg /usr/share/keyrings/debian-maintainers.gpg \
/usr/share/keyrings/debian-nonupload.gpg"

say() { echo "web.sh: $*" >&2; }
die() { say "$*"; exit 1; }

# emcc runs its JavaScript tools under node; Debian keeps their modules (acorn) here,
# where a node that is not Debian's does not look.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

need() {
    command -v "$1" >/dev/null 2>&1 ||
        die "$1 not found: run scripts/install-deps.sh test (it installs $2)"
}

# Each source package's version must be the one the native build links.
check_versions() {
    grep -v '^#' "$packages" | while read -r source version dev_package dsc_sha256; do
        [ -n "$source" ] || continue
        installed=$(dpkg-query -W -f='${Version}' "$dev_package" 2>/dev/null || true)
        [ -n "$installed" ] ||
            die "$dev_package is not installed: run scripts/install-deps.sh"
        [ "$installed" = "$version" ] ||
            die "$source $version in web/source-packages.txt, but $dev_package $installed is installed; update the list (version and .dsc SHA-256)"
    done
}

# A private apt setup in build/web-work/apt: source indexes for the archives this system
# already uses, so `apt-get source` works without deb-src lines in the system's lists
# and without root. apt checks every download against the archive's signed index.
apt_private() {
    apt_dir="$work/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
    : >"$apt_dir/sources.list"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
    done
    set -- -o "Dir::Etc::SourceList=$apt_dir/sources.list" \
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" \
        -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" \
        -o APT::Sandbox::User=root
    apt_opts="$*"
}

fetch_sources() {
    sources="$work/sources"
    mkdir -p "$sources"
    # shellcheck disable=SC2016
    grep -v '^#' "$packages" | while read -r source version dev_package dsc_sha256; do
        [ -n "$source" ] || continue
        unpacked="$sources/$source-$version"
        [ -f "$unpacked/.velvet-unpacked" ] && continue
        dsc="${source}_$(echo "$version" | sed 's/^[0-9]*://').dsc"
        if [ ! -f "$sources/$dsc" ]; then
            [ -n "${apt_opts:-}" ] || { apt_private; say "reading the archives' source indexes"; \
                # shellcheck disable=SC2086
                apt-get $apt_opts -qq update >&2 || say "some source indexes could not be read"; }
            say "fetching the source package $source $version"
            # shellcheck disable=SC2086
            (cd "$sources" && apt-get $apt_opts -qq --download-only source "$source=$version" >&2) ||
                die "apt-get source $source=$version failed (is the version still in the archive?)"
        fi
        echo "$dsc_sha256  $sources/$dsc" | sha256sum -c --quiet - >&2 ||
            die "$dsc does not have the SHA-256 named in web/source-packages.txt"
        # The uploader's signature, against Debian's keyring of its developers.
        # shellcheck disable=SC2086
        gpgv_keys=$(for k in $keyrings; do if [ -f "$k" ]; then printf -- '--keyring %s ' "$k"; fi; done)
        # shellcheck disable=SC2086
        gpgv $gpgv_keys "$sources/$dsc" >"$work/gpgv.log" 2>&1 ||
            die "$dsc: its signature does not check against Debian's keyring: $(tail -1 "$work/gpgv.log")"
        rm -rf "$unpacked"
        # dpkg-source checks every file against the .dsc's checksums and applies the
        # package's patches, as Debian's own build does.
        dpkg-source -x "$sources/$dsc" "$unpacked" >/dev/null 2>"$work/dpkg-source.log" ||
            die "unpacking $dsc failed: $(tail -1 "$work/dpkg-source.log")"
        touch "$unpacked/.velvet-unpacked"
    done
}

source_dir() {
    version=$(awk -v s="$1" '$1 == s { print $2 }' "$packages")
    echo "$work/sources/$1-$version"
}

# The song bytes and the glyph tables come from the native build's host tools.
build_generated() {
    host="$work/host"
    cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$host" -j "$jobs" --target song_module vga_font >/dev/null
    generated="$host/generated"
}

build_third_party() {
    prefix="$work/prefix"
    emcmake cmake -S "$root/web/third_party" -B "$work/third_party" -DCMAKE_BUILD_TYPE=MinSizeRel \
        -DADPLUG_SOURCE_DIR="$(source_dir adplug)" -DBINIO_SOURCE_DIR="$(source_dir libbinio)" \
        -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
    cmake --build "$work/third_party" -j "$jobs" >/dev/null
    cmake --install "$work/third_party" >/dev/null
}

build_module() {
    # Only the page's own prefix: the system's native libraries must never be found. It is
    # a find root too, so that the emscripten toolchain's rooted search sees its libraries.
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" emcmake cmake -S "$root" -B "$work/module" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DVELVET_WEB=ON -DVELVET_FRONTENDS=OFF -DBUILD_TESTING=OFF \
        -DVELVET_HOST_GENERATED_DIR="$generated" -DCMAKE_FIND_ROOT_PATH="$prefix" >/dev/null
    cmake --build "$work/module" -j "$jobs" --target velvet1_web >/dev/null
}

assemble() {
    rm -rf "$out.new"
    mkdir -p "$out.new"
    cp "$root/web/index.html" "$root/web/example.html" "$out.new/"
    # The scripts without their comment lines and indentation: the folder stays within
    # 120 KB gzipped. (No line of theirs starts a string with //.)
    for f in page.js velvet1-show.js song-worklet.js; do
        sed -e '/^[[:space:]]*\/\//d' -e 's/^[[:space:]]*//' "$root/web/$f" >"$out.new/$f"
    done
    cp "$work/module/velvet1.js" "$work/module/velvet1.wasm" "$out.new/"
    {
        echo "The page's own code and its song's score are under the MIT licence; its"
        echo "glyphs are an adaptation of the IBM VGA 8x16 font by VileR, under CC BY-SA 4.0;"
        echo "AdPlug and libbinio are compiled in under the LGPL 2.1, as is the OPL2 chip derived"
        echo "from AdPlug's Nuked OPL3 core (src/pc/opl2_chip.*). The texts follow."
        echo
        echo "==== velvet1 ===="
        echo
        cat "$root/LICENSE"
        echo
        echo "==== The IBM VGA 8x16 glyphs (from the Ultimate Oldschool PC Font Pack, (c) VileR) ===="
        echo
        cat "$root/LICENSES/CC-BY-SA-4.0.txt"
        echo

        echo "==== Libraries compiled in ===="
        echo
        echo "This page contains code from the following libraries, compiled to WebAssembly"
        echo "from their Debian source packages. Each is under the licence that follows."
        grep -v '^#' "$packages" | while read -r source version _ _; do
            [ -n "$source" ] || continue
            echo
            echo "==== $source $version (Debian source package) ===="
            echo
            echo "Its source: apt-get source $source=$version; scripts/web.sh builds the page from it."
            echo
            cat "$(source_dir "$source")/COPYING"
        done
    } >"$out.new/LICENSES.txt"
    # What the server sends to browsers that accept gzip.
    for f in "$out.new"/*; do gzip -9 -n -k "$f"; done
    rm -rf "$out"
    mv "$out.new" "$out"
}

build() {
    need emcmake emscripten
    need node nodejs
    need dpkg-source dpkg-dev
    need gpgv gpgv
    [ -f /usr/share/keyrings/debian-keyring.gpg ] ||
        die "Debian's keyring of its developers is missing: run scripts/install-deps.sh test (it installs debian-keyring)"
    check_versions
    mkdir -p "$work"
    fetch_sources
    say "building the song and the glyphs (native host tools)"
    build_generated
    say "building AdPlug and libbinio for the page"
    build_third_party
    say "building the page's module"
    build_module
    assemble
    say "the page is in ${out#"$root"/}/"
}

# Whether the page is older than anything it is built from.
stale() {
    [ ! -f "$out/index.html" ] ||
        [ -n "$(find "$root/web" "$root/src" "$root/tools" "$root/cmake" "$root/CMakeLists.txt" \
            "$root/LICENSE" "$root/LICENSES" "$root/scripts/web.sh" -newer "$out/index.html" -type f -print -quit)" ]
}

serve() {
    if stale; then build; fi
    # By path, not from inside it: a rebuild replaces the directory, and the server goes on
    # serving the new one.
    exec python3 "$root/web/serve.py" "$out" "${PORT:-8000}"
}

case "${1:-}" in
    build) build ;;
    page) if stale; then build; fi ;;
    serve) serve ;;
    bench)
        if stale; then build; fi
        [ -x "$root/build/velvet1-record" ] || die "build the native programs first (cmake -S . -B build && cmake --build build)"
        [ -d "$root/node_modules/puppeteer-core" ] || (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund >&2)
        shift
        exec node "$root/tests/web/bench.mjs" "$root" "$@" ;;
    *) die "usage: scripts/web.sh build|page|serve|bench" ;;
esac
