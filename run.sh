#!/usr/bin/env bash
# Set-up, build, and the main job (scripts/qvn, the launcher the package
# installs as qvn) from this build: QVNLOAD resident in the virtual PC, in
# this terminal, with the dialer on the user's book, kept between runs in
# $XDG_DATA_HOME/quorvane/drive (~/.local/share/quorvane/drive). Arguments go
# to scripts/qvn: --book DIR, or options of qvnpc. QVN_NO_SETUP=1 skips the
# set-up and the build (the build is there already).
set -euo pipefail
cd "$(dirname "$0")"
[[ ${QVN_NO_SETUP:-0} == 1 ]] || scripts/setup.sh
build=${QVN_BUILD_DIR:-build}
[[ $build == /* ]] || build=$(pwd)/$build
QVN_PROGRAMS=$build/share/dos QVN_SAMPLE=$build/examples/sample QVNPC=$build/vpc/runner/qvnpc \
  exec scripts/qvn "$@"
