#!/usr/bin/env bash
# Fails when a C++ source differs from what clang-format makes of it with the project's style.
#   tools/check-format.sh        (check)
#   tools/check-format.sh --fix  (rewrite in place)
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/engine/data/')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
  echo "${#files[@]} files formatted as .clang-format says"
fi
