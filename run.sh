#!/usr/bin/env bash
# Set-up, build, and the main job: QVNLOAD resident in the virtual PC, in
# this terminal, with the dialer on the sample address book; Alt with the
# period key pops it up over the prompt or over a running program (VIEW
# README.TXT, for one). Esc closes it, F10 and Y unload the loader, Ctrl-]
# leaves the virtual PC.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
build=${QVN_BUILD_DIR:-build}

# Drive C: of the virtual PC: the loader, the dialer, a text viewer with a
# text to view, and the sample book in C:\BOOK; the swap medium is EMS.
drive=$build/main-drive
rm -rf "$drive"
mkdir -p "$drive/BOOK"
cp "$build/dos/QVND.000" "$build/dos/QVND.COM" "$build/dos/QVNLOAD.COM" "$build/dos/VIEW.COM" "$drive/"
sed 's/$/\r/' README.md >"$drive/README.TXT"
cp "$build"/examples/sample/QUORV.* "$drive/BOOK/"

exec "$build/vpc/runner/qvnpc" --drive "C=$drive" --env 'QVNK=C:\BOOK' --env 'TEMP=C:\' \
  --ems-kb 2048 --xms-kb 2048 --run QVNLOAD.COM "$@"
