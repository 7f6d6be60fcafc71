#!/usr/bin/env bash
# Makes the .deb of the build in BUILD, checks it and its debug-symbol
# package with lintian (no error), installs it with dpkg into a scratch root
# (its own dpkg database, nothing of the host's touched), and runs the
# installed programs from there: every program's --version, qvnbook check on
# the installed sample book, a headless qvnpc run of the installed dialer on
# it, qvn headless on an XDG data folder of its own, and qvn-dosbox finding
# the installed DOS programs.
#
#   package-selftest.sh BUILD
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "package-selftest: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/quorvane_*.deb 2>/dev/null | head -n 1)
[[ -n $deb ]] || fail "no quorvane_*.deb made"

ddeb=$(ls "$work"/out/quorvane-dbgsym_*.ddeb 2>/dev/null | head -n 1)
[[ -n $ddeb ]] || fail "no quorvane-dbgsym_*.ddeb made"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" "$ddeb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian found errors"; }
else
  fail "lintian is not installed (scripts/setup.sh installs it)"
fi
description=$(dpkg-deb -f "$deb" Description)
(($(wc -l <<<"$description") > 3)) || fail "the package has no long description"
[[ $(dpkg-deb -f "$deb" Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "the Maintainer field is not NAME <ADDRESS>"

depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libunicorn* ]] || fail "the package does not depend on Unicorn: $depends"

root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: > "$root/var/lib/dpkg/status"
# The scratch root has none of the package's dependencies: they are on the
# host, where the installed programs find them when run.
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -i "$deb" > "$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }

bin=$root/usr/bin
share=$root/usr/share/quorvane
version=$("$bin/qvnbook" --version)
[[ $version =~ ^qvnbook\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "qvnbook --version said: $version"
for program in qvnpc qvnmodem; do
  [[ $("$bin/$program" --version) == "$program ${version#qvnbook }" ]] || fail "$program --version differs from qvnbook's"
done
for program in qvnpc qvnbook qvnmodem qvn qvn-dosbox; do
  [[ -x $bin/$program ]] || fail "bin/$program is not installed"
  gzip -t "$root/usr/share/man/man1/$program.1.gz" 2>/dev/null || fail "no gzipped manual page for $program"
  [[ $(file -b "$bin/$program") != *ELF* || $(file -b "$bin/$program") == *", stripped"* ]] || fail "$program is not stripped"
done
# qvnbook's page holds every command's options.
page=$(zcat "$root/usr/share/man/man1/qvnbook.1.gz")
for text in '.SS import' '.SS config' '\-\-strict' 'EXIT STATUS' 'CSV COLUMNS' 'QUORV.LOG' 'QUORV.CTY'; do
  [[ $page == *"$text"* ]] || fail "qvnbook's manual page lacks $text"
done
doc=$root/usr/share/doc/quorvane
[[ -s $doc/copyright ]] && gzip -t "$doc/changelog.gz" || fail "copyright or changelog.gz missing"
for completion in qvnpc qvnbook; do
  [[ -s $root/usr/share/bash-completion/completions/$completion ]] || fail "no bash completion for $completion"
done
share_files=$(cd "$share" && ls dos qvn-dos-*.zip qvn.img | tr '\n' ' ')
for file in QVNLOAD.COM QVND.000 QVND.COM README.TXT qvn-dos- qvn.img; do
  [[ $share_files == *$file* ]] || fail "share/quorvane lacks $file: $share_files"
done

"$bin/qvnbook" check "$share/sample" > "$work/check.txt" || { cat "$work/check.txt" >&2; fail "installed sample book fails check"; }

drive=$work/drive
mkdir -p "$drive/BOOK"
cp "$share/dos/QVND.COM" "$drive/"
cp "$share"/sample/QUORV.* "$drive/BOOK/"
"$bin/qvnpc" --headless --drive "C=$drive" --env 'QVNK=C:\BOOK' --run QVND \
  --keys '{dump}{Esc}' --screen "$work/screen.txt" --timeout 60 ||
  fail "headless qvnpc run of the installed dialer failed"
grep -q "Quorvane Resident Dialer" "$work/screen.txt" || { cat "$work/screen.txt" >&2; fail "the dialer's window was not on the screen"; }
# The launcher on an XDG data folder of its own: the sample book is copied
# there and the dialer pops up over the prompt.
xdg=$work/xdg
XDG_DATA_HOME=$xdg "$bin/qvn" --headless --keys '{Alt+.}{dump}{Esc}' --screen "$work/qvn.txt" --timeout 60 \
  2>"$work/qvn.err" || { cat "$work/qvn.err" >&2; fail "qvn --headless failed"; }
grep -q "Adele Abernathy" "$work/qvn.txt" || { cat "$work/qvn.txt" >&2; fail "qvn did not pop the dialer up on the sample book"; }
[[ -f $xdg/quorvane/drive/BOOK/QUORV.DAT && -f $xdg/quorvane/drive/QVNLOAD.COM ]] || fail "qvn did not fill its drive in XDG_DATA_HOME"

conf=$("$bin/qvn-dosbox" --resident --print-config "$share/sample")
grep -qxF "mount c \"$share/dos\"" <<<"$conf" || fail "qvn-dosbox did not find the installed programs: $conf"
grep -qx 'QVNLOAD.COM' <<<"$conf" || fail "qvn-dosbox --resident does not start QVNLOAD: $conf"
echo "package-selftest: $(basename "$deb") is lintian-clean, installs and runs"
