#!/usr/bin/env bash
# Many processes printing into one file (as xargs -P ... > timing.txt does)
# never tear each other's lines, however long the names: every line in the
# file is a whole kernel, Processing or timing line, and every line of a
# shared standard error a whole error line.
# Usage: whole_lines_test.sh GAUSSBLUR
set -euo pipefail
gaussblur=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Names of almost PATH_MAX characters that still open: a long run of "./".
dots=$(printf './%.0s' $(seq 1950))
processes=16
per_process=12
for i in $(seq -w 1 $((processes * per_process))); do
    head -c $((16 * 8)) /dev/urandom > "frame$i.gray"
    printf '%sframe%s.gray\n' "$dots" "$i"
done > names.txt
xargs -P "$processes" -n "$per_process" "$gaussblur" 16 8 3 < names.txt > timing.txt

# Names of tens of thousands of characters cannot be opened, but their
# Processing line is printed before the run fails on them, and their error
# line after.
missing=$(printf 'm%.0s' $(seq 40000))
for i in $(seq 1 "$processes"); do echo "$missing$i"; done > missing.txt
# xargs stops at the first command that exits with 255; sh keeps it going.
xargs -P "$processes" -n 1 sh -c '"$0" 16 8 3 "$1" || true' "$gaussblur" \
    < missing.txt > failures.txt 2> errors.txt

count() { grep -c "$@" || true; }
"$gaussblur" 16 8 3 > no_files.txt
kernel_line=$(head -n 1 no_files.txt)
timing="^time: [0-9.]+ ms, $per_process images => [0-9.]+ ms/image$"
[ "$(count -xF "$kernel_line" timing.txt)" = "$processes" ]
[ "$(count -E "$timing" timing.txt)" = "$processes" ]
# Every other line announces one of the frames, each frame exactly once.
sed "s/.*/Processing '&'/" names.txt | sort > announced.txt
grep -vxF -e "$kernel_line" timing.txt | grep -vE "$timing" | sort | cmp - announced.txt

[ "$(count -xF "$kernel_line" failures.txt)" = "$processes" ]
sed "s/.*/Processing '&'/" missing.txt | sort > announced.txt
grep -vxF -e "$kernel_line" failures.txt | sort | cmp - announced.txt
sed 's/.*/ERROR: &/' missing.txt | sort | cmp - <(sort errors.txt)
echo "every line arrived whole"
