#!/bin/bash
# velvet1-record's outputs on every kind of target, for every output kind (trace, WAV,
# GIF, MP4, PNG frames): a new name, an existing file (replaced, its mode kept), a link
# (its target written, the link kept), a named pipe (its reader gets the whole output),
# one file named twice (usage error, nothing written), a full file system (RLIMIT_FSIZE:
# the reason named, the earlier file unchanged, nothing left) and a read-only directory.
# A short show: the test hook ends it after 1.5 s with run-time error 201, and the
# outputs are completed as after any run-time error.
# Usage: record_output_targets.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
record="$build/velvet1-record"
chmod 755 "$work"
on_exit 'chmod -R u+w "$work"'
export VELVET1_TEST_FAIL_AT=1500
finished=201

fail() { echo "FAIL [$kind/$case]: $*" >&2; exit 1; }
option() { case $1 in trace) echo --trace ;; wav) echo --audio ;; gif | mp4) echo --video ;; frames) echo --frames ;; esac; }
ending() { case $1 in trace) echo .trace ;; wav) echo .wav ;; gif) echo .gif ;; mp4) echo .mp4 ;; frames) echo "" ;; esac; }
# The output itself as one stream of bytes, for comparing.
content() { if [ -d "$1" ]; then cat "$1"/*.png; else cat "$1"; fi; }

# Runs the recorder with one output; sets $rc and $err.
run() {
    run_stderr "$@"
    rc=$code
}
expect_rc() { [ "$rc" = "$1" ] || fail "exit code $rc, want $1: $err"; }
expect_only() {  # DIR NAME...: exactly these entries (hidden ones included)
    local dir=$1
    shift
    local got want=""
    got=$(ls -A "$dir" | sort | tr '\n' ' ')
    if (($#)); then want=$(printf '%s\n' "$@" | sort | tr '\n' ' '); fi
    [ "$got" = "$want" ] || fail "in $dir: '$got', want '$want'"
}
# Deterministic outputs are compared byte for byte; an MP4's encoder threads may differ.
same_output() {
    [ "$kind" = mp4 ] && { [ -s "$2" ] && return 0; fail "$2 is empty"; }
    cmp -s <(content "$1") <(content "$2") || fail "$2 differs from the output to a new name"
}
as_user() {
    if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else "$@"; fi
}

for kind in trace wav gif mp4 frames; do
    dir="$work/$kind"
    mkdir "$dir"
    opt=$(option $kind)
    end=$(ending $kind)

    case=new
    run "$record" "$opt" "$dir/new$end"
    expect_rc $finished
    expect_only "$dir" "new$end"
    reference="$dir/new$end"

    case=link
    mkdir "$dir/real"
    if [ $kind = frames ]; then mkdir "$dir/real/target"; else echo earlier >"$dir/real/target$end"; fi
    ln -s "real/target$end" "$dir/link$end"
    run "$record" "$opt" "$dir/link$end"
    expect_rc $finished
    [ -L "$dir/link$end" ] || fail "the link was replaced"
    same_output "$reference" "$dir/real/target$end"
    expect_only "$dir/real" "target$end"

    case=same-twice
    other=--trace oend=$end
    [ $kind = trace ] && other=--audio oend=.wav
    run "$record" "$opt" "$dir/twice$oend" $other "$dir/twice$oend"
    expect_rc 2
    grep -q "is given to two outputs" <<<"$err" || fail "no reason: $err"
    ln -s "real/target$end" "$dir/alias$oend"
    run "$record" "$opt" "$dir/real/target$end" $other "$dir/alias$oend"
    expect_rc 2
    [ ! -e "$dir/twice$oend" ] || fail "something was written"
    rm "$dir/alias$oend"

    case=read-only-directory
    mkdir "$dir/locked"
    if [ $kind = frames ]; then mkdir "$dir/locked/earlier"; else echo earlier >"$dir/locked/earlier$end"; fi
    chmod 555 "$dir/locked"
    for name in "new$end" "earlier$end"; do
        run as_user "$record" "$opt" "$dir/locked/$name"
        expect_rc 1
        grep -q "Permission denied" <<<"$err" || fail "no reason: $err"
    done
    expect_only "$dir/locked" "earlier$end"

    case=full-file-system
    mkdir "$dir/full"
    if [ $kind = frames ]; then
        run bash -c "ulimit -f 4; exec \"$record\" $opt \"$dir/full/frames\""
        expect_rc 1
        grep -q "File too large" <<<"$err" || fail "no reason: $err"
        expect_only "$dir/full"
    else
        echo earlier >"$dir/full/earlier$end"
        run bash -c "ulimit -f 4; exec \"$record\" $opt \"$dir/full/earlier$end\""
        expect_rc 1
        grep -q "File too large" <<<"$err" || fail "no reason: $err"
        [ "$(cat "$dir/full/earlier$end")" = earlier ] || fail "the earlier file was changed"
        expect_only "$dir/full" "earlier$end"
    fi

    [ $kind = frames ] && continue  # a directory is neither a file nor a pipe

    case=existing-file
    echo earlier >"$dir/kept$end"
    chmod 440 "$dir/kept$end"
    run "$record" "$opt" "$dir/kept$end"
    expect_rc $finished
    [ "$(stat -c %a "$dir/kept$end")" = 440 ] || fail "mode $(stat -c %a "$dir/kept$end"), want 440"
    same_output "$reference" "$dir/kept$end"

    case=named-pipe
    mkfifo "$dir/pipe$end"
    cat "$dir/pipe$end" >"$dir/from-pipe" &
    reader=$!
    run "$record" "$opt" "$dir/pipe$end"
    expect_rc $finished
    wait $reader
    [ -p "$dir/pipe$end" ] || fail "the pipe was replaced"
    same_output "$reference" "$dir/from-pipe"
done

kind=gif case=frame-rate
run "$record" --video "$work/gif/rate.gif" --fps 60
expect_rc $finished
[ "$(grep -c . <<<"$err")" = 1 ] && grep -q "50 fps" <<<"$err" || fail "no one line about the rate: $err"
kind=wav case=extension
run "$record" --audio "$work/wav/song.mp3"
expect_rc 2
grep -q -- "--audio: FILE must end in .wav" <<<"$err" || fail "no reason: $err"
echo PASS
