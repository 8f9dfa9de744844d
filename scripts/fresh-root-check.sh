#!/bin/bash
# Checks the README's claim that its two commands work on a fresh Debian 12: makes a
# minimal root (debootstrap --variant=minbase bookworm), copies this working tree into it
# and runs there scripts/show.sh (in an 80x25 tmux terminal) and scripts/test.sh (in a
# tmux terminal too), each timed. Then it builds the Debian package in that root,
# installs it with apt-get into a second fresh root, and runs it there. Not part of CI:
# it needs root, the package archive and a few GiB under WORKDIR.
# Usage (as root): scripts/fresh-root-check.sh [--keep] [--package-only] [WORKDIR]
#   WORKDIR         where the roots go (default /var/tmp/velvet1-fresh-root); must not exist
#   --keep          leave the roots there afterwards
#   --package-only  skip the two commands: the package alone, made by scripts/package.sh
#                   in the fresh first root
# The archive is the one this machine's apt uses; set MIRROR to choose another.
# CMAKE_BUILD_PARALLEL_LEVEL, if set, reaches the builds in the root.
set -euo pipefail

keep=0
package_only=0
while [ $# -gt 0 ]; do
    case "$1" in
        --keep) keep=1; shift ;;
        --package-only) package_only=1; shift ;;
        *) break ;;
    esac
done
work=${1:-/var/tmp/velvet1-fresh-root}
src=$(cd "$(dirname "$0")/.." && pwd)
source "$src/scripts/fresh-root-mounts.bash"
say() { printf '\n=== %s\n' "$*" >&2; }
die() { echo "fresh-root-check: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mounts)"
[ ! -e "$work" ] || die "$work already exists; give another WORKDIR or remove it"
case "$work" in /*) ;; *) die "WORKDIR must be an absolute path" ;; esac

# The host needs debootstrap, tmux to give the show its terminal, git to list the tree,
# and findmnt and mountpoint (util-linux) to see what is mounted in the roots.
for tool in findmnt mountpoint; do
    command -v "$tool" >/dev/null || die "needs $tool (util-linux)"
done
missing=""
for tool in debootstrap tmux git; do command -v "$tool" >/dev/null || missing="$missing $tool"; done
if [ -n "$missing" ]; then
    say "Installing on this machine:$missing"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi

if [ -z "${MIRROR:-}" ]; then
    MIRROR=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
        awk '/^deb / && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }
             /^URIs:/ && $2 !~ /security/ { print $2; exit }')
fi
[ -n "$MIRROR" ] || die "no Debian archive found in /etc/apt; set MIRROR"

mkdir -p "$work"
# As findmnt names it: no symbolic link, dot or doubled slash in the way of the comparison.
work=$(cd "$work" && pwd -P)
roots=()
cleanup() {
    local root dir
    if [ -n "${TMUX_SOCKET:-}" ]; then tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true; fi
    for root in "${roots[@]}"; do
        for dir in "$root/dev" "$root/proc" "$root/sys"; do
            if mountpoint -q "$dir"; then umount -R "$dir" || true; fi
        done
    done
    if [ "$keep" = 0 ] && findmnt -rn -o TARGET | remove_unless_mounted "$work"; then
        return
    fi
    echo "fresh-root-check: the roots are in $work" >&2
}
trap cleanup EXIT
# Interrupted, the roots are still unmounted and removed.
trap 'exit 130' INT
trap 'exit 143' TERM

# Mounts what programs in the root expect; /dev is a slave copy, so unmounting it later
# never reaches the host's own.
enter() {
    local root=$1
    roots+=("$root")
    mount -t proc proc "$root/proc"
    mount -t sysfs sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount --make-rslave "$root/dev"
}
in_root() {
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-xterm-256color}" LANG=C.UTF-8 \
        ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

say "Making a minimal Debian 12 root from $MIRROR"
start=$SECONDS
debootstrap --variant=minbase bookworm "$work/pristine" "$MIRROR" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log" >&2; die "debootstrap failed"; }
# The same archive as this machine's apt: its sources (updates and security included).
if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1 || [ -s /etc/apt/sources.list ]; then
    rm -f "$work/pristine/etc/apt/sources.list"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && cp "$f" "$work/pristine$f"
    done
fi
cp /etc/resolv.conf "$work/pristine/etc/resolv.conf" 2>/dev/null || true
# This machine's local certificate authorities, so that the root reaches the package
# registries as it does (ca-certificates takes them in once a package brings it).
if ls /usr/local/share/ca-certificates/*.crt >/dev/null 2>&1; then
    mkdir -p "$work/pristine/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$work/pristine/usr/local/share/ca-certificates/"
fi
echo "debootstrap: $((SECONDS - start)) s" >&2
cp -a "$work/pristine" "$work/package-root"

# 1. The two README commands in the first root, from a copy of this working tree.
root=$work/pristine
enter "$root"
mkdir "$root/root/velvet1"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -C "$root/root/velvet1" -xf -

show_time=skipped
test_time=skipped
if [ "$package_only" = 0 ]; then
say "scripts/show.sh in an 80x25 terminal (tmux -L velvet1-fresh attach, to watch)"
TMUX_SOCKET=velvet1-fresh
start=$SECONDS
tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s show -x 80 -y 25 \
    "chroot '$root' /usr/bin/env -i HOME=/root TERM=tmux-256color LANG=C.UTF-8 \
     PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
     bash --norc --noprofile -c 'cd /root/velvet1 && scripts/show.sh; echo \"show.sh exit \$?\"; sleep 86400'"
tmux -L "$TMUX_SOCKET" set-option -g status off >/dev/null
tmux -L "$TMUX_SOCKET" pipe-pane -t show -o "cat >> '$work/show.log'"
deadline=$((SECONDS + 3600))
until tmux -L "$TMUX_SOCKET" capture-pane -p -t show | grep -q '^show.sh exit '; do
    [ $SECONDS -lt $deadline ] || die "show.sh did not end within an hour"
    sleep 2
done
show_time=$((SECONDS - start))
screen=$(tmux -L "$TMUX_SOCKET" capture-pane -p -t show)
tmux -L "$TMUX_SOCKET" kill-server
printf '%s\n' "$screen" >"$work/show.screen"
printf '%s\n' "$screen" | grep -v '^$' | tail -n 4 >&2
grep -q '^show.sh exit 0$' <<<"$screen" || die "show.sh failed (screen in $work/show.screen)"
grep -q 'Velvet Circuits .*Codename "GRiM PELiCAN"' <<<"$screen" ||
    die "the closing line is not on screen after show.sh"
echo "show.sh: passed in ${show_time} s (packages, build and the whole show)" >&2

say "scripts/test.sh in a terminal (tmux -L velvet1-fresh attach, to watch)"
# Typed in a terminal, as the README has a user run it: every check must pass with a
# controlling terminal as well as without one (CI).
start=$SECONDS
tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s test -x 120 -y 40 \
    "chroot '$root' /usr/bin/env -i HOME=/root TERM=tmux-256color LANG=C.UTF-8 \
     PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
     ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
     bash --norc --noprofile -c 'cd /root/velvet1 && scripts/test.sh; echo \"test.sh exit \$?\"; sleep 86400'"
tmux -L "$TMUX_SOCKET" set-option -g status off >/dev/null
tmux -L "$TMUX_SOCKET" pipe-pane -t test -o "cat >> '$work/test.log'"
deadline=$((SECONDS + 3 * 3600))
until tmux -L "$TMUX_SOCKET" capture-pane -p -t test | grep -q '^test.sh exit '; do
    [ $SECONDS -lt $deadline ] || die "test.sh did not end within three hours"
    sleep 5
done
test_time=$((SECONDS - start))
screen=$(tmux -L "$TMUX_SOCKET" capture-pane -p -t test)
tmux -L "$TMUX_SOCKET" kill-server
printf '%s\n' "$screen" | grep -v '^$' | tail -n 6 >&2
grep -q '^test.sh exit 0$' <<<"$screen" ||
    die "test.sh failed after ${test_time} s (log in $work/test.log)"
echo "test.sh: passed in ${test_time} s in a terminal (packages, build and every test)" >&2
fi

# 2. The Debian package, made by the README's recipe in the first root and installed into
# the second.
say "Making the Debian package: scripts/package.sh"
start=$SECONDS
in_root "$root" bash -c 'cd /root/velvet1 && scripts/package.sh' >"$work/package-build.log" 2>&1 ||
    { tail -n 20 "$work/package-build.log" >&2; die "the package was not made"; }
deb=$(basename "$(tail -n 1 "$work/package-build.log")")
[ -f "$root/root/velvet1/build-deb/$deb" ] || die "package.sh names no package: $deb"
echo "$deb in $((SECONDS - start)) s; Depends: $(dpkg-deb -f "$root/root/velvet1/build-deb/$deb" Depends)" >&2
# Every tag, info and pedantic ones too; errors fail the check. The package's own recipe
# needs no lintian, so a root that did not run the tests gets it here.
in_root "$root" bash -c 'command -v lintian >/dev/null ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lintian' \
    >>"$work/package-build.log" 2>&1 || die "lintian could not be installed in the first root"
in_root "$root" lintian --display-info --pedantic "/root/velvet1/build-deb/$deb" 2>&1 |
    grep -v 'root privileges' >"$work/lintian.log" || true
echo "lintian: $(grep -c '^E:' "$work/lintian.log") errors, $(grep -c '^W:' "$work/lintian.log") warnings, $(grep -c '^[IP]:' "$work/lintian.log") info and pedantic tags" >&2
sed 's/^/  /' "$work/lintian.log" >&2
if grep -q '^E:' "$work/lintian.log"; then die "lintian found errors"; fi

say "apt-get install ./$deb in a fresh root"
pkgroot=$work/package-root
enter "$pkgroot"
cp "$root/root/velvet1/build-deb/$deb" "$pkgroot/root/"
start=$SECONDS
in_root "$pkgroot" bash -c "cd /root && apt-get update -qq && \
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./$deb" >"$work/package.log" 2>&1 ||
    { tail -n 20 "$work/package.log" >&2; die "the package did not install"; }
echo "installed in $((SECONDS - start)) s" >&2
in_root "$pkgroot" bash -c 'cd / && set -x -o pipefail && for program in velvet1 velvet1-vga velvet1-record velvet1-door; do
        $program --version | head -n 1; done &&
    velvet1-record --trace /tmp/show.trace && tail -n 1 /tmp/show.trace &&
    velvet1-record --video /tmp/show.mp4 && ls -l /tmp/show.mp4 &&
    ls /usr/share/man/man6/velvet1.6.gz' >&2 || die "the installed package does not run"

if [ "$package_only" = 1 ]; then
    say "Done: $deb made by scripts/package.sh in a fresh root, installs in another and runs"
else
    say "Done: show.sh ${show_time} s, test.sh ${test_time} s; $deb installs and runs"
fi
