#!/usr/bin/env bash
# Mends the debug-symbol package CPack makes beside the .deb, as Debian's
# checker wants it: md5sums with the package's own paths (CPack writes its
# staging folder's), debug files that are not executable, and the doc folder
# a link to the main package's, which holds the copyright and the changelog
# (as Debian's own debug packages have it).
#
#   repack-dbgsym.sh DDEB
set -euo pipefail
(($# == 1)) || { sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
ddeb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg-deb -R "$ddeb" "$root"
package=$(dpkg-deb -f "$ddeb" Package)
find "$root/usr/lib/debug" -type f -name '*.debug' -exec chmod 0644 {} +
mkdir -p "$root/usr/share/doc"
ln -s "$(dpkg-deb -f "$ddeb" Depends | sed 's/ .*//')" "$root/usr/share/doc/$package"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"
dpkg-deb --root-owner-group -b "$root" "$ddeb" >/dev/null
