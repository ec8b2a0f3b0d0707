#!/usr/bin/env bash
# Measures, interleaved in one run so that a noisy machine affects all alike:
#   - the tool's own ms/image on a batch of 20 files of 1920 x 1080, sigma 3
#     (reading and writing included), once with no outputs present and once
#     over the outputs of the run just before, which it rewrites in place;
#     for inputs written 4 KiB at a time (head, as most programs that stream
#     write) and for the same inputs written each in one write (dd), which
#     the page cache holds in larger pieces that read several times faster,
#   - OpenCV's one-thread GaussianBlur, 33 x 33, on the same size (compute
#     only: opencv_bench blurs one image held in memory),
#   - the file work of the same batches alone, without a blur (file_io_bench's
#     batch/ rows): what OpenCV's blur of the same 20 files adds to it,
#   - blur_image on each implementation at 1920 x 1080,
#   - reading and writing one such file, the tool's way and through streams.
# Prints the best of each over the rounds, the tool's ratios to OpenCV's blur
# alone and to OpenCV's blur with the same files read and written, what the
# tool spends per image beyond its fastest blur_image, the ratio it would
# have on each narrower vector path (that time around the path's blur), and
# the speed-up over the plain loops of the path the tool takes on this CPU.
# Given another build, its tool runs the same batches in the same rounds
# (rows "other tool, ..."), for a figure before and after a change.
# Usage: bench/compare.sh [build-dir] [rounds] [other-build-dir]
set -euo pipefail
build=${1:-build}
rounds=${2:-7}
other=${3:-}
tool="$build/gaussblur"
bench="$build/bench/gaussblur_bench"
io_bench="$build/bench/file_io_bench"
opencv="$build/bench/opencv_bench"
[ -x "$tool" ] && [ -x "$bench" ] && [ -x "$io_bench" ] ||
    { echo "build first: cmake --workflow --preset default" >&2; exit 1; }
[ -z "$other" ] || [ -x "$other/gaussblur" ] || { echo "no tool in $other" >&2; exit 1; }

batch=$(mktemp -d)
trap 'rm -rf "$batch"' EXIT
mkdir "$batch/pieces" "$batch/whole"
for i in $(seq -w 1 20); do
    head -c $((1920 * 1080)) /dev/urandom > "$batch/pieces/frame$i.gray"
    dd if="$batch/pieces/frame$i.gray" of="$batch/whole/frame$i.gray" bs=$((1920 * 1080)) status=none
done

best() { # best NAME VALUE: keep the minimum per name
    local name=$1 value=$2
    local old=${results[$name]:-}
    if [ -z "$old" ] || awk "BEGIN{exit !($value < $old)}"; then results[$name]=$value; fi
}
tool_ms() { "$1" 1920 1080 3 "$2"/frame??.gray | awk '/^time:/{print $(NF-1)}'; }
declare -A results
# The inputs' names in the rows; those written 4 KiB at a time keep the
# rows' plain names.
declare -A inputs=([pieces]="" [whole]=", inputs written whole")
# The two tools take turns at going first in a round, after the benchmarks
# have left the caches to their own data.
declare -A tools=([tool]="$tool" ["other tool"]="$other/gaussblur")
for round in $(seq "$rounds"); do
    order=(tool)
    if [ -n "$other" ]; then
        if ((round % 2)); then order=(tool "other tool"); else order=("other tool" tool); fi
    fi
    for who in "${order[@]}"; do
        for set in pieces whole; do
            rm -f "$batch/$set"/*.out.gray
            best "$who${inputs[$set]}, no outputs present" "$(tool_ms "${tools[$who]}" "$batch/$set")"
            best "$who${inputs[$set]}, outputs present" "$(tool_ms "${tools[$who]}" "$batch/$set")"
        done
    done
    if [ -x "$opencv" ]; then
        best opencv "$("$opencv" --benchmark_filter='^opencv_GaussianBlur/1920x1080' --benchmark_min_time=0.5 2>/dev/null |
            awk '/^opencv_GaussianBlur\//{print $2}')"
    fi
    # Rows of paths this CPU lacks carry an error instead of a time.
    while read -r name ms; do best "blur_image $name" "$ms"; done < <(
        "$bench" --benchmark_filter='/1920x1080' --benchmark_min_time=0.3 2>"$batch/bench.log" |
            awk '/^blur_image/ && $3 == "ms" {split($1, part, "/"); print part[2], $2}')
    while read -r name ms; do best "file $name" "$ms"; done < <(
        "$io_bench" --benchmark_min_time=0.2 "$batch/pieces" 2>/dev/null |
            awk '/real_time/{sub("/real_time", "", $1); print $1, $2}')
    while read -r name ms; do best "file $name${inputs[whole]}" "$ms"; done < <(
        "$io_bench" --benchmark_filter='^batch/' --benchmark_min_time=0.2 "$batch/whole" 2>/dev/null |
            awk '/real_time/{sub("/real_time", "", $1); print $1, $2}')
done

row() { printf '%-84s %10s\n' "$1" "$2"; }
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
for who in tool ${other:+"other tool"}; do
    for set in pieces whole; do
        for run in "no outputs present" "outputs present"; do
            tool=${results["$who${inputs[$set]}, $run"]}
            files=${results["file batch/${run// /_}${inputs[$set]}"]}
            if [ -n "${results[opencv]:-}" ]; then
                row "$who / OpenCV's blur alone${inputs[$set]}, $run" \
                    "$(awk "BEGIN{printf \"%.2f\", $tool / ${results[opencv]}}")"
                row "$who / (OpenCV's blur + the same file work)${inputs[$set]}, $run" \
                    "$(awk "BEGIN{printf \"%.2f\", $tool / (${results[opencv]} + $files)}")"
            fi
            if [ -n "$fastest" ]; then
                row "$who - ${fastest#blur_image }${inputs[$set]}, $run" \
                    "$(awk "BEGIN{printf \"%.3f\", $tool - ${results[$fastest]}}")"
            fi
        done
    done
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
