#!/usr/bin/env bash
# Checks that the lines changed since BASE (default: where this branch left main) follow
# .clang-format. Only changed lines are checked: the rest of the tree keeps its layout, so
# branches never fight over a reformatting. Prints the formatter's diff and exits 1 when
# there is one; --fix applies it to the working tree instead.
#
#   bash scripts/check_format.sh [--fix] [BASE]
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
base="${1:-$(git merge-base HEAD main)}"
files=(-- '*.cpp' '*.h' '*.c')

if [ "$fix" = 1 ]; then
  git clang-format --force "$base" "${files[@]}"
  exit 0
fi
out=$(git clang-format --diff "$base" "${files[@]}" || true)
if printf '%s\n' "$out" | grep -q '^diff --git'; then
  printf '%s\n' "$out"
  echo "check_format: the lines above differ from .clang-format (fix: bash scripts/check_format.sh --fix)" >&2
  exit 1
fi
echo "check_format: changed lines follow .clang-format"
