#!/usr/bin/env bash
# Measures, interleaved in one run so that a noisy machine affects all alike:
#   - the tool's own ms/image on a batch of 20 files of 1920 x 1080, sigma 3
#     (reading and writing included), once with no outputs present and once
#     over the outputs of the run just before, which it rewrites in place,
#   - OpenCV's one-thread GaussianBlur, 33 x 33, on the same size (compute only),
#   - blur_image on each implementation at 1920 x 1080.
# Prints the best of each over the rounds, the ratios to OpenCV, and what the
# tool spends per image beyond its fastest blur_image (file I/O, the lines).
# Usage: bench/compare.sh [build-dir] [rounds]
set -euo pipefail
build=${1:-build}
rounds=${2:-7}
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
tool_ms() { "$tool" 1920 1080 3 "$batch"/frame??.gray | awk '/^time:/{print $(NF-1)}'; }
declare -A results
for _ in $(seq "$rounds"); do
    rm -f "$batch"/*.out.gray
    best "tool, no outputs present" "$(tool_ms)"
    best "tool, outputs present" "$(tool_ms)"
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
    for run in "no outputs present" "outputs present"; do
        awk -v t="${results["tool, $run"]}" -v o="${results[opencv]}" -v run="$run" \
            'BEGIN{printf "%-34s %10.2f\n", "tool / OpenCV, " run, t / o}'
    done
fi
fastest=
for name in "${!results[@]}"; do
    case $name in tool*|opencv|scalar) ;; *)
        if [ -z "$fastest" ] || awk "BEGIN{exit !(${results[$name]} < ${results[$fastest]})}"; then
            fastest=$name
        fi ;;
    esac
done
if [ -n "$fastest" ]; then
    for run in "no outputs present" "outputs present"; do
        awk -v t="${results["tool, $run"]}" -v b="${results[$fastest]}" -v run="$run" \
            'BEGIN{printf "%-34s %10.2f\n", "tool - fastest blur_image, " run, t - b}'
    done
fi
if [ -n "${results[avx2]:-}" ]; then
    awk -v s="${results[scalar]}" -v a="${results[avx2]}" \
        'BEGIN{printf "%-34s %9.1fx\n", "avx2 speed-up over scalar", s / a}'
fi
