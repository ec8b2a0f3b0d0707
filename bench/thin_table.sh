#!/usr/bin/env bash
# The thin-shapes table of docs/speed.md: each implementation's time per
# pixel on images 1 to 64 pixels wide or tall (about 2^21 pixels each) as a
# ratio to its time per pixel on a square of the same pixel count, the
# minimum of each over interleaved rounds. Given a second build directory,
# it is run in the same rounds and its ratios are printed beside, so that a
# change is measured before and after on one machine at one time. With
# THIN=samples it gives the wider sample types' columns instead (uint16,
# int16 and float32 on one channel through each vector path's interleaved
# entry, each against its own square), with THIN=all both; SHAPES, an
# extended regular expression, keeps the shapes it matches.
# Usage: [THIN=bytes|samples|all] [SHAPES=regex] bench/thin_table.sh [build-dir] [rounds] [other-build-dir]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
other=${3:-}
case ${THIN:-bytes} in
bytes) filter='^thin/' ;;
samples) filter='^thin_samples/' ;;
all) filter='^thin(_samples)?/' ;;
*) echo "THIN is bytes, samples or all" >&2; exit 1 ;;
esac
shapes=${SHAPES:-.}
# The square is every column's reference.
[ "$shapes" = . ] || shapes="($shapes)|^1448x1448\$"
for dir in "$build" $other; do
    [ -x "$dir/bench/gaussblur_bench" ] ||
        { echo "build first: cmake --workflow --preset default ($dir)" >&2; exit 1; }
done

for _ in $(seq "$rounds"); do
    for dir in "$build" $other; do
        "$dir/bench/gaussblur_bench" --benchmark_filter="$filter" --benchmark_min_time=0.1 \
            2>/dev/null |
            awk -v dir="$dir" -v shapes="$shapes" '/real_time/ {
                    for (i = 1; i <= NF; ++i) if ($i ~ /^ns_per_pix=/) { sub("ns_per_pix=", "", $i); v = $i }
                    split($1, part, "/"); if (part[3] ~ shapes) print dir, part[2], part[3], v }'
    done
done | awk '
    { key = $1 " " $2 " " $3
      if (!(key in best) || $4 + 0 < best[key]) best[key] = $4 + 0
      if (!($1 in seen_dir)) { seen_dir[$1] = 1; dirs[++ndirs] = $1 }
      if (!($2 in seen_path)) { seen_path[$2] = 1; paths[++npaths] = $2 }
      if (!($3 in seen_shape)) { seen_shape[$3] = 1; shapes[++nshapes] = $3 } }
    END {
        square = "1448x1448"
        printf "%-14s", "shape"
        for (p = 1; p <= npaths; ++p) for (d = 1; d <= ndirs; ++d)
            printf " %12s", paths[p] (ndirs > 1 ? "/" d : "")
        printf "\n"
        for (s = 1; s <= nshapes; ++s) {
            printf "%-14s", shapes[s]
            for (p = 1; p <= npaths; ++p) for (d = 1; d <= ndirs; ++d) {
                key = dirs[d] " " paths[p] " " shapes[s]
                base = best[dirs[d] " " paths[p] " " square]
                if (shapes[s] == square) printf " %9.3f ns", best[key]
                else printf " %12.2f", best[key] / base
            }
            printf "\n"
        }
        if (ndirs > 1) for (d = 1; d <= ndirs; ++d) printf "/%d: %s\n", d, dirs[d]
    }'
