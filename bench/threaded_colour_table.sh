#!/usr/bin/env bash
# The threaded colour table of docs/speed.md: blur_image_view on 1, 3 and 4
# interleaved channels into a separate buffer on 1, 2, 4 and every CPU, and
# OpenCV's GaussianBlur on its default threads on the same images, in
# interleaved rounds. Prints the minimum of each over the rounds in ms, then
# for every CPU the speed-up per CPU (one thread's time / (time x CPUs))
# and the time against OpenCV's.
# Usage: bench/threaded_colour_table.sh [build-dir] [rounds]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
bench="$build/bench/gaussblur_bench"
opencv="$build/bench/opencv_bench"
[ -x "$bench" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }
cpus=$(nproc)
sizes='(1920x1080|3840x2160|8000x8000)'

for _ in $(seq "$rounds"); do
    "$bench" --benchmark_filter="^threaded_view/./(0|1|2|4)/$sizes" --benchmark_min_time=0.2 \
        2>/dev/null | awk '/real_time/ && $3 == "ms" {sub("/real_time", "", $1); print $1, $2}'
    if [ -x "$opencv" ]; then
        "$opencv" --benchmark_filter="default_threads(_colour/.)?/$sizes" \
            --benchmark_min_time=0.2 2>/dev/null |
            awk '/real_time/ && $3 == "ms" {sub("/real_time", "", $1); print $1, $2}'
    fi
done | awk -v cpus="$cpus" '
    { if (!($1 in best) || $2 + 0 < best[$1]) best[$1] = $2 + 0 }
    END {
        for (name in best) printf "%-56s %8.3f\n", name, best[name] | "sort"
        close("sort")
        print ""
        printf "%-32s %8s %12s %10s\n", "every CPU (" cpus ")", "ms", "per CPU", "/ OpenCV"
        for (name in best) {
            n = split(name, part, "/")
            if (part[1] != "threaded_view" || part[3] != "0") continue
            one = best["threaded_view/" part[2] "/1/" part[4]]
            cv = part[2] == 1 ? "opencv_GaussianBlur_default_threads/" part[4] \
                              : "opencv_GaussianBlur_default_threads_colour/" part[2] "/" part[4]
            row = sprintf("%-32s %8.3f %12.2f", part[2] " channels " part[4], best[name],
                          one / (best[name] * cpus))
            if (cv in best) row = row sprintf(" %10.3f", best[name] / best[cv])
            print row | "sort"
        }
    }'
