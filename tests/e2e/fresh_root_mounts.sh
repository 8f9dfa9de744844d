#!/bin/bash
# The fresh-root check's mount bookkeeping: which mount points lie under a tree, read from
# findmnt's raw table (spaces escaped), and that a tree with a mount under it is never
# removed. Fed tables of its own; as root, also one real tmpfs in a private mount
# namespace of its own (unshare -m), never a mount of the system.
# Usage: fresh_root_mounts.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
source "$(dirname "$0")/../../scripts/fresh-root-mounts.bash"

tree="$work/fresh root"
mkdir -p "$tree/pristine/dev/pts" "$tree/pristine/proc" "$work/fresh root2/proc"
table="/
/proc
$work/fresh\\x20root/pristine/proc
$work/fresh\\x20root/pristine/dev
$work/fresh\\x20root/pristine/dev/pts
$work/fresh\\x20root2/proc
$work/fresh\\x20rootless"

# Only what lies under the tree, decoded; not a neighbour whose name merely starts alike.
got=$(mounts_under "$tree" <<<"$table")
want="$tree/pristine/proc
$tree/pristine/dev
$tree/pristine/dev/pts"
[ "$got" = "$want" ] || fail "mounts under '$tree': '$got', want '$want'"
[ "$(mounts_under "$tree/" <<<"$table")" = "$want" ] || fail "a trailing slash changes the answer"
[ "$(mounts_under "$tree/pristine/dev" <<<"$table")" = "$tree/pristine/dev
$tree/pristine/dev/pts" ] || fail "the tree's own mount point is not counted"
[ -z "$(mounts_under "$work/elsewhere" <<<"$table")" ] || fail "mounts found under a tree without any"
# A backslash in a name is \x5c in the table, and what follows it stays as it is.
odd="$work/odd\\040name"
[ "$(mounts_under "$odd" <<<"$work/odd\\x5c040name/proc")" = "$odd/proc" ] ||
    fail "a name with a backslash was decoded twice"

# Still mounted: refused with the reason, and the tree stays whole.
run_stderr remove_unless_mounted "$tree" <<<"$table"
[ "$code" = 1 ] || fail "removing a tree with mounts under it gave $code, not 1"
grep -qF "$tree/pristine/dev/pts" <<<"$err" || fail "the refusal does not name the mounts: $err"
[ -d "$tree/pristine/dev/pts" ] || fail "the tree was removed with mounts under it"
# Nothing mounted under it: removed.
remove_unless_mounted "$tree" <<<"/
/proc
$work/fresh\\x20root2/proc" || fail "a tree without mounts was refused"
[ ! -e "$tree" ] || fail "the tree without mounts is still there"
[ -d "$work/fresh root2/proc" ] || fail "the neighbouring tree went too"

# findmnt's own table, for a mount point whose name has a space: in a private mount
# namespace, so the mount is seen by nothing else and goes with the namespace.
if [ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null; then
    mkdir -p "$tree/a b"
    # shellcheck disable=SC2016
    got=$(unshare -m --propagation private bash -c '
        source "$1"
        mount -t tmpfs -o size=64k none "$2/a b" || exit 3
        findmnt -rn -o TARGET | mounts_under "$2"
        findmnt -rn -o TARGET | remove_unless_mounted "$2" 2>/dev/null && echo removed
        exit 0' bash "$(dirname "$0")/../../scripts/fresh-root-mounts.bash" "$tree") ||
        fail "the private mount could not be made"
    [ "$got" = "$tree/a b" ] || fail "findmnt's table gave '$got', want '$tree/a b' alone"
    [ -d "$tree/a b" ] || fail "the tree went while its tmpfs was mounted"
else
    echo "fresh_root_mounts: not root or no mount namespace; findmnt's own table not tried"
fi
echo "PASS"
