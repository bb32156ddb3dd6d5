#!/usr/bin/env bash
# A larger round of the formula differential: random formula workbooks calculated by
# LibreOffice and by the engine, compared cell by cell (the CI run compares three).
# Usage: tools/formula_differential.sh [first-last seeds]   (default 1-200, 150 formulas each)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${QUILLET_BUILD:-build}"
export QUILLET_SOURCE_DIR=$PWD QUILLET_BUILD_DIR=$PWD/$build QUILLET_MODULE=$PWD/$build/libquillet.so
QUILLET_FORMULA_SEEDS="${1:-1-200}" "$build/tests/test_engine" --gtest_filter='FormulaLibreOffice.*'
