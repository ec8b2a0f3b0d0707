#!/bin/sh
# The npm package: the WebAssembly module and the package's files, built
# with emscripten in a tree of its own (no tests), then `npm pack`ed.
# Usage: make_npm_package.sh SOURCE_DIR DIST_DIR VERSION WORK_DIR
set -eu
source=$1 dist=$2 version=$3 work=$4

# Debian keeps acorn, which emscripten's optimiser needs, in /usr/share/nodejs.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
export npm_config_update_notifier=false npm_config_fund=false npm_config_audit=false
mkdir -p "$work" "$dist"
cmake -S "$source" -B "$work/build" --toolchain "$source/cmake/toolchains/wasm.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DGAUSSBLUR_TESTS=OFF -DGAUSSBLUR_BENCHMARKS=OFF \
    -DGAUSSBLUR_PYTHON=OFF -DGAUSSBLUR_WERROR="${CI:-OFF}" > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; echo "the WebAssembly build could not be configured"; exit 1; }
cmake --build "$work/build" --target gaussblur_js_package -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}" \
    > "$work/build.log" 2>&1 ||
    { cat "$work/build.log"; echo "the WebAssembly package could not be built"; exit 1; }
rm -f "$dist/gaussblur-$version.tgz"
made=$(cd "$dist" && npm pack --silent --cache "$work/npm-cache" "$work/build/js/package")
[ "$made" = "gaussblur-$version.tgz" ] ||
    { echo "npm pack made '$made', not gaussblur-$version.tgz (js/package.json's version?)"; exit 1; }
echo "dist/$made"
