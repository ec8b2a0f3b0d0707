#!/usr/bin/env bash
# Makes docs/sample_blur.png: the bundled sample (samples/scene.gray, drawn by
# samples/make_scene.py) and the program's own output at sigma 1, 3 and 8,
# side by side. Needs the tool (a build, cmake --workflow --preset release,
# or gaussblur on PATH), ImageMagick's convert and montage, and the DejaVu
# fonts (Debian: imagemagick fonts-dejavu-core).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v convert >/dev/null || ! command -v montage >/dev/null; then
    echo "ImageMagick is needed: sudo apt-get install imagemagick (Debian, Ubuntu)," >&2
    echo "brew install imagemagick (macOS), or see https://imagemagick.org" >&2
    exit 1
fi
tool=
for candidate in ./build-release/gaussblur ./build/gaussblur "$(command -v gaussblur || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then tool=$candidate; break; fi
done
[ -n "$tool" ] || { echo "no gaussblur: cmake --workflow --preset release first" >&2; exit 1; }
width=640 height=480
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
panels=()
convert -size ${width}x${height} -depth 8 gray:samples/scene.gray "$work/original.png"
panels+=(-label "original" "$work/original.png")
for sigma in 1 3 8; do
    cp samples/scene.gray "$work/sigma$sigma.gray"
    "$tool" $width $height $sigma "$work/sigma$sigma.gray" >/dev/null
    convert -size ${width}x${height} -depth 8 gray:"$work/sigma$sigma.gray.out.gray" \
        "$work/sigma$sigma.png"
    panels+=(-label "sigma $sigma" "$work/sigma$sigma.png")
done
montage "${panels[@]}" -font DejaVu-Sans -tile 4x1 -geometry 320x240+6+6 -pointsize 18 docs/sample_blur.png
echo "wrote docs/sample_blur.png"
