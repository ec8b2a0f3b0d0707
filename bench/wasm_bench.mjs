// gaussblur in node against itself and its neighbours, interleaved in one
// run: every path of the WebAssembly module (SIMD128 and the plain loops),
// the native tool's blur_image (through gaussblur_bench), OpenCV's
// WebAssembly build (GaussianBlur, 33 x 33, sigma 3, replicated borders) and
// jimp's gaussian, at 640 x 480 and 1920 x 1080. Each figure is the fastest
// of its rounds; the others' bytes are compared with gaussblur's.
//
//   node bench/wasm_bench.mjs --package build-wasm/js/package \
//       [--native build/bench/gaussblur_bench] [--modules DIR] [--rounds 7] [--sigma 3]
//   node bench/wasm_bench.mjs --package build-wasm/js/package --thin [--rounds 7]
//   node bench/wasm_bench.mjs --package build-wasm/js/package [--package OTHER] --samples \
//       [--rounds 7]
//
// --thin gives instead each vector path's time per pixel on thin images
// against a square's, as gaussblur_bench's thin rows do natively.
//
// --samples gives instead blurInterleaved's time at 1920 x 1080 for each
// sample type (Uint8Array, Uint16Array, Int16Array, Float32Array), one and
// four channels, against uint8's of the same channels: the engine's own
// path, which is SIMD128 where the engine has it. With a second --package
// (another build, such as the one before a change) both modules run in the
// same rounds, alternating, their bytes compared, and each figure is given
// against the first package's too.
//
// OpenCV and jimp are not the project's dependencies: install them into a
// folder of their own and name it with --modules, or they are skipped:
//
//   npm install --prefix /tmp/gaussblur-bench @techstark/opencv-js jimp
//
// Every contender's time includes copying the plane in and out, as the
// module's blur does. jimp blurs four channels of RGBA in plain JavaScript
// (a 2-D window of radius ceil(2.57 sigma)): it runs one round per size.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cpus } from 'node:os';
import { join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

const { values: args } = parseArgs({
    options: {
        package: { type: 'string', multiple: true },
        native: { type: 'string' },
        modules: { type: 'string' },
        rounds: { type: 'string', default: '7' },
        sigma: { type: 'string', default: '3' },
        thin: { type: 'boolean', default: false },
        samples: { type: 'boolean', default: false },
    },
});
if (!args.package) {
    console.error('usage: node bench/wasm_bench.mjs --package <build>/js/package ' +
        '[--native <build>/bench/gaussblur_bench] [--modules DIR] [--rounds N] [--sigma S] ' +
        '[--thin] [--samples]');
    process.exit(2);
}
const rounds = Number(args.rounds);
const sigma = Number(args.sigma);
const sizes = [[640, 480], [1920, 1080]];

async function loadPackage(folder) {
    const { createGaussblur } = await import(pathToFileURL(join(resolve(folder), 'index.js')).href);
    return createGaussblur();
}
const gb = await loadPackage(args.package[0]);

// With --samples, only the sample types through blurInterleaved, every
// package, type and channel count interleaved in every round. The samples
// are the bundled scene's levels spread over each type's range, so that
// sums are those of a real picture rather than of a constant.
if (args.samples) {
    const modules = [gb];
    for (const folder of args.package.slice(1)) {
        modules.push(await loadPackage(folder));
    }
    const [width, height] = [1920, 1080];
    const scene = readFileSync(new URL('../samples/scene.gray', import.meta.url));
    const kinds = [
        ['uint8', Uint8Array, (v) => v],
        ['uint16', Uint16Array, (v, i) => v * 257 - (i % 7)],
        ['int16', Int16Array, (v, i) => v * 257 - 32768 + (i % 7)],
        ['float32', Float32Array, (v, i) => v / 255 + (i % 7) * 1e-4],
    ];
    const inputs = new Map(); // `${kind} ${channels}` -> samples
    for (const channels of [1, 4]) {
        for (const [kind, Kind, from] of kinds) {
            const samples = new Kind(width * height * channels);
            for (let i = 0; i < samples.length; i++) {
                const pixel = Math.floor(i / channels);
                const [x, y] = [(pixel % width) + 97 * (i % channels), Math.floor(pixel / width)];
                samples[i] = from(scene[(y % 480) * 640 + (x % 640)], i);
            }
            inputs.set(`${kind} ${channels}`, samples);
        }
    }
    const fastest = new Map(); // `${module} ${kind} ${channels}` -> ms
    const mismatched = [];
    for (let round = 0; round <= rounds; round++) {
        process.stderr.write(`round ${round} of ${rounds}\n`);
        for (const [key, samples] of inputs) {
            const channels = Number(key.split(' ')[1]);
            let first;
            modules.forEach((module, m) => {
                const started = performance.now();
                const output = module.blurInterleaved(samples, width, height, channels, sigma);
                const ms = performance.now() - started;
                // Round 0 compiles, warms up and compares the modules' bytes.
                if (round === 0) {
                    const bytes = new Uint8Array(output.buffer, output.byteOffset,
                        output.byteLength);
                    if (m === 0) {
                        first = bytes;
                    } else if (!bytes.every((b, i) => b === first[i])) {
                        mismatched.push(`${args.package[m]}: ${key} channels`);
                    }
                } else {
                    const at = `${m} ${key}`;
                    fastest.set(at, Math.min(fastest.get(at) ?? Infinity, ms));
                }
            });
        }
    }
    console.log(`node ${process.version}, ${cpus()[0].model}, ${width} x ${height}, sigma ${sigma}, ` +
        `blurInterleaved on ${modules.map((m) => m.implementation).join(', ')}, fastest of ` +
        `${rounds} rounds\n`);
    const heads = args.package.map((folder, m) =>
        `${m === 0 ? '' : `${folder} `}ms | / uint8${m === 0 ? '' : ' | / first'}`);
    console.log(`| channels | sample | ${heads.join(' | ')} |`);
    console.log(`|---:|---|${modules.map((_, m) => (m === 0 ? '---:|---:' : '---:|---:|---:')).join('|')}|`);
    for (const channels of [1, 4]) {
        for (const [kind] of kinds) {
            const cells = modules.map((_, m) => {
                const ms = fastest.get(`${m} ${kind} ${channels}`);
                const own = ms / fastest.get(`${m} uint8 ${channels}`);
                const against = ms / fastest.get(`0 ${kind} ${channels}`);
                return `${ms.toFixed(2)} | ${own.toFixed(2)}` +
                    (m === 0 ? '' : ` | ${against.toFixed(2)}`);
            });
            console.log(`| ${channels} | ${kind} | ${cells.join(' | ')} |`);
        }
    }
    for (const what of mismatched) {
        console.log(`\nbytes differ from the first package's: ${what}`);
    }
    process.exit(mismatched.length === 0 ? 0 : 1);
}

// With --thin, only the thin shapes of gaussblur_bench's thin rows: each
// vector path's time per pixel on images 1 to 16 pixels wide or tall (about
// 2^21 pixels each) against its time per pixel on a square of as many, into
// options.output, the shapes interleaved in every round.
if (args.thin) {
    const count = 1 << 21;
    const shapes = [[1448, 1448]];
    for (const side of [1, 2, 3, 4, 5, 6, 7, 15, 16]) {
        shapes.push([side, Math.floor(count / side)], [Math.floor(count / side), side]);
    }
    const paths = gb.implementations.filter((name) => name !== 'scalar');
    const perPixel = new Map(); // `${path} ${w}x${h}` -> ns per pixel
    const noise = Uint8Array.from({ length: count }, (_, i) => (i * 7919) >> 3);
    const output = new Uint8Array(count);
    for (let round = 0; round <= rounds; round++) {
        for (const implementation of paths) {
            for (const [width, height] of shapes) {
                const pixels = noise.subarray(0, width * height);
                const into = output.subarray(0, pixels.length);
                const started = performance.now();
                gb.blur(pixels, width, height, sigma, { implementation, output: into });
                const ns = ((performance.now() - started) * 1e6) / pixels.length;
                const key = `${implementation} ${width}x${height}`;
                // Round 0 compiles and warms up.
                if (round > 0) {
                    perPixel.set(key, Math.min(perPixel.get(key) ?? Infinity, ns));
                }
            }
        }
    }
    console.log(`node ${process.version}, ${cpus()[0].model}, sigma ${sigma}, fastest of ${rounds} ` +
        'rounds, into options.output\n');
    console.log('| shape | ' + paths.map((p) => `${p} ns/pixel | ${p} / square`).join(' | ') + ' |');
    console.log('|---|' + paths.map(() => '---:|---:').join('|') + '|');
    for (const [width, height] of shapes) {
        const cells = paths.map((p) => {
            const ns = perPixel.get(`${p} ${width}x${height}`);
            return `${ns.toFixed(2)} | ${(ns / perPixel.get(`${p} 1448x1448`)).toFixed(2)}`;
        });
        console.log(`| ${width} x ${height} | ${cells.join(' | ')} |`);
    }
    process.exit(0);
}

// The bundled sample, and for the larger size the sample repeated: real
// edges rather than noise, where the others' differences show.
const sample = readFileSync(new URL('../samples/scene.gray', import.meta.url));
function picture(width, height) {
    const pixels = new Uint8Array(width * height);
    for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
            pixels[y * width + x] = sample[(y % 480) * 640 + (x % 640)];
        }
    }
    return pixels;
}

async function loadOpenCv(require) {
    const cv = require('@techstark/opencv-js');
    // The module object is a thenable that resolves to itself, so neither
    // awaiting it nor returning it from an async function ever settles:
    // wait for its runtime, and hand it back inside an object.
    await new Promise((ready) => {
        if (cv.Mat) {
            ready();
        } else {
            cv.onRuntimeInitialized = ready;
        }
    });
    return { cv };
}

// Each vector path twice: returning a new array, and into one array kept
// from call to call (options.output), which spares the new array's page
// faults: the measure of the module against the native blur_image, which
// blurs in place in buffers it keeps.
const contenders = [];
const kept = new Map(); // pixel count -> the array options.output reuses
for (const implementation of gb.implementations) {
    contenders.push({
        name: `gaussblur wasm ${implementation}`,
        run: (pixels, width, height) => gb.blur(pixels, width, height, sigma, { implementation }),
    });
    if (implementation === 'scalar') {
        continue;
    }
    contenders.push({
        name: `gaussblur wasm ${implementation} into options.output`,
        run: (pixels, width, height) => {
            if (!kept.has(pixels.length)) {
                kept.set(pixels.length, new Uint8Array(pixels.length));
            }
            // Compared before the next call writes it again.
            return gb.blur(pixels, width, height, sigma,
                { implementation, output: kept.get(pixels.length) });
        },
    });
}

const skipped = [];
if (args.modules) {
    const require = createRequire(join(resolve(args.modules), 'node_modules', 'x.js'));
    try {
        const { cv } = await loadOpenCv(require);
        const version = require('@techstark/opencv-js/package.json').version;
        contenders.push({
            name: `OpenCV.js ${version} GaussianBlur`,
            run: (pixels, width, height) => {
                const source = new cv.Mat(height, width, cv.CV_8UC1);
                const blurred = new cv.Mat();
                try {
                    source.data.set(pixels);
                    cv.GaussianBlur(source, blurred, new cv.Size(33, 33), sigma, sigma,
                        cv.BORDER_REPLICATE);
                    return blurred.data.slice();
                } finally {
                    source.delete();
                    blurred.delete();
                }
            },
        });
    } catch (error) {
        skipped.push(`OpenCV.js (${error.message.split('\n')[0]})`);
    }
    try {
        const { Jimp } = require('jimp');
        const version = require('jimp/package.json').version;
        contenders.push({
            name: `jimp ${version} gaussian`,
            once: true,
            run: (pixels, width, height) => {
                const rgba = Buffer.alloc(4 * width * height);
                for (let i = 0; i < pixels.length; i++) {
                    rgba.fill(pixels[i], 4 * i, 4 * i + 3);
                    rgba[4 * i + 3] = 255;
                }
                const image = Jimp.fromBitmap({ data: rgba, width, height });
                image.gaussian(sigma);
                const grey = new Uint8Array(width * height);
                for (let i = 0; i < grey.length; i++) {
                    grey[i] = image.bitmap.data[4 * i];
                }
                return grey;
            },
        });
    } catch (error) {
        skipped.push(`jimp (${error.message.split('\n')[0]})`);
    }
} else {
    skipped.push('OpenCV.js and jimp (no --modules folder)');
}

// The native paths as gaussblur_bench measures blur_image, one short run
// per round between the others.
function nativeRound(width, height) {
    if (!args.native) {
        return {};
    }
    const run = spawnSync(args.native, [
        `--benchmark_filter=^blur_image/.*/${width}x${height}/`, '--benchmark_format=json',
        '--benchmark_min_time=0.2'], { encoding: 'utf8', maxBuffer: 1 << 26 });
    if (run.status !== 0) {
        throw new Error(`${args.native} failed: ${run.stderr}`);
    }
    const times = {};
    for (const entry of JSON.parse(run.stdout).benchmarks) {
        const path = entry.name.split('/')[1];
        const scale = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[entry.time_unit];
        times[`native ${path}`] = entry.real_time * scale;
    }
    return times;
}
if (args.native && !existsSync(args.native)) {
    skipped.push(`the native paths (${args.native} not found)`);
    args.native = undefined;
}

function difference(ours, theirs) {
    let max = 0;
    let differing = 0;
    for (let i = 0; i < ours.length; i++) {
        const d = Math.abs(ours[i] - theirs[i]);
        if (d) {
            differing++;
            max = Math.max(max, d);
        }
    }
    return { max, percent: (100 * differing) / ours.length };
}

const best = new Map(); // `${size} ${name}` -> ms
const differences = new Map();
function record(key, ms) {
    best.set(key, Math.min(best.get(key) ?? Infinity, ms));
}

const inputs = new Map(sizes.map(([w, h]) => [`${w}x${h}`, picture(w, h)]));
const reference = new Map();
for (const [width, height] of sizes) {
    const size = `${width}x${height}`;
    reference.set(size, gb.blur(inputs.get(size), width, height, sigma));
    for (const contender of contenders) {
        // A warm-up, which is the one timed run of a contender that has one.
        process.stderr.write(`${size} ${contender.name}: first run\n`);
        const started = performance.now();
        const output = contender.run(inputs.get(size), width, height);
        if (contender.once) {
            record(`${size} ${contender.name}`, performance.now() - started);
        }
        differences.set(`${size} ${contender.name}`, difference(reference.get(size), output));
    }
}
for (let round = 0; round < rounds; round++) {
    process.stderr.write(`round ${round + 1} of ${rounds}\n`);
    for (const [width, height] of sizes) {
        const size = `${width}x${height}`;
        for (const contender of contenders) {
            if (contender.once) {
                continue;
            }
            const started = performance.now();
            contender.run(inputs.get(size), width, height);
            record(`${size} ${contender.name}`, performance.now() - started);
        }
        for (const [name, ms] of Object.entries(nativeRound(width, height))) {
            record(`${size} ${name}`, ms);
        }
    }
}

const simd = gb.implementations.find((name) => name !== 'scalar');
const ours = `gaussblur wasm ${simd ?? 'scalar'}`;
console.log(`node ${process.version}, ${cpus()[0].model}, sigma ${sigma}, fastest of ${rounds} ` +
    'rounds (jimp: one)\n');
console.log(`| size | blur | ms | time / ${ours} | max abs diff | pixels differing |`);
console.log('|---|---|---:|---:|---:|---:|');
for (const [width, height] of sizes) {
    const size = `${width}x${height}`;
    const base = best.get(`${size} ${ours}`);
    const names = [...best.keys()].filter((key) => key.startsWith(`${size} `))
        .map((key) => key.slice(size.length + 1));
    // The module's paths, the native ones, then the others as they came.
    const rank = (name) => (name.startsWith('gaussblur') ? 0 : name.startsWith('native') ? 1 : 2);
    names.sort((a, b) => rank(a) - rank(b));
    for (const name of names) {
        const ms = best.get(`${size} ${name}`);
        const d = differences.get(`${size} ${name}`);
        // The native paths give the module's bytes: the tests hold them to it.
        const diff = d ? `${d.max}` : '0 (tested)';
        const percent = d ? `${d.percent.toFixed(2)} %` : '0 %';
        console.log(`| ${width} x ${height} | ${name} | ${ms.toFixed(2)} | ` +
            `${(ms / base).toFixed(2)} | ${diff} | ${percent} |`);
    }
}
for (const what of skipped) {
    console.log(`\nskipped: ${what}`);
}
