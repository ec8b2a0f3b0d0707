#!/bin/sh
# The package as a user gets it: `npm pack` of the staged package, installed
# from the tarball into an empty project with no network, and the README's
# example run there, which imports it by name and must write the bytes of the
# native tool's output file for the bundled sample (or, without a native
# tool, the digest it gave).
#
#   pack_test.sh PACKAGE_DIR SAMPLE NATIVE_TOOL README
set -eu
package_dir=$1
sample=$2
native_tool=$3
readme=$4
# What build/gaussblur 640 480 3 samples/scene.gray writes.
sample_digest_at_3=de0f1d15a7b508c99dd5143faff0c2168ab548d1d14073dc04cdd6bd1ac63b36

for program in node npm; do
    if ! command -v "$program" >/dev/null 2>&1; then
        echo "skipped: $program not found (apt-get install nodejs npm)"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A cache of its own: the user's is neither read nor written.
export npm_config_cache="$work/cache" npm_config_update_notifier=false npm_config_fund=false \
    npm_config_audit=false

(cd "$work" && npm pack --silent "$package_dir" >/dev/null)
tarball="$work/gaussblur-1.0.0.tgz"
tar -tzf "$tarball" | sort > "$work/contents"
printf '%s\n' package/README.md package/gaussblur_wasm.js package/gaussblur_wasm.wasm \
    package/index.d.ts package/index.js package/package.json > "$work/expected"
diff -u "$work/expected" "$work/contents"
echo "npm pack: $(wc -c < "$tarball") bytes"

mkdir "$work/project"
cd "$work/project"
printf '{ "name": "consumer", "version": "0.0.0", "private": true, "type": "module" }\n' \
    > package.json
npm install --offline --silent "$tarball"

cp "$sample" scene.gray
awk '/<!-- javascript example -->/ { on = 1; next }
     on && /^```js/ { inside = 1; next }
     inside && /^```/ { exit }
     inside { print }' "$readme" > readme_example.mjs
test -s readme_example.mjs
node readme_example.mjs
mv scene.gray.out.gray scene.gray.js.out.gray

cat > types.mjs <<'JS'
import { readFileSync } from 'node:fs';
import createGaussblur from 'gaussblur';

const gb = await createGaussblur();
const { types } = JSON.parse(readFileSync('node_modules/gaussblur/package.json', 'utf8'));
readFileSync(`node_modules/gaussblur/${types}`); // the declarations it names are there
console.log(`installed gaussblur blurs on ${gb.implementation}`);
JS
node types.mjs

if [ -x "$native_tool" ]; then
    "$native_tool" 640 480 3 scene.gray >/dev/null
    cmp scene.gray.out.gray scene.gray.js.out.gray
    echo "the README's example gives the native tool's output file"
else
    echo "no native tool at '$native_tool': checking the digest it gave"
    echo "$sample_digest_at_3  scene.gray.js.out.gray" | sha256sum -c -
fi
