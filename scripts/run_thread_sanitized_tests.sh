#!/usr/bin/env bash
# Builds Quillet with ThreadSanitizer (clang) into build-tsan/ and runs the tests that
# drive the module as a host does, the eight-thread host among them, and the platform's
# tests of the threads that run work at once (some in a forked child, which
# ThreadSanitizer refuses unless told die_after_fork=0, as the test preset does):
#
#   bash scripts/run_thread_sanitized_tests.sh
#
# Any data race that ThreadSanitizer reports fails the test program that made it.
set -euo pipefail
cd "$(dirname "$0")/.."

QUILLET_WITH_WIN32=0 bash scripts/setup.sh

jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
# Preset "tsan" of CMakePresets.json; its test preset picks the tests and sets TSAN_OPTIONS.
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
