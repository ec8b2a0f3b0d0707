#!/usr/bin/env bash
# The README's two build commands, as written there. The quick start runs in
# a copy of the clone as a user has it (no build trees), must build and run
# there, and its run must write the tool's bytes for the sample. The test
# command is the one CI runs: this suite is what it builds and runs, so here
# it is only required to be .ci/run's.
# Usage: readme_quick_start_test.sh SOURCE_DIR GAUSSBLUR
set -euo pipefail
source=$(realpath "$1") gaussblur=$(realpath "$2")
readme=$source/README.md

# A command is the indented block after its marker line.
block() { # NAME
    awk -v marker="<!-- $1 -->" '
        $0 == marker { on = 1; next }
        on && /^    / { print substr($0, 5); seen = 1; next }
        on && seen && !/^$/ { exit }' "$readme"
}
quick_start=$(block "quick start")
test_command=$(block "test command")
[ -n "$quick_start" ] || { echo "README.md has no quick start after its marker"; exit 1; }
[ "$(printf '%s\n' "$test_command" | wc -l)" = 1 ] && [ -n "$test_command" ] ||
    { echo "README.md's test command is not one command: '$test_command'"; exit 1; }
grep -qxF "$test_command" "$source/.ci/run" ||
    { echo "README.md's test command '$test_command' is not a line of .ci/run"; exit 1; }
echo "the README's test command is CI's: $test_command"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/clone"
(cd "$source" && tar --exclude='./build*' --exclude=./.git --exclude=./_skbuild \
    --exclude=./.venv --exclude=./dist --exclude='*.out.gray' -cf - .) | (cd "$work/clone" && tar -xf -)
# Two compilers at a time, for a machine that runs other tests meanwhile;
# the commands themselves are the README's.
(cd "$work/clone" && CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} \
    bash -euo pipefail -c "$quick_start") > "$work/log" 2>&1 ||
    { cat "$work/log"; echo "the README's quick start failed"; exit 1; }
output=$(grep -o "samples/[a-z_]*\.gray" <<<"$quick_start" | head -n 1)
[ -n "$output" ] || { echo "the quick start blurs no sample"; exit 1; }
cp "$source/$output" "$work/sample.gray"
(cd "$work" && "$gaussblur" 640 480 3 sample.gray >/dev/null)
cmp "$work/sample.gray.out.gray" "$work/clone/$output.out.gray" ||
    { echo "the quick start's output is not the tool's blur of $output"; exit 1; }
echo "the README's quick start builds and writes the tool's blur of $output"
