#!/usr/bin/env bash
# Sets up a Debian 12 machine (as root), builds Quillet and runs the whole test suite:
# the Linux tests through CTest, then the Windows DLL's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 900)

if [ "${QUILLET_WITH_WIN32:-1}" = "1" ] && [ -f scripts/test_win32.sh ]; then
  bash scripts/test_win32.sh
fi
