#!/bin/sh
# The wheel, or the sdist built by pip, from the file alone: installed with
# no package index into a new virtual environment (which sees the system's
# numpy) in an empty folder, imported from there, and run on the corpus.
# Usage: python_package_test.sh wheel|sdist PYTHON DIST_DIR VERSION SOURCE_DIR
set -eu
kind=$1 python=$2 dist=$(realpath "$3") version=$4 source=$(realpath "$5")
case $kind in
wheel) set -- "$dist/gaussblur-$version"-*.whl ;;
sdist) set -- "$dist/gaussblur-$version.tar.gz" ;;
esac
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "not one $kind for $version in $dist: $*"
    exit 1
fi
package=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$package" "$work/"
cp -r "$source/tests/corpus" "$work/corpus"
cp "$source/tests/dist/check_python_package.py" "$work/"
cd "$work"
"$python" -m venv --system-site-packages venv
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
# The sdist is built with the system's build tools, as where no index is
# reachable; its own dependencies (numpy) are the system's.
venv/bin/python -m pip install --no-build-isolation --no-deps "./$(basename "$package")" \
    > pip.log 2>&1 || { cat pip.log; echo "pip could not install the $kind"; exit 1; }
mkdir empty
cd empty
../venv/bin/python ../check_python_package.py "$version" ../corpus

# The wheel is built as the release's other binaries are, hardened as
# Debian's own packages: bound at once with read-only relocations, the stack
# protector in use. (An sdist is built by the user's pip with their flags.)
if [ "$kind" = wheel ]; then
    module=$(find ../venv -name '_core*.so' | head -n 1)
    [ -n "$module" ] || { echo "the wheel installed no _core module"; exit 1; }
    failed=0
    readelf -d "$module" | grep -q -E '\((FLAGS|FLAGS_1)\).*[ :](BIND_NOW|NOW)' ||
        { echo "the wheel's module is not bound at once (no BIND_NOW)"; failed=1; }
    readelf -l -W "$module" | grep -q GNU_RELRO ||
        { echo "the wheel's module has no GNU_RELRO"; failed=1; }
    readelf --dyn-syms -W "$module" | grep -q ' __stack_chk_fail' ||
        { echo "the wheel's module has no stack protector"; failed=1; }
    [ "$failed" = 0 ] || exit 1
fi
