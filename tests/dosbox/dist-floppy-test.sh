#!/usr/bin/env bash
# The floppy image of the DOS distribution in DOSBox, as a user runs it:
# mounted as A: (imgmount a qvn.img -t floppy), QVN.BAT started from A:, the
# dialer popped up over a program and closed with Esc, then popped up again
# with F10 and Y, which unloads the loader. DOSBox's port 60h cannot be fed,
# so FGPROBE and FREEPOP (on C:) press the hotkey in software. Last, with
# the QVNK that QVN.BAT set, KEYSNAP runs A:\QVND.COM by itself and copies
# its window, which shows the sample book's first contact.
#
#   dist-floppy-test.sh DOSBOX_RUN IMAGE FGPROBE.COM FREEPOP.COM KEYSNAP.COM
set -euo pipefail
(($# == 5)) || { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
dosbox_run=$1 image=$2 fgprobe=$3 freepop=$4 keysnap=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "dist-floppy-test: $*" >&2; for f in "$work"/c/*.OUT "$work"/c/*.TXT; do echo "== $f" >&2; cat "$f" >&2; done; exit 1; }

mkdir "$work/c"
cp "$image" "$work/c/qvn.img"
cp "$fgprobe" "$work/c/FGPROBE.COM"
cp "$freepop" "$work/c/FREEPOP.COM"
cp "$keysnap" "$work/c/KEYSNAP.COM"
"$dosbox_run" --timeout 90 "$work/c" 'imgmount a qvn.img -t floppy' 'A:' 'CALL QVN.BAT' 'C:' \
  'FGPROBE SCREEN > SCREEN.OUT' 'FGPROBE BUSY 64 ARM > POPUP.OUT' 'FGPROBE GONE > AFTER.OUT' \
  'FREEPOP > FREE.OUT' 'KEYSNAP /C esc SNAP.OUT A:\QVND.COM' || fail "the DOSBox run failed"

screen=$(tr -d '\r' <"$work/c/SCREEN.OUT")
[[ $screen == *"Loading Quorvane Resident Dialer, Hotkey is ALT ."* ]] || fail "QVN.BAT did not start the loader"
[[ $screen == *"Swapping to EMS"* ]] || fail "the loader does not swap to DOSBox's EMS"
[[ $(tr -d '\r' <"$work/c/POPUP.OUT") == *$'KEY 1071\nINTACT'* ]] || fail "the pop-up over FGPROBE did not leave it intact"
[[ $(tr -d '\r' <"$work/c/AFTER.OUT") == RESIDENT ]] || fail "the loader did not stay after Esc"
[[ $(tr -d '\r' <"$work/c/FREE.OUT") == UNLOADED ]] || fail "F10 and Y did not unload the loader"
grep -q "Name  Adele Abernathy" "$work/c/SCREEN.TXT" || fail "QVND.COM did not show the sample book at QVNK"
echo "dist-floppy-test: qvn.img runs in DOSBox as shipped"
