#!/usr/bin/env bash
# Every C and C++ source git tracks follows the tree's .clang-format.
# usage: check_format.sh SOURCE_DIR CLANG_FORMAT
set -uo pipefail
cd "$1" || exit 1
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: nothing to list the sources by"
  exit 77
fi
status=0
while IFS= read -r -d '' file; do
  if ! "$2" --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "not in the tree's format: $file (clang-format -i $file)"
    status=1
  fi
done < <(git ls-files -z -- '*.c' '*.h' '*.cpp' '*.inc')
exit $status
