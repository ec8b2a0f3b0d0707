#!/usr/bin/env bash
# The speed tables of docs/speed.md: blur_image per implementation at the
# common frame sizes and the thin shapes, OpenCV's GaussianBlur, and the
# arithmetic limit, run as interleaved rounds in one run so that a noisy
# machine affects all alike. Prints the minimum of each over the rounds, in
# ms (for the limit, the ms of one 1920 x 1080 frame's arithmetic).
# Usage: bench/speed_table.sh [build-dir] [rounds]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
bench="$build/bench/gaussblur_bench"
opencv="$build/bench/opencv_bench"
limit="$build/bench/arithmetic_limit"
[ -x "$bench" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }

for _ in $(seq "$rounds"); do
    if [ -x "$limit" ]; then
        "$limit" 2>/dev/null | sed -n -E 's/^([^ ]+)\/real_time .*frame_ms=([0-9.]+).*/\1 \2/p'
    fi
    "$bench" --benchmark_min_time=0.2 2>/dev/null |
        awk '/real_time/ && $3 == "ms" {sub("/real_time", "", $1); print $1, $2}'
    if [ -x "$opencv" ]; then
        "$opencv" --benchmark_min_time=0.2 2>/dev/null |
            awk '/real_time/ && $3 == "ms" {sub("/real_time", "", $1); print $1, $2}'
    fi
done | awk '{ if (!($1 in best) || $2 + 0 < best[$1]) best[$1] = $2 + 0 }
            END { for (name in best) printf "%-40s %10.3f\n", name, best[name] }' | sort
