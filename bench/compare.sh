#!/usr/bin/env bash
# Measures, interleaved in one run so that a noisy machine affects all alike:
#   - the tool's own ms/image on a batch of 20 files of 1920 x 1080 (reading
#     and writing included, outputs removed before each run),
#   - OpenCV's one-thread GaussianBlur, 33 x 33, on the same size (compute only),
#   - blur_image on each implementation at 1920 x 1080.
# Prints the best of each over the rounds and the ratios.
# Usage: bench/compare.sh [build-dir] [rounds]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
tool="$build/gaussblur"
bench="$build/bench/gaussblur_bench"
opencv="$build/bench/opencv_bench"
[ -x "$tool" ] && [ -x "$bench" ] || { echo "build first: cmake --workflow --preset default" >&2; exit 1; }

batch=$(mktemp -d)
trap 'rm -rf "$batch"' EXIT
for i in $(seq -w 1 20); do
    head -c $((1920 * 1080)) /dev/urandom > "$batch/frame$i.gray"
done

best() { # best NAME VALUE: keep the minimum per name
    local name=$1 value=$2
    local old=${results[$name]:-}
    if [ -z "$old" ] || awk "BEGIN{exit !($value < $old)}"; then results[$name]=$value; fi
}
declare -A results
for _ in $(seq "$rounds"); do
    rm -f "$batch"/*.out.gray
    best tool "$("$tool" 1920 1080 3 "$batch"/frame??.gray | awk '/^time:/{print $(NF-1)}')"
    if [ -x "$opencv" ]; then
        best opencv "$("$opencv" --benchmark_filter=1920x1080 --benchmark_min_time=0.5 2>/dev/null |
            awk '/^opencv_GaussianBlur/{print $2}')"
    fi
    while read -r name ms; do best "$name" "$ms"; done < <(
        "$bench" --benchmark_filter='/1920x1080' --benchmark_min_time=0.3 2>/dev/null |
            awk '/^blur_image/{split($1, part, "/"); print part[2], $2}')
done

printf '%-34s %10s\n' "measurement (best of $rounds)" "ms"
for name in "${!results[@]}"; do printf '%-34s %10.2f\n' "$name" "${results[$name]}"; done | sort
if [ -n "${results[opencv]:-}" ]; then
    awk -v t="${results[tool]}" -v o="${results[opencv]}" \
        'BEGIN{printf "tool ms/image / OpenCV ms:          %.2f\n", t / o}'
fi
if [ -n "${results[avx2]:-}" ]; then
    awk -v s="${results[scalar]}" -v a="${results[avx2]}" \
        'BEGIN{printf "avx2 speed-up over scalar:          %.1fx\n", s / a}'
fi
