#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (when missing) and builds everything.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ clang lld llvm libclang-rt-14-dev libunicorn-dev dosbox
          libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev sqlite3 pkg-config
          help2man dpkg-dev zip unzip mtools dosfstools lintian bash-completion file
          iaxmodem libicu-dev libphonenumber-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

build=${QVN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
