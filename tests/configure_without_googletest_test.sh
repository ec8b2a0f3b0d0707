#!/usr/bin/env bash
# Configures as a machine without GoogleTest and Google Benchmark would: the
# quick start's preset must stop with the one line that names the package to
# install and the option that leaves the tests out, and the release preset
# (the install route without tests) must configure.
# Usage: configure_without_googletest_test.sh SOURCE_DIR
set -euo pipefail
source=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source"
# GoogleTest out of the search's reach rather than its search turned off, so
# that CMake's own report of a failed search would show; Google Benchmark
# turned off.
hidden=("-DCMAKE_IGNORE_PREFIX_PATH=/usr;/" -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
expected="GoogleTest not found: install it (Debian: apt-get install libgtest-dev) or configure with -DGAUSSBLUR_TESTS=OFF to build without the tests"

if cmake --preset default -B "$work/default" "${hidden[@]}" >"$work/default.log" 2>&1; then
    echo "the default preset configured without GoogleTest"
    exit 1
fi
# Whole, on one line, as CMake indents it, and the only line of the error:
# no report of CMake's own before it.
sed 's/^ *//' "$work/default.log" | grep -q -x -F -e "$expected" ||
    { echo "no one-line message naming libgtest-dev and -DGAUSSBLUR_TESTS=OFF:"; cat "$work/default.log"; exit 1; }
! grep -q "GTest" "$work/default.log" ||
    { echo "CMake's own words on GTest come with the message:"; cat "$work/default.log"; exit 1; }
error_lines=$(awk '/^CMake Error/ { on = 1; next } /^-- Configuring incomplete/ { on = 0 } on && NF' \
    "$work/default.log" | wc -l)
[ "$error_lines" = 1 ] ||
    { echo "the error has $error_lines lines, not one:"; cat "$work/default.log"; exit 1; }

cmake --preset release -B "$work/release" "${hidden[@]}" >"$work/release.log" 2>&1 ||
    { echo "the release preset did not configure without GoogleTest:"; cat "$work/release.log"; exit 1; }
echo "without GoogleTest: the default preset names the package and the option; the release preset configures"
