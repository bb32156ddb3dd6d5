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
# Preset "asan" of CMakePresets.json; its test preset sets ASAN_OPTIONS and UBSAN_OPTIONS.
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
