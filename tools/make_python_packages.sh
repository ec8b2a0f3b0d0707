#!/bin/sh
# The Python package's sdist, and the wheel built from that sdist, as a
# user's pip would build it: with the interpreter's own build tools and no
# package index (nothing is fetched), from a copy of the sources so that the
# clone gets no egg-info or _skbuild of theirs.
# Usage: make_python_packages.sh PYTHON SOURCE_DIR DIST_DIR VERSION WORK_DIR
set -eu
python=$1 source=$2 dist=$3 version=$4 work=$5

rm -rf "$work"
mkdir -p "$work/source" "$work/out" "$dist"
(cd "$source" && tar --exclude='./build*' --exclude=./.git --exclude=./_skbuild \
    --exclude=./.venv --exclude=./dist --exclude='./python/*.egg-info' --exclude=node_modules \
    -cf - .) | (cd "$work/source" && tar -xf -)
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
"$python" -m build --sdist --no-isolation --outdir "$work/out" "$work/source" > "$work/sdist.log" 2>&1 ||
    { cat "$work/sdist.log"; echo "the sdist could not be made"; exit 1; }
sdist="$work/out/gaussblur-$version.tar.gz"
[ -f "$sdist" ] || { ls "$work/out"; echo "no gaussblur-$version.tar.gz made"; exit 1; }
"$python" -m pip wheel --no-build-isolation --no-deps --wheel-dir "$work/out" "$sdist" \
    > "$work/wheel.log" 2>&1 || { cat "$work/wheel.log"; echo "the wheel could not be built"; exit 1; }
rm -f "$dist/gaussblur-$version.tar.gz" "$dist/gaussblur-$version"-*.whl
for made in "$work"/out/*; do
    cp "$made" "$dist/"
    echo "dist/$(basename "$made")"
done
