#!/usr/bin/env bash
# Set-up, build, and every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
build=${QVN_BUILD_DIR:-build}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
