#!/usr/bin/env bash
# Converts the example workbooks of examples/ with the command-line host: first the
# promotion workbooks, then the project workbooks. The host prints every notice and each
# saved CSV path; outputs go to out/promotion and out/project. The host prints UTF-8;
# the CSV files themselves are code page 936.
#   scripts/run_examples.sh        (builds build/ first when the host is missing;
#                                   QUILLET_BUILD_DIR=dir uses another build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUILLET_BUILD_DIR:-build}

if [ ! -x "$build/quillet" ] || [ ! -f "$build/libquillet.so" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target quillet quillet_host -j"$(nproc)"
fi
[ -f examples/reference/mapping.xlsx ] || /usr/bin/python3 examples/make_examples.py

ref=examples/reference
mkdir -p out/promotion out/project
common=(dbmapsheet="$ref/mapping.xlsx" dbcustomer="$ref/customers.xlsx"
        dbproduct="$ref/products.xlsx" dbproject="$ref/projects.xlsx")

echo "== promotion2csv =="
"$build/quillet" function=promotion2csv filedir=examples/promotion/ file2match='*.xlsx' \
  "${common[@]}" destDir=out/promotion/ || echo "(result code $?)"
echo "== project2csv =="
"$build/quillet" function=project2csv filedir=examples/project/ file2match='*.xlsx' \
  "${common[@]}" destDir=out/project/ || echo "(result code $?)"
