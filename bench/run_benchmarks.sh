#!/usr/bin/env bash
# The benchmark command: builds Release, generates the workloads from fixed seeds (into
# the build folder, never committed), and prints for each job our figure and each peer's
# from the same run: the median wall time and median peak resident memory of RUNS runs
# (default 5), with the load average of the machine beside each figure.
#
#   bash bench/run_benchmarks.sh [JOB...]     jobs: read write conversion many win32 xls formulas
#
# QUILLET_BENCH_BUILD  build folder (default build-bench)
# QUILLET_BENCH_RUNS   runs per figure (default 5)
# QUILLET_BENCH_PEERS  0 skips the peers (LibreOffice, openpyxl, xlsx2csv, libxlsxwriter)
# The Windows job builds the 32-bit DLL (QUILLET_BENCH_WIN32_BUILD, default
# build-win32-bench) and reads the same workbook with engine=embedded under Wine in the
# zh-CN locale; the host times itself, so Wine's own start-up is measured apart.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="${QUILLET_BENCH_BUILD:-build-bench}"
runs="${QUILLET_BENCH_RUNS:-5}"
peers="${QUILLET_BENCH_PEERS:-1}"
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(read write conversion many win32 xls)
python=/usr/bin/python3
rows=100000
cols=10

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLET_BENCH=ON -DQUILLET_TESTS=OFF >/dev/null &&
  cmake --build "$build" -j 6 --target quillet count_host >/dev/null || {
  echo "run_benchmarks: the Release build failed" >&2
  exit 1
}
build=$(cd "$build" && pwd)
module="$build/libquillet.so"
host="$build/bench/count_host"
data="$build/bench_data"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$data"

median() { sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else print v[int((NR + 1) / 2)]}'; }
load() { cut -d' ' -f1 /proc/loadavg; }

# measure LABEL COMMAND...: RUNS runs of the command under /usr/bin/time; prints the
# median wall time, the median peak RSS and, for our host, the median of the time it
# reports itself. PREPARE, when set, runs before every run (not timed).
measure() {
  local label=$1
  shift
  local i
  start_figures m
  for ((i = 0; i < runs; i++)); do
    run_once m "$label" "$@" || return 1
  done
  print_figures m "$label"
}

# measure_alternating LABEL_A LABEL_B -- COMMAND_A... -- COMMAND_B...: as measure for
# each command, their runs alternating (A, B, A, B, ...), so that both see the load of
# the same minutes; prints A's line then B's; last_inside_a and last_inside_b are set.
measure_alternating() {
  local label_a=$1 label_b=$2 i
  shift 3
  local a=() b=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  start_figures a
  start_figures b
  for ((i = 0; i < runs; i++)); do
    run_once a "$label_a" "${a[@]}" || return 1
    run_once b "$label_b" "${b[@]}" || return 1
  done
  print_figures a "$label_a" && last_inside_a=$last_inside &&
    print_figures b "$label_b" && last_inside_b=$last_inside
}

# The figures of one measured command, kept under a KEY.
start_figures() {
  declare -g -a "walls_$1=()" "peaks_$1=()" "inside_$1=()" "loads_$1=()"
}

# run_once KEY LABEL COMMAND...: one timed run, its figures added under KEY.
run_once() {
  local -n walls=walls_$1 peaks=peaks_$1 inside=inside_$1 loads=loads_$1
  local label=$2 out status
  shift 2
  [ -n "${PREPARE:-}" ] && eval "$PREPARE"
  loads+=("$(load)")
  out=$(/usr/bin/time -f '%e %M' -o "$work/time" "$@" 2>"$work/stderr")
  status=$?
  if [ $status -ne 0 ]; then
    printf '%-44s failed (exit %d): %s\n' "$label" $status \
      "$(printf '%s\n' "$out" "$(tail -3 "$work/stderr")" | tr '\n' ' ' | cut -c1-160)"
    return 1
  fi
  walls+=("$(cut -d' ' -f1 "$work/time")")
  peaks+=("$(awk '{printf "%.0f", $2 / 1024}' "$work/time")")
  case $out in *seconds=*) inside+=("$(printf '%s' "$out" | sed -E 's/.*seconds=([0-9.]+).*/\1/')") ;; esac
}

# print_figures KEY LABEL: the medians of KEY's runs; sets last_inside.
print_figures() {
  local -n walls=walls_$1 peaks=peaks_$1 inside=inside_$1 loads=loads_$1
  local label=$2 extra=""
  last_inside=""
  if [ ${#inside[@]} -gt 0 ]; then
    last_inside=$(printf '%s\n' "${inside[@]}" | median)
    extra=$(printf '  (inside the host %s s)' "$last_inside")
  fi
  printf '%-44s %7s s %6s MiB   load %s%s\n' "$label" "$(printf '%s\n' "${walls[@]}" | median)" \
    "$(printf '%s\n' "${peaks[@]}" | median)" "$(printf '%s\n' "${loads[@]}" | median)" "$extra"
}

soffice_profile="file://$work/lo-profile"
have() { command -v "$1" >/dev/null 2>&1; }

read_book="$data/read_sst_${rows}x${cols}.xlsx"
ensure_read_book() {
  [ -f "$read_book" ] || $python bench/make_read_workload.py "$read_book" $rows $cols || exit 1
}

job_read() {
  ensure_read_book
  echo "== read every value of ${rows} x ${cols} ($(du -h "$read_book" | cut -f1) .xlsx, shared strings) to a counting host"
  measure "Quillet (exports, counting host)" "$host" "$module" function=read \
    filename="$read_book" sheet=Data engine=embedded
  [ "$peers" = 1 ] || return 0
  measure "openpyxl read_only" $python bench/peers/openpyxl_read.py "$read_book"
  have xlsx2csv && measure "xlsx2csv" sh -c 'xlsx2csv "$1" > /dev/null' - "$read_book"
  have soffice && measure "LibreOffice headless, convert to csv" soffice \
    -env:UserInstallation="$soffice_profile" --headless --convert-to csv --outdir "$work/lo" "$read_book"
}

job_write() {
  echo "== write ${rows} x ${cols} texts and save .xlsx"
  # Blocks of more than 32,767 rows are refused while the write goes in one block; the
  # same million cells are then measured as 25,000 x 40.
  PREPARE="rm -f '$work/out.xlsx'" measure "Quillet (exports, table as parameters)" "$host" "$module" \
    --table ${rows}x${cols} function=write filename="$work/out.xlsx" sheet=Sheet1 autosave=1 engine=embedded ||
    PREPARE="rm -f '$work/out.xlsx'" measure "Quillet, the same cells as 25000 x 40" "$host" "$module" \
      --table 25000x40 function=write filename="$work/out.xlsx" sheet=Sheet1 autosave=1 engine=embedded
  [ "$peers" = 1 ] || return 0
  if cc -O2 -o "$work/xlsxwriter_write" bench/peers/xlsxwriter_write.c -lxlsxwriter 2>"$work/cc.log"; then
    measure "libxlsxwriter constant_memory (C)" "$work/xlsxwriter_write" "$work/lxw.xlsx" $rows $cols
  else
    echo "libxlsxwriter constant_memory (C)            not built (Debian package libxlsxwriter-dev)"
  fi
  measure "openpyxl write_only" $python bench/peers/openpyxl_write.py "$work/opx.xlsx" $rows $cols
}

conversion_data="$data/conversion"
job_conversion() {
  if [ ! -f "$conversion_data/complete" ]; then
    rm -rf "$conversion_data" && mkdir -p "$conversion_data" &&
      $python bench/bench_conversion_data.py "$conversion_data" || exit 1
  fi
  echo "== promotion conversion: 20 workbooks x 2,000 rows, 3 lookups a row"
  measure "Quillet promotion2csv" "$host" "$module" function=promotion2csv \
    filedir="$conversion_data/in/" file2match='*.xlsx' dbmapsheet="$conversion_data/mapping.xlsx" \
    dbproduct="$conversion_data/products.xlsx" dbcustomer="$conversion_data/customers.xlsx" \
    dbproject="$conversion_data/projects.xlsx" destDir="$conversion_data/out/" engine=embedded
}

job_many() {
  echo "== conversion of 500 workbooks (memory flat in the number of workbooks)"
  if [ -f bench/conversion_many.sh ]; then
    host="$host" module="$module" data="$data" runs="$runs" bash bench/conversion_many.sh
  else
    echo "(not measured yet: bench/conversion_many.sh is still to come)"
  fi
}

job_win32() {
  ensure_read_book
  echo "== the Windows DLL: read ${rows} x ${cols} with engine=embedded under 32-bit Wine (zh-CN)"
  if ! have i686-w64-mingw32-g++ || ! have wine; then
    echo "(skipped: needs g++-mingw-w64-i686 and wine32)"
    return 0
  fi
  local wbuild="${QUILLET_BENCH_WIN32_BUILD:-build-win32-bench}"
  cmake -S . -B "$wbuild" -DCMAKE_BUILD_TYPE=Release -DQUILLET_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null &&
    cmake --build "$wbuild" -j 6 --target quillet >/dev/null &&
    i686-w64-mingw32-g++ -O2 -std=c++17 -static -Iinclude -o "$work/count_host.exe" \
      bench/count_host.cpp bench/module_loader_win32.cpp -lpsapi &&
    i686-w64-mingw32-g++ -O2 -std=c++17 -static -Iinclude -o "$work/system_share.exe" \
      bench/system_share.cpp bench/module_loader_win32.cpp -lpsapi || {
    echo "(the Windows build failed)"
    return 1
  }
  export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export LOCPATH="$work/locales"
  mkdir -p "$LOCPATH"
  localedef -i zh_CN -f UTF-8 "$LOCPATH/zh_CN.UTF-8" >/dev/null 2>&1
  export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
  wineboot --init >/dev/null 2>&1
  wineserver -p >/dev/null 2>&1
  local dll book
  dll=$(printf 'Z:%s' "$(cd "$wbuild" && pwd)/quillet.dll" | tr '/' '\\')
  book=$(printf 'Z:%s' "$read_book" | tr '/' '\\')
  # Wine's start-up: the same program, which stops at once without arguments.
  measure "Wine start-up alone (host without arguments)" sh -c 'wine "$1" >/dev/null 2>&1; [ $? -eq 64 ]' - "$work/count_host.exe"
  # The Linux build's read in turn with the DLL's, so that both see the same load.
  measure_alternating "Quillet DLL under Wine (wall incl. start-up)" \
    "Quillet Linux build, the same read again" -- \
    wine "$work/count_host.exe" "$dll" function=read filename="$book" sheet=Data engine=embedded -- \
    "$host" "$module" function=read filename="$read_book" sheet=Data engine=embedded || return 0
  local wine_read=$last_inside_a
  [ -n "$wine_read" ] && [ -n "$last_inside_b" ] &&
    awk -v w="$wine_read" -v l="$last_inside_b" 'BEGIN {printf "the DLL under Wine takes %.1fx the Linux time (inside the hosts)\n", w / l}' || return 0
  # What each build spends inside the host besides the read: the same job on a workbook
  # that is not there (loading the module and, under Wine, the system's OLE libraries,
  # setting up OLE, the component and the embedded application), then the ratio of the
  # reads with that taken off both sides.
  local linux_read=$last_inside_b
  measure "the DLL's job on a missing workbook" sh -c 'wine "$@"; [ $? -eq 1 ]' - \
    "$work/count_host.exe" "$dll" function=read filename='Z:\missing.xlsx' sheet=Data engine=embedded &&
    local wine_fixed=$last_inside &&
    measure "the Linux build's job on a missing workbook" sh -c '"$@"; [ $? -eq 1 ]' - \
      "$host" "$module" function=read filename=/missing.xlsx sheet=Data engine=embedded &&
    awk -v w="$wine_read" -v wf="$wine_fixed" -v l="$linux_read" -v lf="$last_inside" \
      'BEGIN {printf "the DLL under Wine takes %.1fx the Linux time without that\n", (w - wf) / (l - lf)}'
  # Wine's own share inside the host, measured apart with no code of ours: the job above
  # also takes off our own start-up (the module's image, its static set-up, making the
  # component and the embedded application, the failed open and its message). system_share
  # makes only the requests the host and the module make of the system around our work:
  # it loads the libraries the DLL imports (read from its import table, in that order, as
  # the loader loads them; they bring in their own dependencies) and calls OleInitialize
  # and OleUninitialize on its thread as the component does when it is made and deleted.
  # Under Wine that time is Wine's own code (its loader, ole32, user32 and gdi32 set-up,
  # and, headless, the desktop process it starts for the first window station use); the
  # libraries' work during the read itself (oleaut32's BSTRs, heap) is not counted.
  local imports
  imports=$(i686-w64-mingw32-objdump -p "$wbuild/quillet.dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$imports" ] &&
    measure "Wine's own share (system_share: imports, OLE)" wine "$work/system_share.exe" $imports &&
    awk -v w="$wine_read" -v ws="$last_inside" -v l="$linux_read" \
      'BEGIN {printf "the DLL under Wine takes %.1fx the Linux time with only Wine'"'"'s own share taken off\n", (w - ws) / l}'
  wineserver -k >/dev/null 2>&1
}

. bench/job_xls.sh

# The formula engine on a 100,000-formula planning workbook beside LibreOffice (UNO).
job_formulas() {
  echo "== formulas"
  cmake --build "$build" -j 6 --target bench_formulas >/dev/null && "$build/bench/bench_formulas"
}

echo "Quillet benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), medians of $runs runs"
for j in "${jobs[@]}"; do
  case $j in
    read | write | conversion | many | win32 | xls | formulas) "job_$j" ;;
    *) echo "run_benchmarks: unknown job $j" >&2; exit 64 ;;
  esac
done
