#!/usr/bin/env bash
# scripts/dosbox.sh as a user runs it, without a display: the generated
# configuration mounts the programs and the book, QVND.COM starts by name
# and shows the book, and bad usage is refused.
#
#   dosbox_script_test.sh SCRIPT DOS_DIR BOOK_DIR
set -euo pipefail
script=$1 dos_dir=$2 book_src=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/qvn-dosbox-script.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/programs" "$work/my book"
cp "$dos_dir/QVND.COM" "$dos_dir/KEYSNAP.COM" "$work/programs/"
cp "$book_src"/QUORV.* "$work/my book/"

# The configuration a user would otherwise write by hand.
conf=$("$script" --programs "$work/programs" --serial "directserial realport:ttyS0" --print-config "$work/my book")
for line in "mount c \"$work/programs\"" "mount d \"$work/my book\"" 'set QVNK=D:\' 'QVND.COM' \
            'serial1=directserial realport:ttyS0'; do
  grep -qxF "$line" <<<"$conf" || fail "configuration lacks: $line"$'\n'"$conf"
done
! grep -qx 'exit' <<<"$conf" || fail "DOSBox would leave without --exit"

# A run: KEYSNAP puts Down into the keyboard buffer, starts QVND.COM, copies
# the screen when the dialer waits for the next key and then types Esc.
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy QVN_DOSBOX_EXIT=1 timeout --kill-after=5 90 \
  "$script" --programs "$work/programs" --run 'KEYSNAP /C esc RESULT.TXT QVND.COM down' "$work/my book" \
  >"$work/dosbox.log" 2>&1 || fail "dosbox.sh ended with $? ($(tail -n 5 "$work/dosbox.log"))"
[[ -f $work/programs/RESULT.TXT ]] || fail "the dialer did not run: no RESULT.TXT"
result=$(tr -d '\r' <"$work/programs/RESULT.TXT")
[[ $result == $'exit 0\nkeys left 0\nscreen restored\ncursor restored' ]] || fail "KEYSNAP found: $result"
screen=$(tr -d '\r' <"$work/programs/SCREEN.TXT")
grep -q 'Quorvane Resident Dialer' <<<"$screen" || fail "no pop-up on the screen:"$'\n'"$screen"
grep -q 'NOTES' <<<"$screen" || fail "no contact on the screen (book not found?):"$'\n'"$screen"

# Bad usage.
set +e
"$script" >/dev/null 2>&1; [[ $? == 2 ]] || fail "no book folder: not status 2"
"$script" --print-config "$work/none" >/dev/null 2>&1; [[ $? == 2 ]] || fail "missing book folder: not status 2"
"$script" --programs "$work/none" --print-config "$work/my book" >/dev/null 2>&1
[[ $? == 2 ]] || fail "missing programs folder: not status 2"
set -e
echo PASS
