#!/usr/bin/env bash
# The dist preset on a machine whose Python lacks python3-build, configured
# from a folder that holds a build/ of its own (as a clone's root does after
# the test command): the configure must stop, naming python3-build, and not
# take the folder for the module and fail later in the middle of the build.
# The machine's own interpreter stands in, with the installed module out of
# its reach.
# Usage: release_python_check_test.sh SOURCE_DIR
set -euo pipefail
source=$(realpath "$1")
python=/usr/bin/python3
[ -x "$python" ] || { echo "skipped: no $python (Debian: apt-get install python3)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/hide" "$work/folder/build"
cat > "$work/hide/sitecustomize.py" <<'PYTHON'
# The module build as if python3-build were not installed: found, if at all,
# only outside the interpreter's own package folders.
import importlib.machinery
import sys


class WithoutInstalledBuild:
    @staticmethod
    def find_spec(name, path=None, target=None):
        if name != "build":
            return None
        elsewhere = [entry for entry in sys.path if not entry.endswith(("-packages", "-packages/"))]
        found = importlib.machinery.PathFinder.find_spec(name, elsewhere)
        if found is None:
            raise ModuleNotFoundError("No module named 'build'", name=name)
        return found


sys.meta_path.insert(0, WithoutInstalledBuild)
PYTHON
printf '#!/bin/sh\nPYTHONPATH="%s" exec "%s" "$@"\n' "$work/hide" "$python" > "$work/python3"
chmod +x "$work/python3"
# Imported from the folder, build/ passes for the module; from elsewhere it is missing.
if ! (cd "$work/folder" && "$work/python3" -c 'import build') ||
    (cd "$work" && "$work/python3" -c 'import build' 2>/dev/null); then
    echo "the stand-in interpreter does not hide python3-build as intended"
    exit 1
fi

if (cd "$work/folder" && cmake -S "$source" --preset dist -B "$work/tree" \
    -DGAUSSBLUR_PACKAGE_NPM=OFF -DGAUSSBLUR_PACKAGE_PYTHON_INTERPRETER="$work/python3") \
    > "$work/log" 2>&1; then
    echo "the dist preset configured with an interpreter that has no python3-build:"
    tail -n 5 "$work/log"
    exit 1
fi
# Among the packages named (others too, where this machine lacks them).
grep -q -E "apt-get install ([a-z0-9.+-]+ )*python3-build[ )]" "$work/log" ||
    { cat "$work/log"; echo "the configure did not name python3-build"; exit 1; }
echo "without python3-build the dist preset stops at configure: $(grep -o 'apt-get install [^)]*' "$work/log")"
