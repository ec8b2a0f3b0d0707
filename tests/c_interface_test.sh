#!/usr/bin/env bash
# The C interface from a C program and from Python's ctypes, against the
# tool's own outputs: the tool blurs four random planes one by one, and each
# caller interleaves them as 1 to 4 channels and must get the tool's bytes
# in each.
# Usage: c_interface_test.sh GAUSSBLUR C_CHECK CTYPES_SCRIPT SHARED_LIBRARY
set -euo pipefail
tool=$1 check=$2 script=$3 library=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Sizes across bands, chunks and the thin images' own paths.
for size in "130 70" "7 90" "300 3" "1 40"; do
    read -r width height <<<"$size"
    for c in 0 1 2 3; do
        head -c $((width * height)) /dev/urandom >"plane$c.gray"
        "$tool" "$width" "$height" 2.5 "plane$c.gray" >/dev/null
    done
    pairs=()
    for c in 0 1 2 3; do
        pairs+=("plane$c.gray" "plane$c.gray.out.gray")
        "$check" "$width" "$height" 2.5 "${pairs[@]}"
    done
    if [ "$script" = - ]; then
        continue
    fi
    if ! command -v python3 >/dev/null 2>&1; then
        echo "python3 not found: the ctypes caller was not run"
        script=-
        continue
    fi
    python3 "$script" "$library" "$width" "$height" 2.5 plane{0,1,2,3}.gray
done
