// The JavaScript module against the native tool: the same bytes on real
// files for every path compiled in, interleaved channels each as its own
// plane, 16-bit and float samples against the sample corpus's digests and
// the native C entry's bytes, the tool's kernel line, ImageData with alpha kept, the errors a
// caller can make, and the heap left as it was after every call, thrown or
// not.
//
//   GAUSSBLUR_JS_PACKAGE=<build>/js/package GAUSSBLUR_NATIVE_TOOL=build/gaussblur \
//       GAUSSBLUR_NATIVE_SAMPLE_CHECK=build/tests/sample_corpus_check \
//       node --test js/test/api.test.mjs
//
// Without the native tool the comparisons with it are skipped; the digests
// of the bundled sample, which it gave, are still checked.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { pathToFileURL } from 'node:url';

import { noise } from './noise.mjs';

const packageDir = process.env.GAUSSBLUR_JS_PACKAGE;
assert.ok(packageDir, 'GAUSSBLUR_JS_PACKAGE names the staged package folder');
const { createGaussblur } = await import(pathToFileURL(join(resolve(packageDir), 'index.js')).href);

const nativeTool = process.env.GAUSSBLUR_NATIVE_TOOL;
const haveTool = Boolean(nativeTool) && existsSync(nativeTool);
const noTool = haveTool ? false : `no native tool (GAUSSBLUR_NATIVE_TOOL is '${nativeTool ?? ''}')`;

const sample = readFileSync(new URL('../../samples/scene.gray', import.meta.url));

// The C interface's gaussblur_blur_samples in a native program, over
// little-endian files: tests/sample_corpus_check.c of the default build.
const nativeSampleCheck = process.env.GAUSSBLUR_NATIVE_SAMPLE_CHECK;
const haveSampleCheck = Boolean(nativeSampleCheck) && existsSync(nativeSampleCheck);
const noSampleCheck = haveSampleCheck ? false :
    `no native sample_corpus_check (GAUSSBLUR_NATIVE_SAMPLE_CHECK is '${nativeSampleCheck ?? ''}')`;
const sampleCorpus = new URL('../../tests/corpus/samples/', import.meta.url);

// What build/gaussblur 640 480 <sigma> samples/scene.gray writes.
const sampleDigests = {
    0.5: 'f6311f2ba8885fc1cb866b7881652c15a50646bb167c65934c4472603c70ae16',
    1: 'a9fe9926271e24a248ff9707b1a97bfb309736e18901acdc43f2385e4f02f815',
    3: 'de0f1d15a7b508c99dd5143faff0c2168ab548d1d14073dc04cdd6bd1ac63b36',
    8: '33c9937629b04fb98f254004880d5d435efdb0490ec7c4e43f74834e95a9fbb0',
    20: '87cfec9804a270bf3f9cf55c5af7f329c5edb3f7bbd2c0c3c652e35ec79b5c3c',
};

function sha256(bytes) {
    return createHash('sha256').update(bytes).digest('hex');
}

function checkerboard(width, height) {
    const pixels = new Uint8Array(width * height);
    for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
            pixels[y * width + x] = (x + y) % 2 ? 255 : 0;
        }
    }
    return pixels;
}

let workDir;
let gb;

before(async () => {
    workDir = mkdtempSync(join(tmpdir(), 'gaussblur-js-'));
    gb = await createGaussblur();
});

after(() => {
    rmSync(workDir, { recursive: true, force: true });
});

// Runs the native tool on pixels written to a file; returns its output
// file's bytes and its standard output.
function runTool(pixels, width, height, sigmaText) {
    const input = join(workDir, `in-${width}x${height}.gray`);
    writeFileSync(input, pixels);
    const run = spawnSync(nativeTool, [String(width), String(height), sigmaText, input],
        { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return { bytes: readFileSync(`${input}.out.gray`), stdout: run.stdout };
}

// The tool's "%f" of each weight: six decimals; a NaN by its sign bit, as
// x86 prints it, read from the array's bytes (a NaN read out as a number
// may lose its sign).
function fixedTexts(taps) {
    const bits = new Uint32Array(taps.buffer, taps.byteOffset, taps.length);
    return Array.from(taps, (weight, i) => {
        if (Number.isNaN(weight)) {
            return bits[i] >>> 31 ? '-nan' : 'nan';
        }
        return weight.toFixed(6);
    });
}

describe('blur', () => {
    // Borders closer than the radius on one side or both, a plane narrower
    // than a vector, the degenerate kernels (NaN, box, identity), and a sigma
    // whose text the tool rounds to single precision as the module must.
    const cases = [
        { width: 1, height: 1, sigma: '3', content: 'noise' },
        { width: 40, height: 1, sigma: '0.5', content: 'noise' },
        { width: 1, height: 40, sigma: '3', content: 'checkerboard' },
        { width: 3, height: 5, sigma: '1e30', content: 'noise' },
        { width: 17, height: 33, sigma: '0', content: 'noise' },
        { width: 33, height: 17, sigma: '1e-45', content: 'checkerboard' },
        { width: 97, height: 41, sigma: '-2.5', content: 'noise' },
        { width: 333, height: 211, sigma: '0.30000000000000004', content: 'noise' },
        { width: 1031, height: 67, sigma: '8', content: 'checkerboard' },
        { width: 640, height: 480, sigma: '3', content: 'sample' },
    ];
    for (const c of cases) {
        it(`gives the native tool's bytes at ${c.width} x ${c.height}, sigma ${c.sigma}, ` +
            `${c.content}`, { skip: noTool }, () => {
            const pixels = c.content === 'sample' ? new Uint8Array(sample) :
                c.content === 'noise' ? noise(c.width * c.height, c.width * 7919 + c.height) :
                    checkerboard(c.width, c.height);
            const expected = runTool(pixels, c.width, c.height, c.sigma).bytes;
            for (const implementation of gb.implementations) {
                for (const input of [pixels, new Uint8ClampedArray(pixels)]) {
                    const result = gb.blur(input, c.width, c.height, Number(c.sigma),
                        { implementation });
                    assert.equal(result.constructor, input.constructor);
                    assert.ok(Buffer.from(result).equals(expected),
                        `${implementation} on a ${input.constructor.name}`);
                }
            }
            assert.ok(Buffer.from(gb.blur(pixels, c.width, c.height, Number(c.sigma)))
                .equals(expected), `the default path, ${gb.implementation}`);
        });
    }

    it('gives the digests the native tool gave for the bundled sample', () => {
        for (const [sigma, digest] of Object.entries(sampleDigests)) {
            for (const implementation of gb.implementations) {
                assert.equal(sha256(gb.blur(sample, 640, 480, Number(sigma), { implementation })),
                    digest, `sigma ${sigma}, ${implementation}`);
            }
        }
    });

    it('writes into options.output, the input itself or a view into a larger buffer, ' +
        'the bytes it returns otherwise', () => {
        const width = 97;
        const height = 41;
        const pixels = noise(width * height, 11);
        const expected = gb.blur(pixels, width, height, 2.5);
        const inPlace = new Uint8ClampedArray(pixels);
        const larger = new Uint8Array(width * height + 64).fill(0xa5);
        const outputs = [new Uint8Array(width * height), inPlace,
            larger.subarray(32, 32 + width * height)];
        for (const output of outputs) {
            const input = output === inPlace ? inPlace : pixels;
            assert.equal(gb.blur(input, width, height, 2.5, { output }), output);
            assert.ok(Buffer.from(output).equals(Buffer.from(expected)),
                `into a ${output.constructor.name} of ${output.buffer.byteLength} bytes`);
        }
        assert.ok(larger.subarray(0, 32).every((byte) => byte === 0xa5) &&
            larger.subarray(32 + width * height).every((byte) => byte === 0xa5),
            'the bytes beside the view are left alone');
    });

    it('takes null and undefined as no options', () => {
        for (const options of [null, undefined, {}]) {
            assert.equal(sha256(gb.blur(sample, 640, 480, 3, options)), sampleDigests[3],
                `options ${options === null ? 'null' : typeof options}`);
        }
    });

    it('leaves its input alone and returns a copy that outlives heap growth', () => {
        const before = new Uint8Array(sample);
        const small = gb.blur(sample, 640, 480, 3);
        assert.ok(Buffer.from(sample).equals(before));
        // 2 x 48 MB grows the heap, which replaces its buffer: a view into
        // the old one would now be empty.
        const large = new Uint8Array(8000 * 6000).fill(7);
        assert.equal(gb.blur(large, 8000, 6000, 2)[12345], 7);
        assert.equal(small.length, 640 * 480);
        assert.equal(sha256(small), sampleDigests[3]);
    });
});

describe('blurImageData', () => {
    it('blurs red, green and blue as planes of their own and keeps alpha', () => {
        const width = 97;
        const height = 61;
        const count = width * height;
        const planes = [0, 1, 2, 3].map((channel) => noise(count, 11 + channel));
        const data = new Uint8ClampedArray(4 * count);
        for (let i = 0; i < count; i++) {
            for (let channel = 0; channel < 4; channel++) {
                data[4 * i + channel] = planes[channel][i];
            }
        }
        const original = new Uint8ClampedArray(data);
        const result = gb.blurImageData({ data, width, height }, 2.5);
        assert.ok(result.data instanceof Uint8ClampedArray);
        assert.deepEqual([result.width, result.height, result.colorSpace], [width, height, 'srgb']);
        assert.deepEqual(data, original);
        for (let channel = 0; channel < 4; channel++) {
            const expected = channel === 3 ? planes[3] : gb.blur(planes[channel], width, height, 2.5);
            const got = new Uint8Array(count);
            for (let i = 0; i < count; i++) {
                got[i] = result.data[4 * i + channel];
            }
            assert.deepEqual(got, expected, `channel ${channel}`);
        }
    });
});

describe('blurInterleaved', () => {
    // Each channel of the interleaved pixels against the native tool's
    // bytes for that plane alone (or, without the tool, blur's of it, which
    // the tests above hold to the tool's); a plane thinner than the radius
    // either way, and a wide kernel.
    const cases = [
        { width: 97, height: 61, sigma: 2.5 },
        { width: 1, height: 40, sigma: 3 },
        { width: 333, height: 5, sigma: 20 },
    ];
    for (const c of cases) {
        it(`gives each of 1 to 4 channels its plane's bytes at ${c.width} x ${c.height}, ` +
            `sigma ${c.sigma}`, () => {
            const count = c.width * c.height;
            for (let channels = 1; channels <= 4; channels++) {
                const planes = Array.from({ length: channels },
                    (_, channel) => noise(count, 7 * c.width + channel + 1));
                const pixels = new Uint8Array(count * channels);
                for (let i = 0; i < count; i++) {
                    for (let channel = 0; channel < channels; channel++) {
                        pixels[channels * i + channel] = planes[channel][i];
                    }
                }
                const original = new Uint8Array(pixels);
                for (const input of [pixels, new Uint8ClampedArray(pixels)]) {
                    const result = gb.blurInterleaved(input, c.width, c.height, channels, c.sigma);
                    assert.equal(result.constructor, input.constructor);
                    for (let channel = 0; channel < channels; channel++) {
                        const expected = haveTool ?
                            runTool(planes[channel], c.width, c.height, String(c.sigma)).bytes :
                            gb.blur(planes[channel], c.width, c.height, c.sigma);
                        const got = new Uint8Array(count);
                        for (let i = 0; i < count; i++) {
                            got[i] = result[channels * i + channel];
                        }
                        assert.ok(Buffer.from(got).equals(expected),
                            `${channels} channels, channel ${channel}, ${input.constructor.name}`);
                    }
                }
                assert.deepEqual(pixels, original);
            }
        });
    }
});

describe('blurInterleaved with 16-bit and float samples', () => {
    const kinds = {
        u16: { type: Uint16Array, code: 'u16' },
        s16: { type: Int16Array, code: 's16' },
        f32: { type: Float32Array, code: 'f32' },
    };

    // A typed array of kind over a copy of bytes, which the files hold
    // little-endian as WebAssembly does.
    function samplesOf(type, bytes) {
        const copy = new Uint8Array(bytes.length);
        copy.set(bytes);
        return new type(copy.buffer);
    }

    function bytesOf(samples) {
        return Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength);
    }

    it('gives every digest of the sample corpus, leaving the input alone', () => {
        const lines = readFileSync(new URL('digests.txt', sampleCorpus), 'utf8').split('\n')
            .filter((line) => line && !line.startsWith('#'));
        assert.ok(lines.length > 0);
        for (const line of lines) {
            const [kind, width, height, channels, content, sigma, digest] = line.split(/\s+/);
            const name = `${width}x${height}x${channels}.${content}.${kind}`;
            const pixels = samplesOf(kinds[kind].type, readFileSync(new URL(name, sampleCorpus)));
            const before = Buffer.from(bytesOf(pixels));
            const result = gb.blurInterleaved(pixels, Number(width), Number(height),
                Number(channels), Number(sigma));
            assert.equal(result.constructor, kinds[kind].type, name);
            assert.equal(sha256(bytesOf(result)), digest, `${name}, sigma ${sigma}`);
            assert.ok(bytesOf(pixels).equals(before), `${name}: the input was written`);
        }
    });

    // Runs the native C program on samples written to a file.
    function nativeBlur(kind, samples, width, height, channels, sigma) {
        const input = join(workDir, `samples-${width}x${height}x${channels}.${kind}`);
        const output = `${input}.out`;
        writeFileSync(input, bytesOf(samples));
        const run = spawnSync(nativeSampleCheck, [kind, String(width), String(height),
            String(channels), String(sigma), input, output], { encoding: 'utf8' });
        assert.equal(run.status, 0, run.stderr);
        return readFileSync(output);
    }

    // Any bits (for floats NaNs of every payload, infinities, subnormals),
    // and for floats a smooth image too, whose sums stay finite.
    function contentOf(kind, content, length, seed) {
        const { type } = kinds[kind];
        const bits = samplesOf(type, noise(length * type.BYTES_PER_ELEMENT, seed));
        if (content === 'any bits') {
            return bits;
        }
        const levels = noise(length, seed);
        return type.from(levels, (level, i) => (level - 128) * 37.25 + (i % 7));
    }

    const cases = [
        { width: 1, height: 1, sigma: 3 },
        { width: 40, height: 1, sigma: 0.5 },
        { width: 3, height: 5, sigma: 1e30 },
        { width: 97, height: 41, sigma: 2.5 },
        { width: 333, height: 70, sigma: 8 },
    ];
    for (const kind of Object.keys(kinds)) {
        for (const content of ['any bits', 'levels']) {
            it(`gives the native C entry's bytes for ${kind}, ${content}, 1 to 4 channels`,
                { skip: noSampleCheck }, () => {
                    for (const c of cases) {
                        for (let channels = 1; channels <= 4; channels++) {
                            const length = c.width * c.height * channels;
                            const pixels = contentOf(kind, content, length,
                                c.width * 31 + c.height * 7 + channels);
                            const expected = nativeBlur(kind, pixels, c.width, c.height, channels,
                                c.sigma);
                            const result = gb.blurInterleaved(pixels, c.width, c.height, channels,
                                c.sigma);
                            assert.ok(bytesOf(result).equals(expected),
                                `${c.width} x ${c.height} x ${channels}, sigma ${c.sigma}`);
                        }
                    }
                });
        }
    }

    it('takes a view into a larger buffer and touches nothing beside it', () => {
        const width = 61;
        const height = 37;
        const length = width * height * 2;
        const larger = new Float32Array(length + 16).fill(-7.5);
        const view = larger.subarray(8, 8 + length);
        view.set(contentOf('f32', 'levels', length, 5));
        const packed = new Float32Array(view);
        const result = gb.blurInterleaved(view, width, height, 2, 2);
        assert.ok(bytesOf(result).equals(bytesOf(gb.blurInterleaved(packed, width, height, 2, 2))));
        assert.equal(result.length, length);
        assert.ok(larger.subarray(0, 8).every((v) => v === -7.5) &&
            larger.subarray(8 + length).every((v) => v === -7.5));
        assert.ok(bytesOf(view).equals(bytesOf(packed)));
    });
});

describe('kernel', () => {
    it('gives 33 weights, outermost first, that print as the tool\'s kernel line',
        { skip: noTool }, () => {
            // A NaN sigma is left out: JavaScript does not keep the sign of a
            // NaN number, which the tool's line shows. Sigma 0 makes the
            // library's own NaN.
            for (const sigma of ['0', '1e-45', '0.5', '1.12', '3', '20', '1e30', 'inf']) {
                const taps = gb.kernel(Number(sigma.replace('inf', 'Infinity')));
                assert.ok(taps instanceof Float32Array);
                assert.equal(taps.length, 33);
                const line = `Convolution kernel: ${fixedTexts(taps).join(' ')}`;
                assert.equal(line, runTool(new Uint8Array(1), 1, 1, sigma).stdout.split('\n')[0],
                    `sigma ${sigma}`);
            }
        });

    it('is symmetric with its largest weight in the middle', () => {
        const taps = gb.kernel(4);
        for (let d = 0; d <= 16; d++) {
            assert.equal(taps[16 - d], taps[16 + d]);
        }
        assert.equal(Math.max(...taps), taps[16]);
        assert.ok(taps[0] < taps[1]);
    });
});

describe('bad arguments', () => {
    const plane = new Uint8Array(12);
    const cases = [
        { call: () => gb.blur([1, 2, 3], 3, 1, 1), error: TypeError, says: /pixels.*Array/ },
        { call: () => gb.blur(new Float32Array(12), 4, 3, 1), error: TypeError,
            says: /pixels.*Float32Array/ },
        { call: () => gb.blur(new Uint16Array(12), 4, 3, 1), error: TypeError, says: /Uint16Array/ },
        { call: () => gb.blur(plane, '4', 3, 1), error: TypeError, says: /width must be a number/ },
        { call: () => gb.blur(plane, 4, 3, '1'), error: TypeError, says: /sigma must be a number/ },
        { call: () => gb.blur(plane, 0, 3, 1), error: RangeError, says: /width must be a positive/ },
        { call: () => gb.blur(plane, 4, -3, 1), error: RangeError, says: /height must be a positive/ },
        { call: () => gb.blur(plane, 4.5, 3, 1), error: RangeError, says: /width .* got 4.5/ },
        { call: () => gb.blur(plane, 4, NaN, 1), error: RangeError, says: /height/ },
        { call: () => gb.blur(plane, 2 ** 31, 1, 1), error: RangeError, says: /width/ },
        { call: () => gb.blur(plane, 65536, 32768, 1), error: RangeError,
            says: /width x height is 2147483648, over 2147483647/ },
        // Beyond 2^53: the double nearest the product ends in ...600.
        { call: () => gb.blur(plane, 2 ** 31 - 1, 2 ** 31 - 1, 1), error: RangeError,
            says: /^gaussblur: width x height is 4611686014132420609, over 2147483647$/ },
        // One pixel over what a call may have of the heap (4 GiB less 16
        // MiB), refused from the sizes alone; the largest sizes themselves
        // are blurred in memory.test.mjs.
        { call: () => gb.blur(plane, 65536, 32641, 1), error: RangeError,
            says: new RegExp('^gaussblur: a plane of 65536 x 32641 = 2139160576 pixels needs ' +
                '4278321152 bytes of WebAssembly memory, over the 4278190080 \\(4 GiB less 16 ' +
                'MiB\\) a call can have: a plane may have at most 2139095040 pixels$') },
        { call: () => gb.blur(plane, 2139095041, 1, 1), error: RangeError,
            says: /at most 2139095040 pixels/ },
        { call: () => gb.blurImageData({ data: new Uint8ClampedArray(8), width: 16384, height: 32641 },
            1), error: RangeError, says: new RegExp('^gaussblur: an ImageData of 16384 x 32641 = ' +
                '534790144 pixels needs 4278321152 bytes .* an ImageData may have at most ' +
                '534773760 pixels$') },
        { call: () => gb.blur(plane, 5, 3, 1), error: RangeError,
            says: /pixels has 12 bytes, width x height is 15/ },
        { call: () => gb.blur(plane, 4, 3, 1, { implementation: 'x87' }), error: RangeError,
            says: /no implementation 'x87'/ },
        { call: () => gb.blur(plane, 4, 3, 1, { output: new Uint16Array(12) }), error: TypeError,
            says: /^gaussblur: options.output must be a Uint8Array or Uint8ClampedArray, got Uint16Array$/ },
        { call: () => gb.blur(plane, 4, 3, 1, { output: new Uint8Array(11) }), error: RangeError,
            says: /^gaussblur: options.output has 11 bytes, width x height is 12$/ },
        { call: () => gb.blur(plane, 4, 3, 1, 5), error: TypeError,
            says: /^gaussblur: options must be an object, null or undefined, got number$/ },
        { call: () => gb.blur(plane, 4, 3, 1, 'x'), error: TypeError,
            says: /^gaussblur: options must be .* got string$/ },
        { call: () => gb.blur(plane, 4, 3, 1, () => {}), error: TypeError,
            says: /^gaussblur: options must be .* got function$/ },
        { call: () => gb.blurImageData(null, 1), error: TypeError, says: /imageData/ },
        { call: () => gb.blurImageData({ data: [], width: 1, height: 1 }, 1), error: TypeError,
            says: /imageData.data/ },
        { call: () => gb.blurImageData({ data: new Uint8ClampedArray(8), width: 1, height: 3 }, 1),
            error: RangeError, says: /data has 8 bytes, 4 x width x height is 12/ },
        { call: () => gb.blurInterleaved(plane, 2, 3, 0, 1), error: RangeError,
            says: /channels must be 1, 2, 3 or 4, got 0/ },
        { call: () => gb.blurInterleaved(plane, 1, 3, 5, 1), error: RangeError,
            says: /channels must be 1, 2, 3 or 4, got 5/ },
        { call: () => gb.blurInterleaved(plane, 2, 3, 2.5, 1), error: RangeError,
            says: /channels .* got 2.5/ },
        { call: () => gb.blurInterleaved(plane, 2, 3, '2', 1), error: TypeError,
            says: /channels must be a number/ },
        { call: () => gb.blurInterleaved(plane, 2, 3, 3, 1), error: RangeError,
            says: /pixels has 12 bytes, width x height x channels is 18/ },
        { call: () => gb.blurInterleaved([1, 2], 2, 1, 1, 1), error: TypeError, says: /pixels/ },
        ...['Float64Array', 'Int32Array', 'Uint32Array', 'Int8Array', 'BigInt64Array',
            'DataView'].map((kind) => ({
            call: () => gb.blurInterleaved(kind === 'DataView' ? new DataView(new ArrayBuffer(8)) :
                new globalThis[kind](8), 2, 2, 2, 1),
            error: TypeError,
            says: new RegExp('^gaussblur: pixels must be a Uint8Array, Uint8ClampedArray, ' +
                `Uint16Array, Int16Array or Float32Array, got ${kind}$`),
        })),
        { call: () => gb.blurInterleaved(new Uint16Array(11), 2, 3, 2, 1), error: RangeError,
            says: /^gaussblur: pixels has 11 samples, width x height x channels is 12$/ },
        { call: () => gb.blurInterleaved(new Float32Array(12), 2, 3, 5, 1), error: RangeError,
            says: /channels must be 1, 2, 3 or 4, got 5/ },
        // The pixels and an intermediate image of 32 bytes a pixel: one row
        // over what a call may have.
        { call: () => gb.blurInterleaved(new Float32Array(8), 16384, 8161, 4, 1), error: RangeError,
            says: new RegExp('^gaussblur: an image of 4 channels of 16384 x 8161 = 133709824 ' +
                'pixels needs 4278714368 bytes .* may have at most 133693440 pixels$') },
        { call: () => gb.blurInterleaved(plane, 2, 3, 2, '1'), error: TypeError, says: /sigma/ },
        { call: () => gb.blurInterleaved(plane, 0, 3, 2, 1), error: RangeError, says: /width/ },
        { call: () => gb.kernel(undefined), error: TypeError, says: /sigma/ },
    ];
    it('throw a TypeError or RangeError that says which', () => {
        for (const c of cases) {
            assert.throws(c.call, (e) => e instanceof c.error && c.says.test(e.message),
                c.says.source);
        }
    });
});

describe('createGaussblur', () => {
    it('takes the .wasm from elsewhere as bytes, a compiled module or a URL', async () => {
        const wasmFile = join(resolve(packageDir), 'gaussblur_wasm.wasm');
        const bytes = readFileSync(wasmFile);
        const sources = [bytes, await WebAssembly.compile(bytes), pathToFileURL(wasmFile)];
        for (const wasm of sources) {
            const other = await createGaussblur({ wasm });
            assert.equal(sha256(other.blur(sample, 640, 480, 3)), sampleDigests[3]);
        }
        await assert.rejects(createGaussblur({ wasm: 42 }), TypeError);
    });

    it('takes null as no options and refuses a number', async () => {
        assert.equal(sha256((await createGaussblur(null)).blur(sample, 640, 480, 3)),
            sampleDigests[3]);
        await assert.rejects(createGaussblur(5),
            /^TypeError: gaussblur: options must be an object, null or undefined, got number$/);
    });
});

describe('heap', () => {
    it('gives a clear error where the engine refuses to grow, and is as it was after', async () => {
        // A fresh module's memory is 16 MiB: a 3000 x 3000 plane must grow it.
        const fresh = await createGaussblur();
        const inUse = fresh.heapBytesInUse();
        const pixels = noise(3000 * 3000, 9);
        const grow = WebAssembly.Memory.prototype.grow;
        WebAssembly.Memory.prototype.grow = () => {
            throw new RangeError('WebAssembly.Memory.grow(): Maximum memory size exceeded');
        };
        try {
            assert.throws(() => fresh.blur(pixels, 3000, 3000, 3), (e) => e instanceof RangeError &&
                e.message === 'gaussblur: could not allocate 18000000 bytes of WebAssembly memory ' +
                'for the image: the JavaScript engine did not grow the memory that far (a call ' +
                'can have up to 4278190080 bytes where it does)');
            assert.equal(fresh.heapBytesInUse(), inUse);
            // What fits in the memory as it is still works.
            assert.equal(sha256(fresh.blur(sample, 640, 480, 3)), sampleDigests[3]);
        } finally {
            WebAssembly.Memory.prototype.grow = grow;
        }
        assert.deepEqual(fresh.blur(pixels, 3000, 3000, 3), gb.blur(pixels, 3000, 3000, 3));
        assert.equal(fresh.heapBytesInUse(), inUse);
    });

    it('holds no more after any call than before it, thrown or not', () => {
        const inUse = gb.heapBytesInUse();
        const width = 300;
        const height = 200;
        const pixels = noise(width * height, 5);
        const calls = [
            () => gb.blur(pixels, width, height, 3),
            () => gb.blurImageData({ data: new Uint8ClampedArray(4 * width * height), width, height },
                3),
            () => gb.blurInterleaved(noise(3 * width * height, 6), width, height, 3, 3),
            () => gb.kernel(3),
            () => gb.blur(pixels, width + 1, height, 3),
            () => gb.blur(pixels, width, height, 3, { implementation: 'none' }),
            () => gb.blur(pixels, width, height, 3, { output: new Uint8Array(width * height) }),
            () => gb.blur(pixels, width, height, 3, { output: new Uint8Array(1) }),
            () => gb.blurInterleaved(pixels, width, height, 2, 3),
            () => gb.blurInterleaved(new Uint16Array(2 * width * height), width, height, 2, 3),
            () => gb.blurInterleaved(new Int16Array(3 * width * height), width, height, 3, 3),
            () => gb.blurInterleaved(new Float32Array(4 * width * height), width, height, 4, 3),
            () => gb.blurInterleaved(new Float32Array(5), width, height, 4, 3),
        ];
        for (let round = 0; round < 50; round++) {
            for (const call of calls) {
                try {
                    call();
                } catch {
                    // the failing calls are the point here
                }
                assert.equal(gb.heapBytesInUse(), inUse);
            }
        }
    });
});
