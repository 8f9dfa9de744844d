#!/bin/bash
# velvet1-record's outputs on every kind of target, for every output kind (trace, WAV,
# GIF, MP4, PNG frames): a new name, an existing file (replaced, its mode kept), a link
# (its target written, the link kept), a named pipe (its reader gets the whole output),
# one file named twice (usage error, nothing written), a full file system (RLIMIT_FSIZE:
# the reason named, the earlier file unchanged, nothing left), a read-only directory, a
# read-only file (refused and kept), another user's link planted in a sticky directory
# (refused), and another user's link on the way to it, the longest name; for the streams,
# an anonymous pipe, "-", >>, a descriptor shared with the shell and a closed one. Then every terminating signal at three moments:
# nothing left, no ffmpeg left, the signal's own status.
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

    case=read-only-file
    mkdir -m 777 "$dir/open"
    if [ $kind != frames ]; then
        echo earlier >"$dir/open/ro$end"
        chmod 444 "$dir/open/ro$end"
        set +e
        err=$(as_user "$record" "$opt" "$dir/open/ro$end" 2>&1 >/dev/null)
        rc=$?
        set -e
        expect_rc 1
        grep -q "cannot write $dir/open/ro$end: Permission denied" <<<"$err" || fail "no reason: $err"
        [ "$(cat "$dir/open/ro$end")" = earlier ] || fail "the read-only file was changed"
        expect_only "$dir/open" "ro$end"
    fi

    case=planted-link
    if [ "$(id -u)" = 0 ]; then
        mkdir -m 1777 "$dir/sticky"
        if [ $kind = frames ]; then mkdir "$dir/victim"; else echo "root's" >"$dir/victim$end"; fi
        as_user ln -s "$dir/victim$end" "$dir/sticky/out$end"
        run "$record" "$opt" "$dir/sticky/out$end"
        expect_rc 1
        grep -q "another user's link" <<<"$err" || fail "no reason: $err"
        if [ $kind = frames ]; then
            expect_only "$dir/victim"
        else
            [ "$(cat "$dir/victim$end")" = "root's" ] || fail "the link's target was written"
        fi
        expect_only "$dir/sticky" "out$end"
        # The rule holds for every link on the way, not the last alone.
        case=planted-link-on-the-way
        mkdir "$dir/aside"
        as_user ln -s "$dir/aside" "$dir/sticky/d"
        run "$record" "$opt" "$dir/sticky/d/x$end"
        expect_rc 1
        grep -q "$dir/sticky/d is another user's link" <<<"$err" || fail "no reason: $err"
        expect_only "$dir/aside"
    fi

    case=longest-name
    long=$(printf "%0$((255 - ${#end}))d" 0)$end
    mkdir "$dir/long"
    run "$record" "$opt" "$dir/long/$long"
    expect_rc $finished
    expect_only "$dir/long" "$long"
    same_output "$reference" "$dir/long/$long"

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
    chmod 640 "$dir/kept$end"
    run "$record" "$opt" "$dir/kept$end"
    expect_rc $finished
    [ "$(stat -c %a "$dir/kept$end")" = 640 ] || fail "mode $(stat -c %a "$dir/kept$end"), want 640"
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

    # The open descriptor itself, as ffmpeg and sox take "-": no file name, so only the
    # outputs whose format a name does not choose. The whole show, so that no run-time
    # error report shares standard output with them.
    [ $kind = trace ] || [ $kind = wav ] || continue
    whole="$dir/whole$end"
    env -u VELVET1_TEST_FAIL_AT "$record" "$opt" "$whole"
    for name in - /dev/stdout /dev/fd/1; do
        case="anonymous-pipe $name"
        set +e
        env -u VELVET1_TEST_FAIL_AT "$record" "$opt" "$name" 2>"$work/err" | cat >"$dir/from-anonymous"
        rc=${PIPESTATUS[0]}
        set -e
        err=$(cat "$work/err")
        expect_rc 0
        same_output "$whole" "$dir/from-anonymous"
    done
    # A descriptor closed when the recorder started is no output, as it is none for cat:
    # one line and exit code 1, not a show written to the stand-in put in its place.
    for name in - /dev/stdout /dev/fd/1; do
        case="closed $name"
        set +e
        err=$("$record" "$opt" "$name" 2>&1 >&-)
        rc=$?
        set -e
        expect_rc 1
        want="velvet1-record: standard output: Bad file descriptor"
        [ "$name" = - ] || want="velvet1-record: cannot write $name (standard output): Bad file descriptor"
        [ "$err" = "$want" ] || fail "not the one line '$want': $err"
    done
    case=append
    echo earlier >"$dir/log"
    set +e
    env -u VELVET1_TEST_FAIL_AT "$record" "$opt" /dev/stdout >>"$dir/log" 2>/dev/null
    rc=$?
    set -e
    expect_rc 0
    cmp -s "$dir/log" <(echo earlier; cat "$whole") || fail ">> did not append"
    case=shared-descriptor
    set +e
    { echo a; env -u VELVET1_TEST_FAIL_AT "$record" "$opt" - 2>/dev/null; echo "rc=$?"; echo b; } >"$dir/shared"
    set -e
    cmp -s "$dir/shared" <(echo a; cat "$whole"; echo "rc=0"; echo b) ||
        fail "the shell's lines around the output were lost"
done

kind=gif case=frame-rate
run "$record" --video "$work/gif/rate.gif" --fps 60
expect_rc $finished
[ "$(grep -c . <<<"$err")" = 1 ] && grep -q "50 fps" <<<"$err" || fail "no one line about the rate: $err"
kind=wav case=extension
run "$record" --audio "$work/wav/song.mp3"
expect_rc 2
grep -q -- "--audio: FILE must end in .wav" <<<"$err" || fail "no reason: $err"
kind=trace case=control-characters
run "$record" --trace "$work/$(printf 'a\033[2Jb\nc')/x"
expect_rc 1
[ "$err" = "velvet1-record: cannot write $work/a\\x1B[2Jb\\nc/x: No such file or directory" ] ||
    fail "the name was not printed escaped: $err"

# Every signal that ends a process by default (SIGPIPE and SIGXFSZ are ignored, so that a
# write fails with its reason), a second SIGINT too, at three moments: at once, while
# the show records (ffmpeg running), and while an output's named pipe waits for a reader.
# Whatever the way out, nothing staged is left, no ffmpeg outlives the recorder, and the
# recorder ends with the signal's own status. The shell's defaults are put back first: a
# background job's SIGINT and SIGQUIT would be ignored.
unset VELVET1_TEST_FAIL_AT
ulimit -c 0
# Under AddressSanitizer its own handlers for fault signals would take one sent during its
# start-up and wait forever on the lock the start-up holds. These come from kill, not from
# a fault, and the recorder installs its own handlers for them: the runtime's stay out.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"
kind=signals
dir="$work/signals"
mkdir "$dir"
children() { cat /proc/"$1"/task/*/children 2>/dev/null || true; }
for signal in HUP INT INT,INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 ALRM TERM STKFLT \
    XCPU VTALRM PROF IO PWR SYS RTMIN RTMAX; do
    for moment in start recording waiting; do
        case="$signal at $moment"
        rm -rf "${dir:?}"/* "$dir"/.[!.]*
        audio="$dir/a.wav"
        [ $moment = waiting ] && audio="$dir/pipe.wav" && mkfifo "$audio"
        env --default-signal "$record" --video "$dir/v.mp4" --frames "$dir/frames" \
            --trace "$dir/t" --audio "$audio" 2>/dev/null &
        pid=$!
        # Each moment is waited for as the kernel shows it, not for a time a loaded
        # machine can miss: ffmpeg among the recorder's children, and for the pipe the
        # recorder's open of it waiting for a partner.
        kids=""
        if [ $moment = start ]; then
            sleep 0.005
        else
            for _ in $(seq 600); do
                kids=$(children $pid)
                wchan=$(cat "/proc/$pid/wchan" 2>/dev/null || true)
                if [ -n "$kids" ] && { [ $moment = recording ] || [ "$wchan" = wait_for_partner ]; }; then
                    break
                fi
                sleep 0.1
            done
            [ -n "$kids" ] || fail "no ffmpeg to watch"
            [ $moment = recording ] || [ "$wchan" = wait_for_partner ] ||
                fail "the recorder did not wait for the pipe's reader (in $wchan)"
        fi
        for one in ${signal//,/ }; do kill -s "$one" $pid 2>/dev/null || true; done
        set +e
        wait $pid 2>/dev/null
        rc=$?
        set -e
        number=$(kill -l "${signal%%,*}")
        expect_rc $((128 + number))
        if [ $moment = waiting ]; then expect_only "$dir" pipe.wav; else expect_only "$dir"; fi
        for kid in $kids; do
            # A child the kernel is still taking down, or init has not reaped yet, answers
            # kill -0 for a moment: a running one is what must not be left.
            for _ in $(seq 200); do
                state=$(awk '{print $3}' "/proc/$kid/stat" 2>/dev/null || true)
                [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ] && break
                sleep 0.1
            done
            [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ] ||
                fail "ffmpeg $kid outlived the recorder"
        done
    done
done
echo PASS
