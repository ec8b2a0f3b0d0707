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

tarball="$work/$(cd "$work" && npm pack --silent "$package_dir")"
tar -tzf "$tarball" | sort > "$work/contents"
printf '%s\n' package/README.md package/gaussblur_wasm.js package/gaussblur_wasm.wasm \
    package/index.d.ts package/index.js package/package.json > "$work/expected"
diff -u "$work/expected" "$work/contents"
echo "npm pack: $(wc -c < "$tarball") bytes"

# The README's steps as written, in a new folder: its own package.json,
# the tarball just packed in place of the README's path to it, the clone's
# sample, then the example saved under the README's name and run there.
setup=$(awk '$0 == "<!-- javascript setup -->" { on = 1; next }
     on && /^    / { print substr($0, 5); seen = 1; next }
     on && seen && !/^$/ { exit }' "$readme")
folder=$(printf '%s\n' "$setup" | sed -n 's/^mkdir \([^ ]*\).*/\1/p')
[ -n "$folder" ] || { echo "the README's JavaScript steps make no folder"; exit 1; }
sample_dir=$(cd "$(dirname "$sample")" && pwd)
setup=$(printf '%s\n' "$setup" | sed -e "s|/path/to/gaussblur-[0-9.]*\.tgz|$tarball|" \
    -e "s|/path/to/gaussblur/samples/|$sample_dir/|")
(cd "$work" && npm_config_offline=true sh -eu -c "$setup")
cd "$work/$folder"
example=$(sed -n 's/^Save this as `\([^`]*\)`.*/\1/p' "$readme")
case $example in *.mjs) ;; *) echo "the README names its example '$example', not a .mjs module"; exit 1 ;; esac
awk '/<!-- javascript example -->/ { on = 1; next }
     on && /^```js/ { inside = 1; next }
     inside && /^```/ { exit }
     inside { print }' "$readme" > "$example"
test -s "$example"
# No warning either: node 20 warns of a module in a .js file of a package
# that does not say it has modules, and node 18 refuses it.
node "$example" 2> node.err || { cat node.err; exit 1; }
[ ! -s node.err ] || { cat node.err; echo "the README's example warns"; exit 1; }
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
