#!/usr/bin/env bash
# Set-up, build, and the main job: the virtual PC in this terminal.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
build=${QVN_BUILD_DIR:-build}
exec "$build/vpc/runner/qvnpc" --clock-real-time "$@"
