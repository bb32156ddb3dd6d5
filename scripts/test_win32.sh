#!/usr/bin/env bash
# Builds the 32-bit Windows module and runs its tests under Wine, in a private Wine
# prefix below a temporary folder:
#   - the platform layer against the real kernel32/oleaut32 (shared test vectors,
#     VARIANT/SAFEARRAY conversions, a Dispatch behind a real IDispatch), in the en-US
#     and zh-CN locales;
#   - a host written in C that calls every slot by number as an MSVC host does, with
#     the MSVC-call probe, and a C++ host compiled as MSVC compiles it;
#   - jobs through the DLL: without Excel installed (code 17), through a COM server of
#     the tests' own registered as "Excel.Application", and with the embedded engine
#     over real OLE (read, write in every save format, GetValue, execmacro, both
#     conversions).
# Prints one 'N passed, N failed' line at the end; exits non-zero when anything failed.
# QUILLET_WIN32_BUILD names the build folder (default build-win32), QUILLET_LINUX_BUILD
# the Linux build whose conversion output is compared (default build).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="${QUILLET_WIN32_BUILD:-build-win32}"

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }
finish() {
  echo "== [${SECONDS}s] done"
  echo "win32: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-win32.XXXXXX")
if bash scripts/build_win32.sh "$build" > "$work/build.log" 2>&1; then
  pass
  grep -E '^(exports|imports):' "$work/build.log"
else
  tail -40 "$work/build.log"
  rm -rf "$work"
  fail "build, exports or imports"
  finish
fi
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# Wine takes its locale from LANG/LC_ALL; the locales are compiled into the work folder
# so that nothing on the machine changes.
export LOCPATH="$work/locales"
mkdir -p "$LOCPATH"
for l in en_US zh_CN; do
  localedef -i "$l" -f UTF-8 "$LOCPATH/$l.UTF-8" >/dev/null 2>&1 ||
    echo "note: locale $l could not be compiled (Debian package locales)"
done
in_locale() {  # in_locale <xx_YY> <command...>
  local l=$1
  shift
  LANG="$l.UTF-8" LC_ALL="$l.UTF-8" "$@"
}
in_locale en_US wineboot --init >/dev/null 2>&1 || true
# One server for the whole run (stopped by cleanup), so the programs start quickly.
wineserver -p >/dev/null 2>&1 || true

# The tally line of a program: "<name>: N passed, M failed".
add_tally() {  # add_tally <label> <output> <exit status>
  local line p f
  line=$(printf '%s\n' "$2" | tr -d '\r' | grep -E '^[A-Za-z0-9_]+: [0-9]+ passed, [0-9]+ failed$' | tail -1)
  if [ -z "$line" ]; then
    fail "$1 ended without its tally (exit $3)"
    printf '%s\n' "$2" | tail -20
    return
  fi
  p=$(printf '%s' "$line" | sed -E 's/.*: ([0-9]+) passed.*/\1/')
  f=$(printf '%s' "$line" | sed -E 's/.*passed, ([0-9]+) failed/\1/')
  passed=$((passed + p))
  failed=$((failed + f))
  if [ "$3" -ne 0 ] || [ "$f" -ne 0 ]; then
    echo "FAILED: $1 (exit $3)"
    printf '%s\n' "$2" | grep -E '^FAIL' | head -40
    [ "$f" -eq 0 ] && failed=$((failed + 1))
  fi
  echo "$1: $line"
}

# Wine's drive Z: is the root of the Unix file system.
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }
tests="$build/tests/win32"
dll=$(winpath "$(cd "$build" && pwd)/quillet.dll")

# The workbook the jobs read, written by openpyxl.
# A folder name outside ASCII: paths travel as code page 936 texts.
data="$work/数据"
mkdir -p "$data"
/usr/bin/python3 - "$data" <<'PY'
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
for row in [["Name", "Qty", "Code"], ["苹果", 3, "007"], ["pear", 5, "012"]]:
    ws.append(row)
wb.create_sheet("Other")["A1"] = "x"
wb.save(sys.argv[1] + "/book.xlsx")
PY
book=$(winpath "$data/book.xlsx")

# A symbolic link for the save-through-a-link test (Wine's CreateSymbolicLinkW makes none).
mkdir -p "$work/links/real"
ln -s real/book.csv "$work/links/link.csv"
export QUILLET_LINK_FOLDER="$(winpath "$work/links")"

echo "== [${SECONDS}s] platform layer"
# (a) the platform layer in both locales
for pair in en_US:1252 zh_CN:936; do
  l=${pair%%:*}
  out=$(in_locale "$l" env QUILLET_EXPECT_ACP="${pair##*:}" timeout 120 wine "$tests/platform_win32.exe" 2>&1 | tr -d '\r')
  add_tally "platform_win32 ($l)" "$out" $?
done

echo "== [${SECONDS}s] C host"
# (b) the C host: every slot by number, the probe with and without misalignment
out=$(timeout 120 wine "$tests/c_host_win32.exe" "$dll" abi 2>&1 | tr -d '\r')
add_tally "c_host_win32 abi" "$out" $?
printf '%s\n' "$out" | grep '^probe' | sed 's/^/  /'

# A C++ host as MSVC compiles it (clang in MSVC mode), reading the fixture through the
# public header's C++ interface and deleting with `delete p`.
msvc_host="$work/msvc_host.exe"
if clang++ --target=i686-pc-windows-msvc -std=c++17 -ffreestanding -fno-rtti -fno-exceptions -O1 \
    -Wall -Wextra -I include -c tests/win32/msvc_host.cpp -o "$work/msvc_host.obj" &&
  i686-w64-mingw32-g++ "$work/msvc_host.obj" -o "$msvc_host" -static -lshell32; then
  out=$(in_locale zh_CN timeout 120 wine "$msvc_host" "$dll" "$book" 2>&1 | tr -d '\r')
  add_tally "msvc_host" "$out" $?
else
  fail "msvc_host could not be built"
fi

echo "== [${SECONDS}s] jobs through the DLL"
# (c, d) jobs through the DLL, in the zh-CN locale (code page 936)

job() {  # job <expected file> <job arguments...>: the callbacks must match exactly
  local expected=$1 got
  shift
  got=$(in_locale zh_CN timeout 120 wine "$tests/c_host_win32.exe" "$dll" job "$@" 2>&1 | tr -d '\r')
  if [ "$got" = "$(cat "$expected")" ]; then
    pass
  else
    fail "job $*"
    diff <(printf '%s\n' "$got") "$expected" | head -20
  fi
}
expect() { cat > "$work/expected"; }

# Excel is not installed under Wine: Init fails with 17.
expect <<EOF2
M 1 17 [Quillet::Init]Failed!
CanUnload 1
EOF2
job "$work/expected" opt:function=read "opt:filename=$book" opt:sheet=Data exec

# With a server registered under "Excel.Application" (the embedded engine behind a COM
# class of the tests' own), the ordinary path creates it through CLSIDFromProgID and
# CoCreateInstance.
server_id='{9D3F2C61-4B7A-4E0F-8C21-5A6B7C8D9E01}'
server_dll=$(winpath "$(cd "$tests" && pwd)/fake_excel_server.dll")
wine reg add 'HKCR\Excel.Application\CLSID' /ve /d "$server_id" /f >/dev/null 2>&1 &&
  wine reg add "HKCR\\CLSID\\$server_id\\InprocServer32" /ve /d "$server_dll" /f >/dev/null 2>&1 &&
  wine reg add "HKCR\\CLSID\\$server_id\\InprocServer32" /v ThreadingModel /d Apartment /f >/dev/null 2>&1 ||
  fail "registering the test server"
expect <<EOF2
M 1 1 [Quillet::Open]Success! Reading data From: $book
V 1 0 Name=苹果
V 1 1 Qty=3
V 1 1 Code=007
V 1 2 Name=pear
V 1 1 Qty=5
V 1 1 Code=012
M 1 0 [Quillet::Read]Success!
CanUnload 1
EOF2
job "$work/expected" opt:function=read "opt:filename=$book" opt:sheet=data exec
wine reg delete 'HKCR\Excel.Application' /f >/dev/null 2>&1 || fail "removing the test server"

# The embedded engine through a real in-process IDispatch.
embedded=(opt:engine=embedded)
expect <<EOF2
M 1 1 [Quillet::Open]Success! Reading data From: $book
V 1 0 Name=苹果
V 1 1 Qty=3
V 1 1 Code=007
V 1 2 Name=pear
V 1 1 Qty=5
V 1 1 Code=012
M 1 0 [Quillet::Read]Success!
CanUnload 1
EOF2
job "$work/expected" "${embedded[@]}" opt:function=read "opt:filename=$book" opt:sheet=data exec

expect <<EOF2
M 1 21 [Quillet::SelectSheet]Failed! Sheet:Missing
M 1 19 [Quillet::Open]Failed! File:$(winpath "$data/none.xlsx")
CanUnload 1
EOF2
job "$work/expected" "${embedded[@]}" opt:function=read "opt:filename=$book" opt:sheet=Missing exec \
  "opt:filename=$(winpath "$data/none.xlsx")" exec

expect <<EOF2
V 1 0 pear=5
M 1 0 [Quillet::GetValue]Success!
V 1 0 B=3
V 1 1 C=007
M 1 0 [Quillet::GetValues]Success!
CanUnload 1
EOF2
job "$work/expected" "${embedded[@]}" opt:function=GetValue "opt:filename=$book" opt:sheet=Data \
  opt:mapkeycol=A opt:mapkey=pear opt:mapvalcol=B exec opt:mapkey=苹果 opt:mapvalcol=B,C exec

# The engine has no macro language: Run fails, the job closes at level 2 with 16.
expect <<EOF2
M 1 1 Open Success! Running Macro: $book
M 2 16 
CanUnload 1
EOF2
job "$work/expected" "${embedded[@]}" opt:function=execmacro "opt:filename=$book" opt:macro=Module1.Total exec

# Write a table into a new workbook, save it, and read it back with openpyxl.
out_book=$(winpath "$data/written.xlsx")
expect <<EOF2
M 1 1 [Quillet::Open]Success! Writing data To: $out_book
M 1 0 [Quillet::Save]Success: $out_book
CanUnload 1
EOF2
job "$work/expected" "${embedded[@]}" cell0:Name=橙子 cell1:Code=0042 cell2:Name=kiwi cell1:Code=7 \
  opt:function=write "opt:filename=$out_book" opt:sheet=Out opt:autosave=true exec
if [ -f "$data/written.xlsx" ] && /usr/bin/python3 - "$data/written.xlsx" <<'PY'
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Out"]
cells = [[c.value for c in row] for row in ws.iter_rows()]
ok = cells == [["Name", "Code"], ["橙子", "0042"], ["kiwi", "7"]]
print("written.xlsx holds", cells)
sys.exit(0 if ok else 1)
PY
then pass; else fail "written.xlsx as openpyxl reads it"; fi

# Writing again over the saved file replaces it (clear, then header and rows).
expect <<EOF2
M 1 1 [Quillet::Open]Success! Writing data To: $out_book
M 1 0 [Quillet::Save]Success: $out_book
CanUnload 1
EOF2
job "$work/expected" "${embedded[@]}" cell0:Name=z opt:function=write "opt:filename=$out_book" \
  opt:sheet=Out opt:autosave=true exec
if /usr/bin/python3 - "$data/written.xlsx" <<'PY'
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Out"]
cells = [[c.value for c in row] for row in ws.iter_rows()]
sys.exit(0 if cells == [["Name"], ["z"]] else 1)
PY
then pass; else fail "written.xlsx after the second write"; fi

# A CSV save: code page 936 bytes, CR LF after every record.
out_csv=$(winpath "$data/written.csv")
expect <<EOF2
M 1 1 [Quillet::Open]Success! Writing data To: $out_csv
M 1 0 [Quillet::Save]Success: $out_csv
CanUnload 1
EOF2
job "$work/expected" "${embedded[@]}" cell0:Name=橙子 cell1:Code=0042 cell2:Name=kiwi,1 cell1:Code=7 \
  opt:function=write "opt:filename=$out_csv" opt:sheet=Out opt:autosave=true exec
if /usr/bin/python3 - "$data/written.csv" <<'PY'
import csv, io, sys
raw = open(sys.argv[1], "rb").read()
rows = list(csv.reader(io.StringIO(raw.decode("gbk"), newline="")))
ok = raw.endswith(b"\r\n") and rows == [["Name", "Code"], ["橙子", "0042"], ["kiwi,1", "7"]]
print("written.csv holds", rows)
sys.exit(0 if ok else 1)
PY
then pass; else fail "written.csv as Python's csv module reads it"; fi

# A web page (code 44) and an Excel 97-2003 workbook (code 56), read back by Python's
# HTML parser and (at the end) by LibreOffice.
for ext in html xls; do
  target=$(winpath "$data/written.$ext")
  expect <<EOF2
M 1 1 [Quillet::Open]Success! Writing data To: $target
M 1 0 [Quillet::Save]Success: $target
CanUnload 1
EOF2
  job "$work/expected" "${embedded[@]}" cell0:Name=橙子 cell1:Code=0042 opt:function=write \
    "opt:filename=$target" opt:sheet=Out opt:autosave=true exec
done
if /usr/bin/python3 - "$data/written.html" <<'PY'
import sys
from html.parser import HTMLParser
class Cells(HTMLParser):
    def __init__(self):
        super().__init__()
        self.cells, self.inside = [], False
    def handle_starttag(self, tag, attrs):
        if tag == "td": self.inside = True; self.cells.append("")
    def handle_endtag(self, tag):
        if tag == "td": self.inside = False
    def handle_data(self, data):
        if self.inside: self.cells[-1] += data
page = Cells()
page.feed(open(sys.argv[1], "rb").read().decode("gbk"))
sys.exit(0 if page.cells == ["Name", "Code", "橙子", "0042"] else 1)
PY
then pass; else fail "written.html as Python's HTML parser reads it"; fi

echo "== [${SECONDS}s] conversions"
# The conversions of the example workbooks; where a Linux build exists (run_tests.sh
# builds one first), its output files must be the same, up to the time of the run.
ref="$root/examples/reference"
linux="${QUILLET_LINUX_BUILD:-build}"
references=(dbmapsheet="$ref/mapping.xlsx" dbcustomer="$ref/customers.xlsx"
            dbproduct="$ref/products.xlsx" dbproject="$ref/projects.xlsx")
convert() {  # convert <kind: project|promotion> <expected csv names...>
  local kind=$1 dest="$work/${1}_out/" destw conv csvs ok=1 n=0 name r
  shift
  mkdir -p "$dest"
  destw=$(winpath "$dest")
  local args=()
  for r in "${references[@]}"; do args+=("opt:${r%%=*}=$(winpath "${r#*=}")"); done
  conv=$(in_locale zh_CN timeout 300 wine "$tests/c_host_win32.exe" "$dll" job "${embedded[@]}" \
    "opt:function=${kind}2csv" "opt:filedir=$(winpath "$root/examples/$kind/")" "opt:file2match=*.xlsx" \
    "${args[@]}" "opt:destDir=$destw" exec 2>&1 | tr -d '\r')
  printf '%s\n' "$conv" | grep -q '^M 1 0 ' || ok=0
  for name in "$@"; do
    # The saved CSV paths come back as values: position 0 first, then 2.
    printf '%s\n' "$conv" | grep -qxF "V 1 $([ $n -eq 0 ] && echo 0 || echo 2) filepath=$destw$name" || ok=0
    [ -s "$dest/$name" ] || ok=0
    n=$((n + 1))
  done
  if [ "$ok" = 1 ]; then
    pass
  else
    fail "${kind}2csv through the DLL"
    printf '%s\n' "$conv" | tail -10
  fi
  if [ -x "$linux/quillet" ] && [ -f "$linux/libquillet.so" ]; then
    local linux_dest="$work/${kind}_linux/" same=1
    mkdir -p "$linux_dest"
    "$linux/quillet" "function=${kind}2csv" "filedir=examples/$kind/" 'file2match=*.xlsx' \
      "${references[@]}" "destDir=$linux_dest" >/dev/null 2>&1
    for name in "$@"; do
      # The upload references carry the time of the run.
      if ! cmp -s <(LC_ALL=C sed -E 's/[0-9]{8}_[0-9]{6}/STAMP/g' "$dest/$name" 2>/dev/null) \
          <(LC_ALL=C sed -E 's/[0-9]{8}_[0-9]{6}/STAMP/g' "$linux_dest/$name" 2>/dev/null) ||
          [ ! -s "$linux_dest/$name" ]; then
        same=0
        echo "differs from the Linux build: $name"
      fi
    done
    if [ "$same" = 1 ]; then pass; else fail "${kind}2csv: Windows and Linux outputs differ"; fi
  else
    echo "note: no Linux build in $linux/, the ${kind} output was not compared"
  fi
}
convert project project_east.csv project_south.csv
convert promotion promo_east-ETRM.csv promo_plain.csv promo_south-SOUTH.csv

# The Excel 97-2003 workbook as LibreOffice reads it (after the Wine runs: Wine programs
# started after LibreOffice in the same session were seen to start slowly).
if soffice --headless "-env:UserInstallation=file://$work/libreoffice" \
    --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir "$work/xls_csv" \
    "$data/written.xls" >/dev/null 2>&1 &&
  [ "$(tr -d '\r' < "$work/xls_csv/written.csv")" = "$(printf 'Name,Code\n橙子,0042')" ]; then
  pass
else
  fail "written.xls as LibreOffice reads it"
fi

finish
