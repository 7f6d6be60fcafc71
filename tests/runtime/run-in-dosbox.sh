#!/usr/bin/env bash
# run-in-dosbox.sh DOSBOX_RUN DOS_DIR EXPECTED COMPARE
# Runs RTTEST.COM (with RTCHILD.COM) in DOSBox in a fresh folder and
# compares its output with the expected file.
set -euo pipefail
dosbox_run=$1 dos_dir=$2 expected=$3 compare=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/rttest.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$dos_dir/RTTEST.COM" "$dos_dir/RTCHILD.COM" "$work/"
"$dosbox_run" --timeout 60 "$work" 'SET RTVAR=hello world' 'RTTEST alpha  beta > RTTEST.OUT'
"$compare" "$work/RTTEST.OUT" "$expected"
