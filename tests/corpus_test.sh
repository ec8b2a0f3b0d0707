#!/bin/sh
# The numerical contract on the command line: the program blurs every image
# of the corpus to the digests listed beside it. Used on every build and on
# the program of each package.
# Usage: corpus_test.sh CORPUS_DIR PROGRAM [ARGUMENT...]
#   (PROGRAM with its leading arguments, such as an emulator, then the width,
#   height, sigma and files as the tool takes them)
set -eu
corpus=$(realpath "$1")
shift
# The program runs in a folder of its own.
case $1 in /*) ;; */*) program=$(realpath "$1"); shift; set -- "$program" "$@" ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

checked=0 failed=0
while read -r width height sigma digest; do
    case $width in '#'* | '') continue ;; esac
    dir="$work/$checked"
    mkdir "$dir"
    files=""
    for content in noise black white grey checkerboard; do
        cp "$corpus/${width}x$height.$content.gray" "$dir/"
        files="$files ${width}x$height.$content.gray"
    done
    # shellcheck disable=SC2086 # the file names have no spaces
    (cd "$dir" && "$@" "$width" "$height" "$sigma" $files >/dev/null)
    got=$(cd "$dir" && for f in $files; do cat "$f.out.gray"; done | sha256sum | cut -d' ' -f1)
    if [ "$got" != "$digest" ]; then
        echo "$width x $height, sigma $sigma: $got, not $digest"
        failed=$((failed + 1))
    fi
    rm -rf "$dir"
    checked=$((checked + 1))
done < "$corpus/digests.txt"
[ "$checked" -gt 0 ] || { echo "no digests in $corpus/digests.txt"; exit 1; }
[ "$failed" -eq 0 ] || { echo "$failed of $checked digests differ"; exit 1; }
echo "all $checked digests of the corpus match"
