#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) into build-fuzz/ and runs every one
# for SECONDS seconds, all at once, one process per target. Prints the executions of
# each target and the inputs that crashed (build-fuzz/findings/<target>/; those of the
# run before move to build-fuzz/findings.previous/).
#
#   scripts/run_fuzzers.sh SECONDS [TARGET...]
#
# The corpora grow in build-fuzz/corpus/<target>/, seeded from the test fixtures by
# tests/fuzz/make_seeds.py; logs are in build-fuzz/logs/<target>.log. The build runs
# QUILLET_FUZZ_BUILD_JOBS compilers at once (4 unless set), as the machine may be shared.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift

build=build-fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${QUILLET_FUZZ_BUILD_JOBS:-4}" >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

if [ ! -d "$build/seeds" ]; then
  /usr/bin/python3 tests/fuzz/make_seeds.py "$build/seeds.tmp"
  mv "$build/seeds.tmp" "$build/seeds"
fi

mkdir -p "$build/logs"
# Findings of an earlier run are kept aside, so the table counts this run's only.
if [ -d "$build/findings" ]; then
  rm -rf "$build/findings.previous"
  mv "$build/findings" "$build/findings.previous"
fi
pids=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  if [ -d "$build/seeds/$target" ]; then cp -n "$build/seeds/$target"/* "$corpus"/ 2>/dev/null || true; fi
  extra=()
  case "$target" in
    fuzz_xlsx_*) extra=(-dict=tests/fuzz/xml.dict) ;;
  esac
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/$target" "$corpus" "${extra[@]}" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
    >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
done

printf '%-28s %14s %9s  %s\n' target executions findings "first finding"
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  count=$(find "$build/findings/$target" -type f | wc -l)
  first=$(find "$build/findings/$target" -type f | sort | sed -n 1p)
  printf '%-28s %14s %9s  %s\n' "$target" "${runs:-?}" "$count" "$first"
done
exit $status
