#!/usr/bin/env bash
# The README's recipes, taken from README.md as written. Each scaling recipe
# runs twice in one directory of frames: every run must blur exactly the
# inputs (never an earlier run's outputs), write the same bytes as a single
# process over all of them, and report the right image count in its timing
# lines and in the README's summary; the recipes that run GNU parallel or
# xargs over batches run once more with a short file among the frames. The
# picture conversions, the video's and the named pipes' run twice, one after
# the other in one directory as a script would run them, and must give the
# blur of the converted picture or frames. The recipes call gaussblur on
# PATH, as installed; here the tool under test comes first on PATH.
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
for name in imagemagick ffmpeg colour video 'named pipes' xargs parallel 'parallel over ssh' \
    'job array' summary; do
    [ -n "$(recipe "$name")" ] || { echo "README.md has no '$name' recipe"; exit 1; }
done

mkdir -p "$work/run/frames" "$work/bin" "$work/reference"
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

# A short file among the frames: its batch stops there, as the tool's
# contract says, but every other batch runs to the end, the recipe fails and
# says so after the tool's line that names the file, and the summary counts
# the batches that finished. One core (nproc 1) runs the batches one after
# another, as any machine does once there are more batches than cores.
mkdir -p "$work/one-core"
printf '#!/bin/sh\necho 1\n' > "$work/one-core/nproc"
chmod +x "$work/one-core/nproc"
with_a_short_file() { # NAME SCRIPT
    local name=$1 script=$2 bad=frames/frame2-short.gray status=0
    rm -f "$work/run/frames/"*.out.gray "$work/run/"timing*.txt
    head -c 1000 /dev/urandom > "$work/run/$bad"
    (cd "$work/run" && PATH="$work/one-core:$PATH" bash -euo pipefail -c "$script") \
        >"$work/stdout" 2>"$work/stderr" || status=$?
    fail() { cat "$work/stderr"; echo "$name with a short file: $1"; exit 1; }
    [ "$status" != 0 ] || fail "status 0"
    grep -qxF "ERROR: $bad" "$work/stderr" || fail "no 'ERROR: $bad' on standard error"
    [ "$(tail -n 1 "$work/stderr")" != "ERROR: $bad" ] || fail "no message after the tool's"
    local inputs batch first input finished=0 seen
    mapfile -t inputs < <(cd "$work/run" && printf '%s\n' frames/*.gray | grep -v '\.out\.gray$')
    for ((first = 0; first < ${#inputs[@]}; first += 25)); do
        batch=("${inputs[@]:first:25}") seen=
        for input in "${batch[@]}"; do
            [ "$input" = "$bad" ] && seen=yes
            if [ -n "$seen" ]; then
                [ ! -e "$work/run/$input.out.gray" ] || fail "$input, after the short file, was blurred"
            else
                cmp "$work/reference/${input#frames/}.out.gray" "$work/run/$input.out.gray" ||
                    fail "$input.out.gray is missing or wrong"
            fi
        done
        [ -n "$seen" ] || finished=$((finished + ${#batch[@]}))
    done
    local summary
    summary=$(cd "$work/run" && bash -euo pipefail -c "$(recipe summary)")
    [[ "$summary" =~ ^$finished\ images,\ [0-9.]+\ ms/image\ of\ work$ ]] ||
        fail "summary '$summary', not the $finished images of the batches that finished"
    rm -f "$work/run/$bad" "$work/run/frames/"*.out.gray "$work/run/"timing*.txt
    echo "$name: a short file stops its own batch only, and the recipe fails saying so"
}

run_twice xargs bash -euo pipefail -c "$(recipe xargs)"
with_a_short_file xargs "$(recipe xargs)"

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
    with_a_short_file parallel "$(recipe parallel)"
    # Over ssh it needs hosts; ':' is GNU parallel's name for this machine.
    run_twice 'parallel over ssh, on this machine' \
        bash -euo pipefail -c "$(recipe 'parallel over ssh' | sed 's|-S 8/host1,8/host2|-S 8/:|')"
    with_a_short_file 'parallel over ssh, on this machine' \
        "$(recipe 'parallel over ssh' | sed 's|-S 8/host1,8/host2|-S 8/:|')"
else
    echo "GNU parallel not found (apt-get install parallel): its recipes were not run"
fi

if command -v convert >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1; then
    mkdir "$work/pictures"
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

    # The colour recipe's picture, split into planes by ffmpeg rather than by
    # ImageMagick, must be the tool's blur of each plane of the original.
    pixels=$((1920 * 1080))
    planes() { # PICTURE PREFIX: the green, blue and red planes as PREFIX.{g,b,r}.gray
        ffmpeg -y -loglevel error -i "$1" -f rawvideo -pix_fmt gbrp "$2.planes"
        head -c "$pixels" "$2.planes" > "$2.g.gray"
        dd if="$2.planes" of="$2.b.gray" bs="$pixels" skip=1 count=1 status=none
        tail -c "$pixels" "$2.planes" > "$2.r.gray"
    }
    planes "$work/pictures/photo.png" "$work/plane"
    (cd "$work" && "$gaussblur" 1920 1080 3 plane.g.gray plane.b.gray plane.r.gray >/dev/null)
    for round in 1 2; do
        rm -f "$work/pictures/blurred-colour.png"
        (cd "$work/pictures" && bash -euo pipefail -c "$(recipe colour)" </dev/null >"$work/log" 2>&1) ||
            { cat "$work/log"; echo "colour, run $round: failed"; exit 1; }
        planes "$work/pictures/blurred-colour.png" "$work/blurred"
        for plane in r g b; do
            cmp "$work/plane.$plane.gray.out.gray" "$work/blurred.$plane.gray" ||
                { echo "colour, run $round: plane $plane is not the blur of the photo's"; exit 1; }
        done
    done
    echo "colour: two runs in one directory give the blur of each plane"

    # The named pipes carry the ffmpeg recipe's grey picture through the tool
    # and back into a PNG, with no raw file left behind.
    ffmpeg -y -loglevel error -i "$work/pictures/photo.jpg" -f rawvideo -pix_fmt gray "$work/piped.gray"
    (cd "$work" && "$gaussblur" 1920 1080 3 piped.gray >/dev/null)
    for round in 1 2; do
        rm -f "$work/pictures/blurred.png"
        (cd "$work/pictures" && bash -euo pipefail -c "$(recipe 'named pipes')" </dev/null >"$work/log" 2>&1) ||
            { cat "$work/log"; echo "named pipes, run $round: failed"; exit 1; }
        convert "$work/pictures/blurred.png" -depth 8 gray:"$work/blurred.gray"
        cmp "$work/piped.gray.out.gray" "$work/blurred.gray" ||
            { echo "named pipes, run $round: blurred.png is not the blur of the picture"; exit 1; }
        [ ! -e "$work/pictures/stream.gray" ] && [ ! -e "$work/pictures/stream.gray.out.gray" ] ||
            { echo "named pipes, run $round: the pipes were left behind"; exit 1; }
    done
    echo "named pipes: two runs give the file recipe's blur and remove their pipes"
else
    echo "ImageMagick or ffmpeg not found: the picture conversions were not run"
fi

# The video recipe: a short 1920 x 1080 video out into frames, blurred, and
# back into a video of as many frames. Every blurred frame must be the tool's
# blur of its frame, and the frames together the whole video's pixels.
if command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1; then
    mkdir "$work/video"
    ffmpeg -y -loglevel error -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 4 \
        -pix_fmt yuv420p "$work/video/video.mp4"
    ffmpeg -y -loglevel error -i "$work/video/video.mp4" -f rawvideo -pix_fmt gray "$work/all_frames.gray"
    for round in 1 2; do
        rm -f "$work/video/blurred.mp4"
        (cd "$work/video" && bash -euo pipefail -c "$(recipe video)" </dev/null >"$work/log" 2>&1) ||
            { cat "$work/log"; echo "video, run $round: failed"; exit 1; }
        cat "$work/video/frames/"??????.gray | cmp - "$work/all_frames.gray" ||
            { echo "video, run $round: the frames are not the video's pixels"; exit 1; }
        for frame in "$work/video/frames/"??????.gray; do
            cp "$frame" "$work/frame.gray"
            (cd "$work" && "$gaussblur" 1920 1080 3 frame.gray >/dev/null)
            cmp "$work/frame.gray.out.gray" "$frame.out.gray" ||
                { echo "video, run $round: $(basename "$frame") is not blurred as the tool blurs it"; exit 1; }
        done
        [ "$(awk '/^time:/ { n += $4 } END { print n + 0 }' "$work/video/timing.txt")" = 4 ] ||
            { echo "video, run $round: the timing line does not count the 4 frames"; exit 1; }
        shape=$(ffprobe -v error -count_frames -select_streams v:0 \
            -show_entries stream=width,height,nb_read_frames -of csv=p=0 "$work/video/blurred.mp4")
        [ "$shape" = 1920,1080,4 ] ||
            { echo "video, run $round: blurred.mp4 is $shape, not 4 frames of 1920 x 1080"; exit 1; }
    done
    echo "video: two runs blur every frame and give a video of as many frames"
else
    echo "ffmpeg not found (apt-get install ffmpeg): the video recipe was not run"
fi
