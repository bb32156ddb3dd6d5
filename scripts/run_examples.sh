#!/usr/bin/env bash
# Sets up the machine (Debian 12, as root), builds the module and the command-line host,
# and converts the example workbooks of examples/: first the promotion workbooks, then
# the project workbooks. The host prints every notice and each saved CSV path; outputs go
# to out/promotion and out/project (emptied first, so every file is from this run). The
# host prints UTF-8; the CSV files themselves are code page 936.
#   scripts/run_examples.sh        (QUILLET_BUILD_DIR=dir uses another build folder;
#                                   the Windows cross tools are installed only when
#                                   QUILLET_WITH_WIN32=1)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUILLET_BUILD_DIR:-build}

QUILLET_WITH_WIN32=${QUILLET_WITH_WIN32:-0} bash scripts/setup.sh

# Always configured and built: an up-to-date build costs seconds, a stale one misleads.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target quillet quillet_host -j"$(nproc)"
[ -f examples/reference/mapping.xlsx ] || /usr/bin/python3 examples/make_examples.py

ref=examples/reference
rm -rf out/promotion out/project
mkdir -p out/promotion out/project
common=(dbmapsheet="$ref/mapping.xlsx" dbcustomer="$ref/customers.xlsx"
        dbproduct="$ref/products.xlsx" dbproject="$ref/projects.xlsx")

echo "== promotion2csv =="
"$build/quillet" function=promotion2csv filedir=examples/promotion/ file2match='*.xlsx' \
  "${common[@]}" destDir=out/promotion/ || echo "(result code $?)"
echo "== project2csv =="
"$build/quillet" function=project2csv filedir=examples/project/ file2match='*.xlsx' \
  "${common[@]}" destDir=out/project/ || echo "(result code $?)"
