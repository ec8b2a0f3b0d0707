#!/bin/sh
# The numerical contract of 16-bit and float samples from outside any
# build: a program that blurs one corpus file as sample_corpus_check.c does
# gives, for every line of CORPUS_DIR/digests.txt, the digest listed there.
# Usage: sample_corpus_test.sh CORPUS_DIR PROGRAM [ARGUMENT...]
#   (PROGRAM with its leading arguments, then TYPE WIDTH HEIGHT CHANNELS
#   SIGMA INPUT OUTPUT)
set -eu
corpus=$(realpath "$1")
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

checked=0 failed=0
while read -r type width height channels content sigma digest; do
    case $type in '#'* | '') continue ;; esac
    name="${width}x${height}x$channels.$content.$type"
    "$@" "$type" "$width" "$height" "$channels" "$sigma" "$corpus/$name" "$work/out"
    got=$(sha256sum "$work/out" | cut -d' ' -f1)
    if [ "$got" != "$digest" ]; then
        echo "$name, sigma $sigma: $got, not $digest"
        failed=$((failed + 1))
    fi
    checked=$((checked + 1))
done < "$corpus/digests.txt"
[ "$checked" -gt 0 ] || { echo "no digests in $corpus/digests.txt"; exit 1; }
[ "$failed" -eq 0 ] || { echo "$failed of $checked digests differ"; exit 1; }
echo "all $checked digests of the sample corpus match"
