#!/usr/bin/env bash
# The README's recipes, taken from README.md as written. Each scaling recipe
# runs twice in one directory of frames: every run must blur exactly the
# inputs (never an earlier run's outputs), write the same bytes as a single
# process over all of them, and report the right image count in its timing
# lines and in the README's summary. The picture conversions run twice, one
# after the other in one directory as a script would run them, and must give
# the blur of the converted picture.
# Usage: readme_recipes_test.sh README GAUSSBLUR
set -euo pipefail
readme=$(realpath "$1") gaussblur=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frame_count=27 # more than one process's share of 25

# A recipe is the indented block after its marker line.
recipe() { # NAME
    awk -v marker="<!-- recipe: $1 -->" '
        $0 == marker { on = 1; next }
        on && /^    / { print substr($0, 5); seen = 1; next }
        on && seen && !/^$/ { exit }' "$readme"
}
for name in imagemagick ffmpeg xargs parallel 'parallel over ssh' 'job array' summary; do
    [ -n "$(recipe "$name")" ] || { echo "README.md has no '$name' recipe"; exit 1; }
done

# The recipes call ./build/gaussblur or an installed gaussblur.
mkdir -p "$work/run/build" "$work/run/frames" "$work/bin" "$work/reference"
ln -s "$gaussblur" "$work/run/build/gaussblur"
ln -s "$gaussblur" "$work/bin/gaussblur"
export PATH="$work/bin:$PATH"
for ((i = 1; i <= frame_count; i++)); do
    head -c $((1920 * 1080)) /dev/urandom > "$work/run/frames/frame$i.gray"
done
cp "$work/run/frames/"*.gray "$work/reference/"
(cd "$work/reference" && "$gaussblur" 1920 1080 3 ./*.gray >/dev/null)

check_run() { # NAME ROUND
    local outputs input
    outputs=$(find "$work/run/frames" -name '*.out.gray' | wc -l)
    [ "$outputs" = "$frame_count" ] ||
        { echo "$1, run $2: $outputs outputs for $frame_count inputs"; exit 1; }
    for input in "$work/reference/"*.gray; do
        [[ "$input" == *.out.gray ]] && continue
        cmp "$input.out.gray" "$work/run/frames/$(basename "$input").out.gray" ||
            { echo "$1, run $2: output differs from a single run"; exit 1; }
    done
    local counted
    counted=$(cd "$work/run" && cat timing*.txt | awk '/^time:/ { n += $4 } END { print n + 0 }')
    [ "$counted" = "$frame_count" ] ||
        { echo "$1, run $2: timing lines count $counted images"; exit 1; }
    local summary
    summary=$(cd "$work/run" && bash -euo pipefail -c "$(recipe summary)")
    [[ "$summary" =~ ^$frame_count\ images,\ [0-9.]+\ ms/image\ of\ work$ ]] ||
        { echo "$1, run $2: summary '$summary'"; exit 1; }
}

run_twice() { # NAME COMMAND...
    local name=$1 round
    shift
    rm -f "$work/run/frames/"*.out.gray "$work/run/"timing*.txt
    for round in 1 2; do
        (cd "$work/run" && "$@") || { echo "$name, run $round: failed"; exit 1; }
        check_run "$name" "$round"
    done
    echo "$name: two runs blur the $frame_count inputs alike"
}

run_twice xargs bash -euo pipefail -c "$(recipe xargs)"

# The job array's tasks, started side by side as Slurm would start them.
array_tasks() {
    local task pids=()
    recipe 'job array' > "$work/blur_frames.sh"
    for ((task = 0; task < 16; task++)); do
        SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=16 bash -euo pipefail "$work/blur_frames.sh" &
        pids+=($!)
    done
    for task in "${pids[@]}"; do wait "$task"; done
}
run_twice 'job array' array_tasks

if command -v parallel >/dev/null 2>&1; then
    run_twice parallel bash -euo pipefail -c "$(recipe parallel)"
    # Over ssh it needs hosts; ':' is GNU parallel's name for this machine.
    run_twice 'parallel over ssh, on this machine' \
        bash -euo pipefail -c "$(recipe 'parallel over ssh' | sed 's|-S 8/host1,8/host2|-S 8/:|')"
else
    echo "GNU parallel not found (apt-get install parallel): its recipes were not run"
fi

if command -v convert >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1; then
    mkdir "$work/pictures"
    ln -s "$work/run/build" "$work/pictures/build"
    convert rose: -resize '1920x1080!' "$work/pictures/photo.png"
    convert "$work/pictures/photo.png" "$work/pictures/photo.jpg"
    for round in 1 2; do
        for name in imagemagick ffmpeg; do
            rm -f "$work/pictures/blurred.png"
            (cd "$work/pictures" && bash -euo pipefail -c "$(recipe "$name")" </dev/null >"$work/log" 2>&1) ||
                { cat "$work/log"; echo "$name, run $round: failed"; exit 1; }
            cp "$work/pictures/photo.gray" "$work/direct.gray"
            (cd "$work" && "$gaussblur" 1920 1080 3 direct.gray >/dev/null)
            convert "$work/pictures/blurred.png" -depth 8 gray:"$work/blurred.gray"
            cmp "$work/direct.gray.out.gray" "$work/blurred.gray" ||
                { echo "$name, run $round: blurred.png is not the blur of photo.gray"; exit 1; }
        done
    done
    echo "imagemagick, ffmpeg: two runs each in one directory give the blurred picture"
else
    echo "ImageMagick or ffmpeg not found: the picture conversions were not run"
fi
