#!/usr/bin/env bash
# Measures, interleaved in one run so that a noisy machine affects all alike:
#   - the tool's own ms/image on a batch of 20 files of 1920 x 1080, sigma 3
#     (reading and writing included), once with no outputs present and once
#     over the outputs of the run just before, which it rewrites in place,
#   - OpenCV's one-thread GaussianBlur, 33 x 33, on the same size (compute only),
#   - blur_image on each implementation at 1920 x 1080,
#   - reading and writing one such file, the tool's way and through streams.
# Prints the best of each over the rounds, the tool's ratios to OpenCV, what
# the tool spends per image beyond its fastest blur_image, the ratio it would
# have on each narrower vector path (that time around the path's blur), and
# the speed-up over the plain loops of the path the tool takes on this CPU.
# Usage: bench/compare.sh [build-dir] [rounds]
set -euo pipefail
build=${1:-build}
rounds=${2:-7}
tool="$build/gaussblur"
bench="$build/bench/gaussblur_bench"
io_bench="$build/bench/file_io_bench"
opencv="$build/bench/opencv_bench"
[ -x "$tool" ] && [ -x "$bench" ] && [ -x "$io_bench" ] ||
    { echo "build first: cmake --workflow --preset default" >&2; exit 1; }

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
        best opencv "$("$opencv" --benchmark_filter='^opencv_GaussianBlur/1920x1080' --benchmark_min_time=0.5 2>/dev/null |
            awk '/^opencv_GaussianBlur\//{print $2}')"
    fi
    # Rows of paths this CPU lacks carry an error instead of a time.
    while read -r name ms; do best "blur_image $name" "$ms"; done < <(
        "$bench" --benchmark_filter='/1920x1080' --benchmark_min_time=0.3 2>"$batch/bench.log" |
            awk '/^blur_image/ && $3 == "ms" {split($1, part, "/"); print part[2], $2}')
    while read -r name ms; do best "file $name" "$ms"; done < <(
        "$io_bench" --benchmark_min_time=0.2 2>/dev/null |
            awk '/real_time/{sub("/real_time", "", $1); print $1, $2}')
done

row() { printf '%-48s %10s\n' "$1" "$2"; }
row "measurement (best of $rounds)" "ms"
for name in "${!results[@]}"; do row "$name" "$(printf '%.3f' "${results[$name]}")"; done | sort
fastest=
for name in "${!results[@]}"; do
    case $name in "blur_image scalar") ;; "blur_image "*)
        if [ -z "$fastest" ] || awk "BEGIN{exit !(${results[$name]} < ${results[$fastest]})}"; then
            fastest=$name
        fi ;;
    esac
done
for run in "no outputs present" "outputs present"; do
    tool=${results["tool, $run"]}
    if [ -n "${results[opencv]:-}" ]; then
        row "tool / OpenCV, $run" "$(awk "BEGIN{printf \"%.2f\", $tool / ${results[opencv]}}")"
    fi
    if [ -n "$fastest" ]; then
        row "tool - ${fastest#blur_image }, $run" "$(awk "BEGIN{printf \"%.3f\", $tool - ${results[$fastest]}}")"
    fi
done
# The path the tool itself takes here, as the benchmark's header names it.
active=$(awk '/^active_path:/{print $2}' "$batch/bench.log")
# The tool on a narrower path than this CPU's widest, which it never takes
# here: its time beyond its own blur, around that path's blur instead.
if [ -n "$active" ] && [ -n "${results["blur_image $active"]:-}" ] && [ -n "${results[opencv]:-}" ]; then
    for name in "${!results[@]}"; do
        case $name in "blur_image scalar" | "blur_image $active") ;; "blur_image "*)
            path=${name#blur_image }
            for run in "no outputs present" "outputs present"; do
                row "tool as on $path / OpenCV, $run" "$(awk "BEGIN{printf \"%.2f\", \
                    (${results["tool, $run"]} - ${results["blur_image $active"]} + ${results[$name]}) / ${results[opencv]}}")"
            done ;;
        esac
    done | sort
fi
if [ -n "$active" ] && [ -n "${results["blur_image $active"]:-}" ]; then
    row "speed-up of $active (the tool's path)" \
        "$(awk "BEGIN{printf \"%.1fx\", ${results["blur_image scalar"]} / ${results["blur_image $active"]}}")"
fi
