#!/usr/bin/env bash
# A program built with -ffast-math starts with subnormals flushed to zero
# (and, on x86, read as zero). Linked with the library it must still get
# the tool's bytes: sigma 1e-45 leaves an image unchanged, sigma 1 keeps its
# subnormal weight.
# Usage: fast_math_test.sh GAUSSBLUR FAST_MATH_CALLER
set -euo pipefail
gaussblur=$(realpath "$1") caller=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((97 * 61)) /dev/urandom > in.gray
for sigma in 1e-45 1 3; do
    "$gaussblur" 97 61 "$sigma" in.gray > /dev/null
    "$caller" 97 61 "$sigma" in.gray caller.gray
    cmp in.gray.out.gray caller.gray || { echo "sigma $sigma differs"; exit 1; }
done
"$caller" 97 61 1e-45 in.gray caller.gray
cmp in.gray caller.gray
echo "the fast-math program blurs as the tool does"
