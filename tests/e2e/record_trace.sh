#!/bin/bash
# velvet1-record end to end: a whole show to a trace file, and its usage errors.
# Usage: record_trace.sh BUILD_DIR
source "$(dirname "$0")/lib/common.bash" "$@"
record="$build/velvet1-record"

"$record" --trace "$work/show.trace" -- /# || fail "recorder exit code $?"
[ "$(tail -n 1 "$work/show.trace")" = "exit 0" ] || fail "trace does not end with exit 0"
head -n 1 "$work/show.trace" | grep -q '^#' || fail "trace lacks its comment header"
# Every line is a comment or one of the known events with decimal fields.
bad=$(grep -Ev '^(#.*|dac( [0-9]+){4}|cell( [0-9]+){4}|wait [0-9]+|pause [0-9]+|music (start|fadeout|stop|free)|cursor [0-9]+|break (install|restore)|slice|exit [0-9]+)$' \
    "$work/show.trace" | head -n 3 || true)
[ -z "$bad" ] || fail "unexpected trace lines: $bad"
[ "$(grep -c '^exit ' "$work/show.trace")" = 1 ] || fail "more than one exit line"

run_status "$record" --bogus 2>"$work/err"
[ "$code" = 2 ] || fail "unknown option gave exit code $code, not 2"
grep -q "unknown option '--bogus'" "$work/err" || fail "no message for the unknown option"
grep -qx "Try 'velvet1-record --help' for more information." "$work/err" ||
    fail "no pointer to --help after the error"

run_status "$record" --trace 2>"$work/err"
[ "$code" = 2 ] || fail "missing value gave exit code $code, not 2"

run_status "$record" --trace "$work/no/such/dir/show.trace" 2>"$work/err"
[ "$code" = 1 ] || fail "unwritable trace gave exit code $code, not 1"
grep -q "cannot write" "$work/err" || fail "no message for the unwritable trace"
echo "record_trace: ok"
