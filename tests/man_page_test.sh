#!/usr/bin/env bash
# The manual page formats without warnings, prints its formula legibly on
# any terminal, and its examples run as printed: each one, taken from the
# formatted page, blurs to the same bytes as a direct run.
# Usage: man_page_test.sh PAGE GAUSSBLUR   (exit 77: groff missing, skipped)
set -euo pipefail
page=$(realpath "$1") gaussblur=$(realpath "$2")
if ! command -v groff >/dev/null 2>&1; then
    echo "groff not found (Debian: apt-get install groff-base): manual page not checked"
    exit 77
fi

warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }

# A glyph such as \(sq is valid roff but prints as a box; man uses the ascii
# device in the C locale and utf8 in others, so both must read as a power.
for device in ascii utf8; do
    if ! groff -man -T"$device" -P-cbou "$page" | grep -q -F '(d/sigma)^2/2)'; then
        echo "the $device rendering does not show the kernel's formula as (d/sigma)^2/2:"
        groff -man -T"$device" -P-cbou "$page" | grep -F 'exp(' || true
        exit 1
    fi
done

if ! command -v convert >/dev/null 2>&1 || ! command -v ffmpeg >/dev/null 2>&1; then
    echo "ImageMagick or ffmpeg not found: the examples were not run"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/examples"
ln -s "$gaussblur" "$work/bin/gaussblur"
# Example commands are the lines indented past the paragraphs; a blank line
# ends one example.
groff -man -Tascii -P-cbou "$page" | sed -n '/^EXAMPLES/,/^SEE ALSO/p' |
    awk -v dir="$work/examples" '
        /^              / { if (!open) { n++; open = 1 } print substr($0, 15) > (dir "/" n ".sh"); next }
        { open = 0 }'
examples=("$work"/examples/*.sh)
[ "${#examples[@]}" = 3 ] || { echo "expected 3 examples, found ${#examples[@]}"; exit 1; }

run_example() { # SCRIPT
    (cd "$work/run" && PATH="$work/bin:$PATH" bash -euo pipefail "$1" </dev/null)
}
rm -rf "$work/run" && mkdir -p "$work/run/frames"
convert rose: -resize '1920x1080!' "$work/run/photo.png"
convert "$work/run/photo.png" "$work/run/photo.jpg"
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27; do
    head -c $((1920 * 1080)) /dev/urandom > "$work/run/frames/f$i.gray"
done

# The picture examples: twice each in the same directory, as a script would
# repeat them; every step must succeed and the result must be the blur of
# what the first step converted.
for example in "${examples[0]}" "${examples[1]}"; do
    for round in 1 2; do
        rm -f "$work/run/blurred.png"
        run_example "$example" > "$work/run/log" 2>&1 || { cat "$work/run/log"; echo "failed: $example round $round"; exit 1; }
        cp "$work/run/photo.gray" "$work/direct.gray"
        (cd "$work" && "$gaussblur" 1920 1080 3 direct.gray >/dev/null)
        convert "$work/run/blurred.png" -depth 8 gray:"$work/blurred.gray"
        cmp "$work/direct.gray.out.gray" "$work/blurred.gray"
    done
done

# The frames example: twice, each time over the 27 inputs only.
for round in 1 2; do
    run_example "${examples[2]}"
    [ "$(awk '/^time:/ { n += $4 } END { print n }' "$work/run/timing.txt")" = 27 ] ||
        { echo "round $round did not blur exactly the 27 inputs"; exit 1; }
    [ "$(find "$work/run/frames" -name '*.out.gray' | wc -l)" = 27 ] ||
        { echo "round $round wrote outputs of outputs"; exit 1; }
done
echo "manual page formats cleanly and its examples run"
