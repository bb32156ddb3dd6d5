#!/usr/bin/env bash
# Sets up a Debian 12 machine (as root), builds Quillet and runs the whole test suite:
# the Linux tests through CTest, then the Windows DLL's tests under Wine. Both builds
# treat compiler warnings as errors (presets "ci" and "win32-ci" of CMakePresets.json).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

if [ "${QUILLET_WITH_WIN32:-1}" = "1" ] && [ -f scripts/test_win32.sh ]; then
  QUILLET_WIN32_PRESET=win32-ci bash scripts/test_win32.sh
fi
