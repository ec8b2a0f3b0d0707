#!/usr/bin/env bash
# Outputs do not depend on how a batch is split: two processes started side
# by side (as xargs -P does) write the same bytes as one process over all.
# Usage: parallel_test.sh GAUSSBLUR
set -euo pipefail
gaussblur=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/single" "$work/split"
for i in 1 2 3 4 5 6; do
    head -c $((160 * 90)) /dev/urandom > "$work/single/frame$i.gray"
    cp "$work/single/frame$i.gray" "$work/split/"
done

(cd "$work/single" && "$gaussblur" 160 90 3 frame?.gray > timing.txt)
(cd "$work/split" && printf '%s\n' frame?.gray | xargs -P 2 -n 3 "$gaussblur" 160 90 3 > timing.txt)

for i in 1 2 3 4 5 6; do
    cmp "$work/single/frame$i.gray.out.gray" "$work/split/frame$i.gray.out.gray"
done
# Each process reports its own batch.
[ "$(grep -c '^time: .* 3 images => ' "$work/split/timing.txt")" = 2 ]
[ "$(grep -c '^time: .* 6 images => ' "$work/single/timing.txt")" = 1 ]
echo "split and single runs agree"
