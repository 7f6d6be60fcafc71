#!/usr/bin/env bash
# Set-up, build, and the main job: the dialer on the sample address book, in
# the virtual PC, in this terminal. Esc ends the dialer, QVND.000 starts it
# again at the prompt, Ctrl-] leaves the virtual PC.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
build=${QVN_BUILD_DIR:-build}

# Drive C: of the virtual PC: the dialer, and the sample book in C:\BOOK.
drive=$build/main-drive
rm -rf "$drive"
mkdir -p "$drive/BOOK"
cp "$build/dos/QVND.000" "$drive/"
cp "$build"/examples/sample/QUORV.* "$drive/BOOK/"

exec "$build/vpc/runner/qvnpc" --drive "C=$drive" --env 'QVNK=C:\BOOK' --run QVND.000 "$@"
