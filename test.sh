#!/usr/bin/env bash
# Set-up, build, and every test; then the host code's tests once more in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer (QVN_SANITIZE=0
# skips that second round). Extra arguments go to both ctest runs.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
build=${QVN_BUILD_DIR:-build}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"

if [[ ${QVN_SANITIZE:-1} != 0 ]]; then
  sanitized=$build-sanitize
  cmake -S . -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVN_SANITIZE=ON \
    -DQVN_BUILD_BENCH=OFF -DQVN_BUILD_FUZZ=OFF
  cmake --build "$sanitized" -j"$(nproc)"
  # DOSBox and the package are not host code of ours; their tests run once, above.
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$sanitized" --output-on-failure -j"$(nproc)" -LE 'dosbox|package' "$@"
fi
