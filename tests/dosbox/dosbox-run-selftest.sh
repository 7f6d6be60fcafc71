#!/usr/bin/env bash
# dosbox-run-selftest.sh DOSBOX_RUN
set -uo pipefail
run=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/dosbox-selftest.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Two runs at once in their own folders, each sees only its own C:.
mkdir -p "$work/a" "$work/b"
"$run" --timeout 30 "$work/a" 'ECHO first> ONE.TXT' 'DIR /B > LIST.TXT' & first=$!
"$run" --timeout 30 "$work/b" 'ECHO second> TWO.TXT' & second=$!
wait $first || fail "first run gave $?"
wait $second || fail "second run gave $?"
grep -q first "$work/a/ONE.TXT" || fail "first run's output missing"
grep -q second "$work/b/TWO.TXT" || fail "second run's output missing"
grep -qi TWO "$work/a/LIST.TXT" && fail "runs shared a drive"

# A command that never ends is killed after the time-out.
mkdir -p "$work/c"
start=$SECONDS
"$run" --timeout 3 "$work/c" 'PAUSE' 2>/dev/null
status=$?
((status == 124)) || fail "hung run gave $status, not 124"
((SECONDS - start < 20)) || fail "hung run was not cut short"

"$run" 2>/dev/null; (($? == 2)) || fail "no arguments is not a usage error"
"$run" "$work/missing" 'DIR' 2>/dev/null; (($? == 2)) || fail "missing folder is not a usage error"
"$run" --timeout x "$work/c" 'DIR' 2>/dev/null; (($? == 2)) || fail "bad time-out is not a usage error"
echo "dosbox-run self-test passed"
