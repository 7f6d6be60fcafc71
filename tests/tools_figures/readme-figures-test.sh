#!/usr/bin/env bash
# scripts/readme-figures.sh on a small README and saved benchmark outputs:
# the blocks are replaced and nothing else, --check tells stale from up to
# date, and a block without its other half is an error that names it and
# leaves the README as it was.
#
#   readme-figures-test.sh SCRIPT FIXTURE_DIR
set -uo pipefail
(($# == 2)) || { sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
script=$1
fixture=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fault() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Runs the script on a fresh copy of the fixture README; its status in
# $status, its standard error in $work/err.
run() {
  cp "$fixture/README.md" "$work/README.md"
  status=0
  "$script" --readme "$work/README.md" "$@" 2>"$work/err" || status=$?
}
from() { for f in "$@"; do printf -- '--from\n%s\n' "$fixture/$f"; done; }

# Stale: --check says so, names the block and writes nothing.
mapfile -t both < <(from speed.out memory.out)
run --check "${both[@]}"
((status == 1)) || fault "--check on a stale README: status $status, not 1"
grep -q 'stale.*speed' "$work/err" || fault "--check does not name the stale block: $(cat "$work/err")"
grep -q 'memory' <(grep stale "$work/err") && fault "--check names the block that is up to date"
cmp -s "$fixture/README.md" "$work/README.md" || fault "--check changed the README"

# Written: the stale block holds the output's lines, everything else is as it was.
run "${both[@]}"
((status == 0)) || fault "writing: status $status: $(cat "$work/err")"
expected=$(sed -e 's/^| old | 9\.9 |$/| new | 1.2 |/' "$fixture/README.md")
[[ $(cat "$work/README.md") == "$expected" ]] || fault "the written README differs: $(diff <(echo "$expected") "$work/README.md")"
"$script" --check --readme "$work/README.md" "${both[@]}" 2>/dev/null || fault "--check after writing: status $?, not 0"

# Errors: each names the block, and the README stays as it was.
while IFS='|' read -r outputs message; do
  mapfile -t args < <(from $outputs)
  run "${args[@]}"
  ((status == 2)) || fault "$outputs: status $status, not 2"
  grep -q -- "$message" "$work/err" || fault "$outputs: no \"$message\" in: $(cat "$work/err")"
  cmp -s "$fixture/README.md" "$work/README.md" || fault "$outputs: the README was changed"
done <<'CASES'
speed.out|README block memory (line 13): no benchmark printed it
speed.out memory.out extra.out|block unplaced printed by extra.out has no place in the README
speed.out speed.out memory.out|block speed is printed by speed.out and speed.out
CASES

# An output cut off inside its block.
head -n 4 "$fixture/speed.out" >"$work/cut.out"
run --from "$work/cut.out" "$(from memory.out | head -1)" "$fixture/memory.out"
((status == 2)) && grep -q 'block speed is not closed in cut.out' "$work/err" || fault "a cut-off block: status $status: $(cat "$work/err")"

((failures == 0)) && echo "readme-figures: all checks passed"
exit $((failures > 0))
