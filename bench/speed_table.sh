#!/usr/bin/env bash
# The speed tables of docs/speed.md: blur_image per implementation at the
# common frame sizes and the thin shapes, OpenCV's GaussianBlur, and the
# arithmetic limit, run as interleaved rounds in one run so that a noisy
# machine affects all alike. Prints the minimum of each over the rounds, in
# ms (for the limit, the ms of one 1920 x 1080 frame's arithmetic), then
# each vector path's frames, and its colour rows, against the limit of its
# registers (xmm for SSE2, ymm for AVX2, zmm for AVX-512) at that size.
# Run it on one CPU: taskset -c 2 bench/speed_table.sh build 5
# Usage: bench/speed_table.sh [build-dir] [rounds] [benchmark filter]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
filter=${3:-.}
bench="$build/bench/gaussblur_bench"
opencv="$build/bench/opencv_bench"
limit="$build/bench/arithmetic_limit"
[ -x "$bench" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }

for _ in $(seq "$rounds"); do
    if [ -x "$limit" ]; then
        "$limit" 2>/dev/null | sed -n -E 's/^([^ ]+)\/real_time .*frame_ms=([0-9.]+).*/\1 \2/p'
    fi
    "$bench" --benchmark_filter="$filter" --benchmark_min_time=0.2 2>/dev/null |
        awk '/real_time/ && $3 == "ms" {sub("/real_time", "", $1); print $1, $2}'
    if [ -x "$opencv" ]; then
        "$opencv" --benchmark_filter="$filter" --benchmark_min_time=0.2 2>/dev/null |
            awk '/real_time/ && $3 == "ms" {sub("/real_time", "", $1); print $1, $2}'
    fi
done | awk '
    { if (!($1 in best) || $2 + 0 < best[$1]) best[$1] = $2 + 0 }
    END {
        for (name in best) printf "%-40s %10.3f\n", name, best[name] | "sort"
        close("sort")
        width["sse2"] = "xmm"; width["avx2"] = "ymm"; width["avx512"] = "zmm"
        header = 0
        for (name in best) {
            split(name, part, "/")
            if (part[1] == "blur_image") {
                path = part[2]; split(part[3], size, "x")
                planes = size[1] * size[2] / (1920 * 1080)
            } else if (part[1] == "channels" && (part[2] == "interleaved" || part[2] == "planes")) {
                path = part[3]; planes = part[4]
            } else continue
            if (!(path in width) || !(("arithmetic_limit/" width[path]) in best)) continue
            arithmetic = best["arithmetic_limit/" width[path]] * planes
            if (!header) { print ""; printf "%-40s %10s\n", "row", "/ limit"; header = 1 }
            printf "%-40s %10.2f\n", name, best[name] / arithmetic | "sort"
        }
        close("sort")
    }'
