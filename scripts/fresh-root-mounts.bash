# Mount bookkeeping for scripts/fresh-root-check.sh, apart so that a test can feed it
# mount tables of its own. Each function reads the table `findmnt -rn -o TARGET` prints
# on stdin: one mount point a line, raw, so a space is \x20 there (/proc/self/mounts
# would have \040) and a backslash \x5c.

# The mount points at or under DIR, decoded, one a line.
mounts_under() {
    local dir=${1%/} target
    while IFS= read -r target; do
        target=$(printf '%b' "$target")
        case $target in "$dir" | "$dir"/*) printf '%s\n' "$target" ;; esac
    done
}

# Removes DIR whole, unless something is still mounted at or under it: then it says what
# and returns 1, and the tree stays (rm -rf would descend into a bound /dev). DIR is
# named as findmnt names it, without symbolic links (pwd -P).
remove_unless_mounted() {
    local dir=$1 held
    held=$(mounts_under "$dir")
    if [ -n "$held" ]; then
        printf 'fresh-root-check: not removing %s, still mounted under it:\n%s\n' "$dir" "$held" >&2
        return 1
    fi
    rm -rf --one-file-system -- "$dir"
}
