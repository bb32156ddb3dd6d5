#!/usr/bin/env bash
# Builds Quillet with AddressSanitizer and UndefinedBehaviorSanitizer (clang) into
# build-asan/ and runs the whole Linux test suite there:
#
#   bash scripts/run_sanitized_tests.sh
#
# Any sanitizer report fails the test program that made it. The module is loaded by the
# test programs, which bring the sanitizer runtimes.
set -euo pipefail
cd "$(dirname "$0")/.."

QUILLET_WITH_WIN32=0 bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 1800)
