#!/usr/bin/env bash
# Makes the copy of the dialer for a real DOS machine or another emulator:
# a staging folder, qvn-dos-VERSION.zip and the 1.44 MB floppy image qvn.img,
# all holding the same files with DOS names: the programs, the sample book,
# README.TXT (code page 437, CR LF), FILE_ID.DIZ and QVN.BAT.
#
#   make-dos-dist.sh VERSION OUTDIR BOOKDIR PROGRAM...
#
# The texts come from this folder. With SOURCE_DATE_EPOCH set, every file
# carries that time, so the zip and the image are the same on each build.
# MKFS_FAT and FSCK_FAT name dosfstools' programs (default: on PATH).
set -euo pipefail
(($# >= 4)) || { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
version=$1 out=$2 book=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)

stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage"
names=()
for program in "$@"; do
  cp "$program" "$stage/"
  names+=("$(basename "$program")")
done
for file in QUORV.CFG QUORV.DAT QUORV.IDX QUORV.CDX; do
  cp "$book/$file" "$stage/"
  names+=("$file")
done
# DOS reads its texts in code page 437 with CR LF line ends.
dos_text() {
  sed "s/@VERSION@/$version/g" "$1" | iconv -f UTF-8 -t CP437 | sed 's/$/\r/' >"$stage/$2"
  names+=("$2")
}
dos_text "$here/README.TXT.in" README.TXT
dos_text "$here/FILE_ID.DIZ.in" FILE_ID.DIZ
dos_text "$here/QVN.BAT" QVN.BAT
for name in "${names[@]}"; do
  [[ $name =~ ^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$ ]] || { echo "make-dos-dist: not a DOS name: $name" >&2; exit 1; }
done
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
  for name in "${names[@]}"; do touch -d "@$SOURCE_DATE_EPOCH" "$stage/$name"; done
fi

# Debian's zip; -k stores DOS names and attributes, -X no Unix extras.
zip_file=$out/qvn-dos-$version.zip
rm -f "$zip_file"
(cd "$stage" && zip -q -X -k "$zip_file" "${names[@]}")

# dosfstools formats the image (FAT12, 1.44 MB floppy geometry), mtools
# fills it; neither reads the user's configuration.
image=$out/qvn.img
rm -f "$image"
"${MKFS_FAT:-mkfs.fat}" -C -F 12 -n QVN --invariant "$image" 1440 >/dev/null
export MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1
for name in "${names[@]}"; do mcopy -i "$image" -m "$stage/$name" "::$name"; done
"${FSCK_FAT:-fsck.fat}" -n "$image" >/dev/null
