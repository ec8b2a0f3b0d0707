#!/bin/sh
# Runs the Python package's tests on the package in the build tree.
# Usage: run_pytest.sh PYTHON PACKAGE_PARENT_DIR TOOL TESTS_DIR
python=$1 package_parent=$2 tool=$3 tests=$4
if ! "$python" -c "import pytest" 2>/dev/null; then
    echo "skipped: $python has no pytest (Debian: python3-pytest)"
    exit 77
fi
# Nothing is written into the source tree: no bytecode, no pytest cache.
PYTHONPATH=$package_parent${PYTHONPATH:+:$PYTHONPATH} GAUSSBLUR_TOOL=$tool \
PYTHONDONTWRITEBYTECODE=1 \
    exec "$python" -m pytest -q -rs -p no:cacheprovider --rootdir "$tests" "$tests"
