#!/usr/bin/env bash
# The colour table of docs/speed.md: 1 to 4 interleaved channels of a
# 1920 x 1080 image on one thread through blur_image_view and each path's
# interleaved entry, as many grey planes through the same path, and
# OpenCV's GaussianBlur on CV_8UC1 to CV_8UC4, in interleaved rounds so
# that a noisy machine affects all alike. Prints the minimum of each over
# the rounds in ms, then each interleaved row against its path's grey
# plane times the channels and against OpenCV on as many channels.
# Run it on one CPU: taskset -c 2 bench/channels_table.sh build 7
# Usage: bench/channels_table.sh [build-dir] [rounds]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
bench="$build/bench/gaussblur_bench"
opencv="$build/bench/opencv_bench"
[ -x "$bench" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }

for _ in $(seq "$rounds"); do
    "$bench" --benchmark_filter='^channels/' --benchmark_min_time=0.2 2>/dev/null |
        awk '/real_time/ && $3 == "ms" {sub("/real_time", "", $1); print $1, $2}'
    if [ -x "$opencv" ]; then
        "$opencv" --benchmark_filter='_channels/' --benchmark_min_time=0.2 2>/dev/null |
            awk '/real_time/ && $3 == "ms" {sub("/real_time", "", $1); print $1, $2}'
    fi
done | awk '
    { if (!($1 in best) || $2 + 0 < best[$1]) best[$1] = $2 + 0 }
    END {
        for (name in best) printf "%-52s %8.3f\n", name, best[name] | "sort"
        close("sort")
        print ""
        printf "%-36s %8s %10s %10s\n", "interleaved row", "ms", "/ n grey", "/ OpenCV"
        for (name in best) {
            n = split(name, part, "/")
            if (part[2] == "view") { grey = "channels/grey_planes/1/1920x1080"; c = part[3] }
            else if (part[2] == "interleaved") { grey = "channels/planes/" part[3] "/1/1920x1080"; c = part[4] }
            else continue
            cv = "opencv_GaussianBlur_channels/" c "/1920x1080"
            row = sprintf("%-36s %8.3f %10.3f", name, best[name], best[name] / (c * best[grey]))
            if (cv in best) row = row sprintf(" %10.3f", best[name] / best[cv])
            print row | "sort"
        }
        close("sort")
    }'
