#!/usr/bin/env bash
# The DOS distribution's zip and floppy image hold the same files: the DOS
# programs named, the sample book, README.TXT, FILE_ID.DIZ and QVN.BAT, under
# DOS names; the image is a clean FAT12 floppy of 1.44 MB; the texts have CR
# LF line ends, and FILE_ID.DIZ fits the 10 lines of 45 characters archives
# show.
#
#   dos-dist-test.sh ZIP IMAGE PROGRAM...      (FSCK_FAT: dosfstools' fsck.fat)
set -euo pipefail
(($# >= 3)) || { sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
zip_file=$1 image=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "dos-dist-test: $*" >&2; exit 1; }
export MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1

expected=$(printf '%s\n' "$@" QUORV.CFG QUORV.DAT QUORV.IDX QUORV.CDX README.TXT FILE_ID.DIZ QVN.BAT | sort)
in_zip=$(zipinfo -1 "$zip_file" | sort)
[[ $in_zip == "$expected" ]] || fail "the zip holds"$'\n'"$in_zip"$'\n'"instead of"$'\n'"$expected"
in_image=$(mdir -b -i "$image" :: | sed 's|^::/||' | sort)
[[ $in_image == "$expected" ]] || fail "the image holds"$'\n'"$in_image"$'\n'"instead of"$'\n'"$expected"

[[ $(stat -c %s "$image") == 1474560 ]] || fail "the image is not 1.44 MB"
"${FSCK_FAT:-fsck.fat}" -n "$image" >/dev/null || fail "fsck.fat finds faults in the image"
info=$(minfo -i "$image" ::)
[[ $info == *'disk type="FAT12'* && $info == *'media byte: f0'* && $info == *'small size: 2880 sectors'* ]] ||
  fail "not a FAT12 1.44 MB floppy"

mkdir "$work/zip" "$work/image"
(cd "$work/zip" && unzip -q "$zip_file")
for name in $expected; do
  mcopy -i "$image" "::$name" "$work/image/$name"
  cmp -s "$work/zip/$name" "$work/image/$name" || fail "$name differs between the zip and the image"
done

for text in README.TXT FILE_ID.DIZ QVN.BAT; do
  file=$work/zip/$text
  [[ $(grep -c $'\r$' "$file") == $(wc -l <"$file") ]] || fail "$text has a line without CR LF"
  iconv -f CP437 -t UTF-8 "$file" >/dev/null || fail "$text is not code page 437"
done
tr -d '\r' <"$work/zip/FILE_ID.DIZ" | awk 'length($0) > 45 { bad = 1 } END { exit bad || NR > 10 }' ||
  fail "FILE_ID.DIZ has more than 10 lines or a line over 45 characters"
grep -q "386" "$work/zip/README.TXT" || fail "README.TXT does not say it needs a 386"
grep -q "QVNLOAD" "$work/zip/QVN.BAT" || fail "QVN.BAT does not start QVNLOAD"
echo "dos-dist-test: $(basename "$zip_file") and $(basename "$image") hold the same $(wc -w <<<"$expected") files"
