#!/usr/bin/env bash
# Makes the .deb of the build in BUILD, installs it with dpkg into a scratch
# root (its own dpkg database, nothing of the host's touched), and runs the
# installed programs from there: qvnbook --version and check on the installed
# sample book, and a headless qvnpc run of the installed dialer on it.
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
[[ $("$bin/qvnpc" --version) == "qvnpc ${version#qvnbook }" ]] || fail "qvnpc --version differs from qvnbook's"
[[ -s $root/usr/share/man/man1/qvnpc.1 && -s $root/usr/share/man/man1/qvnbook.1 ]] || fail "manual pages missing"

"$bin/qvnbook" check "$share/sample" > "$work/check.txt" || { cat "$work/check.txt" >&2; fail "installed sample book fails check"; }

drive=$work/drive
mkdir -p "$drive/BOOK"
cp "$share/dos/QVND.COM" "$drive/"
cp "$share"/sample/QUORV.* "$drive/BOOK/"
"$bin/qvnpc" --headless --drive "C=$drive" --env 'QVNK=C:\BOOK' --run QVND \
  --keys '{dump}{Esc}' --screen "$work/screen.txt" --timeout 60 ||
  fail "headless qvnpc run of the installed dialer failed"
grep -q "Quorvane Resident Dialer" "$work/screen.txt" || { cat "$work/screen.txt" >&2; fail "the dialer's window was not on the screen"; }
echo "package-selftest: $(basename "$deb") installs and runs"
