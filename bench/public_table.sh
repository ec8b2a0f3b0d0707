#!/usr/bin/env bash
# The tables of the public entries in docs/speed.md: blur_image and
# blur_image_parallel at 1, 2, 4, 8 and all CPUs on ordinary buffers, each
# vector path on the caller's thread, and OpenCV's GaussianBlur on one thread
# and on its default threads, from 640 x 480 to 16000 x 4000. Interleaved
# rounds in one run, the minimum of each over the rounds, in ms and in ns per
# pixel.
# Usage: bench/public_table.sh [build-dir] [rounds]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
bench="$build/bench/gaussblur_bench"
opencv="$build/bench/opencv_bench"
[ -x "$bench" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }

for _ in $(seq "$rounds"); do
    "$bench" --benchmark_filter='^(public|ordinary)/' --benchmark_min_time=0.2 2>/dev/null |
        awk '/real_time/ && $3 == "ms" {sub("/real_time", "", $1); print $1, $2}'
    if [ -x "$opencv" ]; then
        "$opencv" --benchmark_min_time=0.2 2>/dev/null |
            awk '/real_time/ && $3 == "ms" {sub("/real_time", "", $1); print $1, $2}'
    fi
done | awk '{ if (!($1 in best) || $2 + 0 < best[$1]) best[$1] = $2 + 0 }
            END {
                for (name in best) {
                    size = name; sub(".*/", "", size); split(size, wh, "x")
                    printf "%-52s %10.3f ms %7.3f ns/pixel\n", name, best[name],
                           best[name] * 1e6 / (wh[1] * wh[2])
                }
            }' | sort
