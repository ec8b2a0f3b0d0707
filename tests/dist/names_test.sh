#!/bin/sh
# dist/ holds each package of this version under the name the README gives,
# and none of another version, which a release would upload with them.
# Usage: names_test.sh DIST_DIR VERSION PATTERN...
set -eu
dist=$1 version=$2
shift 2
failed=0
for pattern; do
    # shellcheck disable=SC2046 # the pattern is a glob, its matches words
    set -- $(cd "$dist" 2>/dev/null && ls -d $pattern 2>/dev/null || true)
    if [ $# -ne 1 ]; then
        echo "dist/ has not one $pattern: ${*:-none}"
        failed=1
    else
        echo "dist/$1"
    fi
done
for file in "$dist"/gaussblur*; do
    [ -e "$file" ] || continue
    case $(basename "$file") in
        *[_-]"$version"[_.-]*) ;;
        *) echo "dist/ also holds $(basename "$file"), not of version $version"; failed=1 ;;
    esac
done
exit "$failed"
