#!/usr/bin/env bash
# Builds the 32-bit Windows module and runs its tests under Wine, through CTest in the
# build folder (the table of tests is tests/win32/CMakeLists.txt), in a private Wine
# prefix inside that folder:
#   - the platform layer against the real kernel32/oleaut32 (shared test vectors,
#     VARIANT/SAFEARRAY conversions, a Dispatch behind a real IDispatch), in the en-US
#     and zh-CN locales;
#   - a host written in C that calls every slot by number as an MSVC host does, with
#     the MSVC-call probe, and a C++ host compiled as MSVC compiles it;
#   - jobs through the DLL: without Excel installed (code 17), through a COM server of
#     the tests' own registered as "Excel.Application", and with the embedded engine
#     over real OLE (read, write in every save format, GetValue, execmacro, both
#     conversions), the saved files read back by openpyxl, Python and LibreOffice.
# Prints one 'N passed, N failed' line at the end (every check of the test programs,
# every job and read-back, and the build with its exports and imports); exits non-zero
# when anything failed. One test alone: ctest --test-dir build-win32 -R NAME.
# QUILLET_WIN32_BUILD names the build folder (default build-win32), QUILLET_LINUX_BUILD
# the Linux build whose conversion output is compared (default build).
set -uo pipefail
cd "$(dirname "$0")/.."
build="${QUILLET_WIN32_BUILD:-build-win32}"

log=$(mktemp "${TMPDIR:-/tmp}/quillet-win32-build.XXXXXX")
trap 'rm -f "$log"' EXIT
if bash scripts/build_win32.sh "$build" > "$log" 2>&1; then
  build_result=--build-passed
  grep -E '^(exports|imports):' "$log"
else
  tail -40 "$log"
  echo "FAILED: build, exports or imports"
  echo "win32: 0 passed, 1 failed"
  exit 1
fi

echo "== [${SECONDS}s] tests under Wine"
rm -f "$build/win32_tests.xml"
(cd "$build" && ctest -j "$(nproc)" --timeout 900 --test-output-size-passed 4000000 \
  --test-output-size-failed 4000000 --output-junit win32_tests.xml > ctest.log 2>&1)
(cd "$build" && ctest --show-only=json-v1 > win32_tests.json)
if [ ! -f "$build/win32_tests.xml" ]; then
  tail -40 "$build/ctest.log"
  echo "win32: 0 passed, 1 failed"
  exit 1
fi
echo "== [${SECONDS}s] done"
/usr/bin/python3 scripts/win32_tally.py "$build/win32_tests.xml" "$build/win32_tests.json" "$build_result"
