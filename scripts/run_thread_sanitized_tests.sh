#!/usr/bin/env bash
# Builds Quillet with ThreadSanitizer (clang) into build-tsan/ and runs the tests that
# drive the module as a host does, the eight-thread host among them:
#
#   bash scripts/run_thread_sanitized_tests.sh [ctest -R pattern]
#
# Any data race that ThreadSanitizer reports fails the test program that made it.
set -euo pipefail
cd "$(dirname "$0")/.."

QUILLET_WITH_WIN32=0 bash scripts/setup.sh

jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_TSAN=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-tsan -j "$jobs"
export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1
(cd build-tsan && ctest --output-on-failure -j "$jobs" --timeout 1800 -R "${1:-^(module|c_host|component)$}")
