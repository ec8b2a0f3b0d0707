#!/bin/sh
# The npm tarball from the file alone: installed with no network into an
# empty project, imported by name under node, and run on the corpus.
# Usage: npm_package_test.sh TARBALL VERSION SOURCE_DIR
set -eu
tarball=$(realpath "$1") version=$2 source=$(realpath "$3")
[ -f "$tarball" ] || { echo "no $tarball: make it with cmake --workflow --preset dist"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export npm_config_cache="$work/cache" npm_config_update_notifier=false npm_config_fund=false \
    npm_config_audit=false
mkdir "$work/project"
cp "$tarball" "$work/"
cp -r "$source/tests/corpus" "$work/corpus"
cd "$work/project"
printf '{ "name": "consumer", "version": "0.0.0", "private": true, "type": "module" }\n' \
    > package.json
npm install --offline --silent "../$(basename "$tarball")"
# Where node looks for gaussblur: beside the script, in the project.
cp "$source/tests/dist/check_npm_package.mjs" .
node check_npm_package.mjs "$version" ../corpus
