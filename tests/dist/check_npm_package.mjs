// The installed npm package: its version and the corpus's digests, the
// 8-bit ones and the sample corpus's.
//   node check_npm_package.mjs VERSION CORPUS_DIR   (in the installing project)
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import createGaussblur from 'gaussblur';

const [version, corpus] = process.argv.slice(2);
const contents = ['noise', 'black', 'white', 'grey', 'checkerboard'];
const installed = JSON.parse(readFileSync('node_modules/gaussblur/package.json', 'utf8'));
if (installed.version !== version) {
    throw new Error(`the package says ${installed.version}, not ${version}`);
}
const gb = await createGaussblur();
let checked = 0;
let failed = 0;
for (const line of readFileSync(`${corpus}/digests.txt`, 'utf8').split('\n')) {
    if (line === '' || line.startsWith('#')) {
        continue;
    }
    const [width, height, sigma, digest] = line.split(' ');
    const outputs = createHash('sha256');
    for (const content of contents) {
        const pixels = new Uint8Array(readFileSync(`${corpus}/${width}x${height}.${content}.gray`));
        outputs.update(gb.blur(pixels, Number(width), Number(height), Number(sigma)));
    }
    const got = outputs.digest('hex');
    if (got !== digest) {
        console.log(`${width} x ${height}, sigma ${sigma}: ${got}, not ${digest}`);
        failed += 1;
    }
    checked += 1;
}
if (checked === 0 || failed !== 0) {
    throw new Error(`${failed} of ${checked} digests differ`);
}

// 16-bit and float samples, little-endian in the files as in WebAssembly.
const kinds = { u16: Uint16Array, s16: Int16Array, f32: Float32Array };
let samples = 0;
for (const line of readFileSync(`${corpus}/samples/digests.txt`, 'utf8').split('\n')) {
    if (line === '' || line.startsWith('#')) {
        continue;
    }
    const [kind, width, height, channels, content, sigma, digest] = line.split(/\s+/);
    const bytes = new Uint8Array(readFileSync(`${corpus}/samples/${width}x${height}x${channels}.${content}.${kind}`));
    const blurred = gb.blurInterleaved(new kinds[kind](bytes.buffer), Number(width), Number(height),
        Number(channels), Number(sigma));
    const got = createHash('sha256').update(new Uint8Array(blurred.buffer)).digest('hex');
    if (got !== digest) {
        console.log(`${width}x${height}x${channels} ${content} ${kind}, sigma ${sigma}: ${got}, not ${digest}`);
        failed += 1;
    }
    samples += 1;
}
if (samples === 0 || failed !== 0) {
    throw new Error(`${failed} of ${samples} digests of samples differ`);
}
console.log(`gaussblur ${installed.version} on ${gb.implementation}: all ${checked} digests of the corpus ` +
    `and all ${samples} of the sample corpus match`);
