#!/usr/bin/env bash
# Builds the 32-bit Windows module build-win32/quillet.dll (and the programs that test it
# under Wine) with mingw-w64, then checks that it exports exactly the three host
# functions and imports only system DLLs.
# Usage: scripts/build_win32.sh [build folder]   (default: build-win32 in the repository)
# QUILLET_WIN32_PRESET names the configure preset (default win32; the CI uses win32-ci,
# which treats warnings as errors).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-win32}"
jobs=$(nproc)

cmake --preset "${QUILLET_WIN32_PRESET:-win32}" -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"

dll="$build/quillet.dll"
if [ ! -f "$dll" ]; then
  echo "build_win32: $dll was not built" >&2
  exit 1
fi
dump=$(i686-w64-mingw32-objdump -p "$dll")
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort | tr '\n' ' ')
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | sort -u | tr '\n' ' ')
echo "exports: $exports"
echo "imports: $imports"
status=0
if [ "$exports" != "CanUnload CreateClassInstance DeleteClassInstance " ]; then
  echo "build_win32: the module must export exactly CanUnload, CreateClassInstance, DeleteClassInstance" >&2
  status=1
fi
for name in $imports; do
  case "${name,,}" in
    kernel32.dll|user32.dll|advapi32.dll|msvcrt.dll|ole32.dll|oleaut32.dll|ws2_32.dll) ;;
    *) echo "build_win32: unexpected import $name" >&2; status=1 ;;
  esac
done
exit $status
