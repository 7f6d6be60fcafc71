#!/usr/bin/env bash
# run.sh twice in a row on one XDG data folder, headless, each run dialling
# a number of the sample book: the second run finds the first call in
# QUORV.LOG and appends its own; the programs on the drive are the build's;
# --book runs on another folder and leaves the drive's book alone.
#
#   run-twice-test.sh SOURCE BUILD
set -euo pipefail
(($# == 2)) || { sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
source=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "run-twice-test: $*" >&2; exit 1; }

run() {
  QVN_NO_SETUP=1 QVN_BUILD_DIR=$build XDG_DATA_HOME=$work/data "$source/run.sh" --headless --timeout 120 \
    --screen "$work/screen.txt" "$@" 2>"$work/stderr.txt" || { cat "$work/stderr.txt" "$work/screen.txt" >&2; fail "run.sh $* failed"; }
}

book=$work/data/quorvane/drive/BOOK
run --keys '{Alt+.}{F2}1{Enter}x{Esc}'
grep -q "sample address book is copied to $book" "$work/stderr.txt" || fail "the first run did not say where the book went"
grep -q "QUORV.LOG" "$work/stderr.txt" || fail "the start does not say where QUORV.LOG lives"
first=$(cat "$book/QUORV.LOG")
[[ $first == *"555-0101"* || $first == *"5550101"* ]] || fail "the first call is not logged: $first"

echo "a note of the user's" >"$work/data/quorvane/drive/NOTE.TXT"
run --keys '{Alt+.}{F2}2{Enter}x{Esc}'
grep -q "copied" "$work/stderr.txt" && fail "the second run copied the sample book again"
log=$(tr -d '\r' <"$book/QUORV.LOG")
[[ $(wc -l <<<"$log") == 2 && $log == "$(tr -d '\r' <<<"$first")"$'\n'* && $log == *5550102* ]] ||
  fail "QUORV.LOG does not hold both calls in order: $log"
[[ -f $work/data/quorvane/drive/NOTE.TXT ]] || fail "a file of the user's on the drive is gone"
cmp -s "$build/share/dos/QVND.000" "$work/data/quorvane/drive/QVND.000" || fail "the drive's QVND.000 is not the build's"

mkdir "$work/other"
cp "$build"/examples/sample/QUORV.{CFG,DAT,IDX,CDX} "$work/other/"
run --book "$work/other" --keys '{Alt+.}{F2}1{Enter}x{Esc}'
[[ -s $work/other/QUORV.LOG ]] || fail "--book did not log into the other folder"
[[ $(tr -d '\r' <"$book/QUORV.LOG") == "$log" ]] || fail "--book changed the drive's book"
echo "run-twice-test: the book and its log stay between runs"
