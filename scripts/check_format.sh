#!/usr/bin/env bash
# Fails, listing the files, when a C++ file of the project differs from what clang-format makes of
# it (.clang-format at the root). `scripts/check_format.sh --fix` rewrites them instead. Generated
# tables are left as their generators write them.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format-14}
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:src/jsonschema/generated/*' ':!:src/http/unicode_lower_table.cpp')
if [[ ${1:-} == --fix ]]; then
  "$formatter" -i -- "${files[@]}"
  exit 0
fi
"$formatter" --dry-run --Werror -- "${files[@]}"
