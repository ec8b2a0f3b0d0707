#!/usr/bin/env bash
# Checks the tree's formatting and runs clang-tidy over every source file.
# Usage: tools/lint.sh BUILD_DIR   (a configured tree with compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/lint.sh BUILD_DIR}
mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.inc')
clang-format --dry-run --Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files formatted"
# Each unit is checked with the flags it is built with; headers through the
# units that include them. The consumer project builds only against an
# installed package, so it has no entry in this tree's compile commands.
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -v '^tests/consumer/')
# A unit that needs an optional library (OpenCV for the comparison) is built,
# and so checked, only where that library is installed.
mapfile -t units < <(for unit in "${units[@]}"; do
    if grep -q "\"file\": \"$PWD/$unit\"" "$build/compile_commands.json"; then
        echo "$unit"
    else
        echo "clang-tidy: $unit is not built here, skipped" >&2
    fi
done)
printf '%s\n' "${units[@]}" |
    xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet 2> >(grep -v -E '^[0-9]+ warnings? generated' >&2)
echo "clang-tidy: ${#units[@]} files clean"
