#!/bin/sh
# The version is set once, in project() of the top CMakeLists.txt; every
# other place that states it must agree: the manual page, the npm package,
# the changelog's newest release, and this build's CMake package and
# pkg-config file. (The Python package takes it from CMake when it is
# built, and the packages' tests check it in each package and its name.)
# Usage: version_test.sh SOURCE_DIR BUILD_DIR
set -eu
source=$1 build=$2
version=$(sed -n 's/^project(gaussblur VERSION \([0-9][0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
case $version in
    [0-9]*.[0-9]*.[0-9]*) ;;
    *) echo "no version MAJOR.MINOR.PATCH in project() of CMakeLists.txt: '$version'"; exit 1 ;;
esac

failed=0
expect() { # WHAT FOUND
    if [ "$2" != "$version" ]; then
        echo "$1 says '$2', not $version"
        failed=1
    fi
}
expect "docs/gaussblur.1 (.TH)" \
    "$(sed -n 's/^\.TH GAUSSBLUR 1 [^ ]* "gaussblur \([^"]*\)".*/\1/p' "$source/docs/gaussblur.1")"
expect "js/package.json" \
    "$(sed -n 's/^  "version": "\([^"]*\)",$/\1/p' "$source/js/package.json")"
expect "CHANGELOG.md (newest release)" \
    "$(sed -n 's/^## \[\([0-9][^]]*\)\].*/\1/p' "$source/CHANGELOG.md" | head -n 1)"
expect "gaussblurConfigVersion.cmake" \
    "$(sed -n 's/^set(PACKAGE_VERSION "\([^"]*\)")$/\1/p' "$build/gaussblurConfigVersion.cmake")"
expect "gaussblur.pc" "$(sed -n 's/^Version: //p' "$build/gaussblur.pc")"
# setup.py reads project(); a version in pyproject.toml would be a second one.
if grep -q -E '^[[:space:]]*version[[:space:]]*=' "$source/pyproject.toml"; then
    echo "pyproject.toml states a version of its own"
    failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "version $version everywhere"
