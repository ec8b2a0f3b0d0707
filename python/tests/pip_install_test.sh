#!/bin/sh
# The documented install, as a user runs it: the command from
# docs/python.md, from a copy of the clone, into a new virtual environment,
# with no package index; then the installed package is imported from
# elsewhere and checked against the tool.
# Usage: pip_install_test.sh PYTHON SOURCE_DIR TOOL
set -eu
python=$1 source=$2 tool=$3

if ! "$python" -c "import ensurepip, venv" 2>/dev/null; then
    echo "skipped: $python cannot make virtual environments (Debian: python3-venv)"
    exit 77
fi
for module in skbuild setuptools wheel; do
    if ! "$python" -c "import $module" 2>/dev/null; then
        echo "skipped: $python has no $module (Debian: python3-skbuild python3-setuptools python3-wheel)"
        exit 77
    fi
done

command=$(awk '/<!-- install command -->/ { on = 1; next } on && /^```/ { if (seen) exit; seen = 1; next } on && seen { print }' "$source/docs/python.md")
case $command in
    /usr/bin/python3\ * | python3\ *) ;;
    *) echo "docs/python.md has no install command after its marker"; exit 1 ;;
esac
# The documented interpreter is Debian's; here it is the one the build found.
command="\"$python\" ${command#* }"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/clone"
# The clone as a user has it: the build trees are not part of it.
(cd "$source" && tar --exclude='./build*' --exclude=./.git --exclude=./_skbuild \
    --exclude=./.venv -cf - .) | (cd "$work/clone" && tar -xf -)

echo "+ $command"
(cd "$work/clone" && PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
    CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} sh -c "$command") > "$work/pip.log" 2>&1 || {
    cat "$work/pip.log"
    echo "the documented install failed"
    exit 1
}

version=$(sed -n 's/^project(gaussblur VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
cd "$work"
./clone/.venv/bin/python - "$tool" "$version" <<'PYTHON'
import os
import subprocess
import sys
from pathlib import Path

import numpy

import gaussblur

try:
    import dask  # noqa: F401
except ImportError:
    pass
else:
    import gaussblur.dask  # noqa: F401

tool, version = sys.argv[1], sys.argv[2]
package = Path(gaussblur.__file__).parent
assert package.parent.name == "site-packages", package
assert gaussblur.__version__ == version, (gaussblur.__version__, version)
for name in ("py.typed", "_core.pyi", "dask.pyi"):
    assert (package / name).is_file(), name
image = numpy.random.default_rng(0).integers(0, 256, (123, 456), numpy.uint8)
image.tofile("image.gray")
subprocess.run([tool, "456", "123", "2.5", "image.gray"], check=True, stdout=subprocess.DEVNULL)
expected = numpy.fromfile("image.gray.out.gray", numpy.uint8).reshape(123, 456)
assert numpy.array_equal(gaussblur.blur(image, 2.5), expected), "bytes differ from the tool's"
print(f"installed gaussblur {gaussblur.__version__} in {package} gives the tool's bytes")
PYTHON
