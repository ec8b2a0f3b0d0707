// The largest images the module documents: an ImageData of 16384 x 16384
// in a fresh module, then, after smaller and failed calls, a plane of the
// most pixels a call may have, each with its bytes checked where they are
// not zero; and the heap as it was at the start. The module needs about
// 4 GiB of memory for the plane and the test 8 GiB in all, so it skips
// where the machine (or its cgroup) has less free, or where node cannot
// grow a WebAssembly memory to 4 GiB.
//
//   GAUSSBLUR_JS_PACKAGE=<build>/js/package node --expose-gc --test js/test/memory.test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { freemem } from 'node:os';
import { join, resolve } from 'node:path';
import { describe, it } from 'node:test';
import { pathToFileURL } from 'node:url';

import { noise } from './noise.mjs';

const packageDir = process.env.GAUSSBLUR_JS_PACKAGE;
assert.ok(packageDir, 'GAUSSBLUR_JS_PACKAGE names the staged package folder');
const { createGaussblur } = await import(pathToFileURL(join(resolve(packageDir), 'index.js')).href);

// What the documentation gives: a call may have 4 GiB less 16 MiB.
const HEAP_LIMIT = 4 * 1024 ** 3 - 16 * 1024 ** 2;
const LARGEST_PLANE = HEAP_LIMIT / 2; // 2139095040 pixels
const GiB = 1024 ** 3;
// The module's heap at its largest, the plane's result and the
// ImageData's input and result, should the collector not have taken them.
const NEEDED = 8 * GiB; // 4.2 GiB measured at the largest (node 20, Linux)

function readNumber(file) {
    try {
        const text = readFileSync(file, 'utf8').trim();
        return /^\d+$/.test(text) ? Number(text) : Infinity; // "max": no limit
    } catch {
        return undefined;
    }
}

// The bytes this process may still take: the machine's available memory,
// or less where a cgroup (v2 or v1) holds it to a limit.
function availableMemory() {
    let available = freemem();
    try {
        const line = readFileSync('/proc/meminfo', 'utf8').match(/^MemAvailable:\s+(\d+) kB/m);
        if (line) {
            available = Number(line[1]) * 1024;
        }
    } catch {
        // not Linux: freemem() is what there is
    }
    for (const [limitFile, usageFile] of [
        ['/sys/fs/cgroup/memory.max', '/sys/fs/cgroup/memory.current'],
        ['/sys/fs/cgroup/memory/memory.limit_in_bytes', '/sys/fs/cgroup/memory/memory.usage_in_bytes'],
    ]) {
        const limit = readNumber(limitFile);
        const usage = readNumber(usageFile);
        if (limit !== undefined && usage !== undefined && Number.isFinite(limit)) {
            available = Math.min(available, limit - usage);
        }
    }
    return available;
}

function canGrowTo4GiB() {
    try {
        // Reserved, not touched: this takes no memory the test needs.
        new WebAssembly.Memory({ initial: 1, maximum: 65536 }).grow(65534);
        return true;
    } catch {
        return false;
    }
}

function skipReason() {
    if (!canGrowTo4GiB()) {
        return `node ${process.version} cannot grow a WebAssembly memory to 4 GiB here`;
    }
    const available = availableMemory();
    if (available < NEEDED) {
        return `needs ${NEEDED / GiB} GiB of free memory, ${(available / GiB).toFixed(1)} GiB ` +
            'is available';
    }
    return false;
}

// Noise fills a square of SIDE x SIDE at the top-left and bottom-right
// corners of an otherwise black plane. Within 16 pixels of a corner square
// the result depends on nothing else, so its CHECKED x CHECKED at the
// plane's corner must be the blur of the square alone, and every pixel
// more than 16 away from both squares stays 0.
const SIDE = 96;
const CHECKED = SIDE - 16;
const REACH = SIDE + 16;

function corners(width, height, seed) {
    return [
        { x: 0, y: 0, pixels: noise(SIDE * SIDE, seed) },
        { x: width - SIDE, y: height - SIDE, pixels: noise(SIDE * SIDE, seed + 1) },
    ];
}

// Copies each square into channel `channel` of an image of `channels`
// bytes a pixel.
function paint(image, width, squares, channels, channel) {
    for (const square of squares) {
        for (let row = 0; row < SIDE; row++) {
            for (let col = 0; col < SIDE; col++) {
                image[((square.y + row) * width + square.x + col) * channels + channel] =
                    square.pixels[row * SIDE + col];
            }
        }
    }
}

// Each square blurred alone: at the corner of a REACH x REACH black plane,
// whose other edges its blur does not reach.
function blurredAlone(gb, squares) {
    return squares.map((square, index) => {
        const plane = new Uint8Array(REACH * REACH);
        const at = index === 0 ? 0 : REACH - SIDE;
        for (let row = 0; row < SIDE; row++) {
            plane.set(square.pixels.subarray(row * SIDE, (row + 1) * SIDE), (at + row) * REACH + at);
        }
        const blurred = gb.blur(plane, REACH, REACH, 3);
        const result = new Uint8Array(SIDE * SIDE);
        for (let row = 0; row < SIDE; row++) {
            result.set(blurred.subarray((at + row) * REACH + at, (at + row) * REACH + at + SIDE),
                row * SIDE);
        }
        return result;
    });
}

// Each channel's corners in a result of `channels` bytes a pixel against
// what its squares should give there, and every byte beyond the squares'
// reach, of every channel, against zero.
function checkImage(image, width, height, channels, layers) {
    const result = new Uint8Array(image.buffer, image.byteOffset, image.length);
    for (const { channel, squares, expected, name } of layers) {
        squares.forEach((square, index) => {
            const first = index === 0 ? 0 : SIDE - CHECKED; // the rows and columns at the edge
            for (let row = first; row < first + CHECKED; row++) {
                for (let col = first; col < first + CHECKED; col++) {
                    const got = result[((square.y + row) * width + square.x + col) * channels +
                        channel];
                    const want = expected[index][row * SIDE + col];
                    if (got !== want) {
                        assert.fail(`${name}: (${square.x + col}, ${square.y + row}) is ${got}, ` +
                            `not ${want}`);
                    }
                }
            }
        });
    }
    const rowBytes = width * channels;
    const zeros = new Uint8Array(rowBytes);
    const reach = REACH * channels;
    for (let y = 0; y < height; y++) {
        const row = result.subarray(y * rowBytes, (y + 1) * rowBytes);
        const away = y < REACH ? row.subarray(reach) :
            y >= height - REACH ? row.subarray(0, rowBytes - reach) : row;
        if (Buffer.compare(away, zeros.subarray(0, away.length)) !== 0) {
            assert.fail(`row ${y} is not black away from the corners`);
        }
    }
}

function collect() {
    if (typeof globalThis.gc === 'function') {
        globalThis.gc();
    }
}

describe('the largest images', { skip: skipReason() }, () => {
    it('are blurred whatever the calls before them took, and the heap is left as it was',
        async () => {
            const gb = await createGaussblur();
            const inUse = gb.heapBytesInUse();

            // An ImageData of 16384 x 16384, a 2 GiB block, in the fresh
            // module: each channel with squares of its own.
            {
                const width = 16384;
                const height = 16384;
                const data = new Uint8ClampedArray(4 * width * height);
                const squares = [0, 1, 2, 3].map((channel) => corners(width, height, 10 * channel + 1));
                squares.forEach((channel, index) => paint(data, width, channel, 4, index));
                const result = gb.blurImageData({ data, width, height }, 3).data;
                checkImage(result, width, height, 4, ['red', 'green', 'blue', 'alpha'].map(
                    (name, channel) => ({
                        channel,
                        name,
                        squares: squares[channel],
                        expected: channel === 3 ? squares[3].map((square) => square.pixels) :
                            blurredAlone(gb, squares[channel]),
                    })));
                assert.equal(gb.heapBytesInUse(), inUse);
            }
            collect();

            // Smaller calls, a failed one and one over the limit between.
            const small = noise(640 * 480, 7);
            assert.equal(gb.blur(small, 640, 480, 3).length, 640 * 480);
            assert.equal(gb.kernel(3).length, 33);
            assert.throws(() => gb.blur(small, 641, 480, 3), RangeError);
            assert.throws(() => gb.blur(small, 65536, 32641, 3), /at most 2139095040 pixels/);
            assert.equal(gb.blurImageData({ data: new Uint8ClampedArray(4 * 1000 * 1000),
                width: 1000, height: 1000 }, 3).data.length, 4 * 1000 * 1000);
            assert.equal(gb.heapBytesInUse(), inUse);

            // The largest plane: its block runs to within 16 MiB of 4 GiB,
            // past the 2 GiB the memory had grown to.
            {
                const width = 65536;
                const height = LARGEST_PLANE / width;
                const squares = corners(width, height, 100);
                const pixels = new Uint8Array(LARGEST_PLANE);
                paint(pixels, width, squares, 1, 0);
                const result = gb.blur(pixels, width, height, 3);
                assert.ok(result instanceof Uint8Array);
                assert.equal(result.length, LARGEST_PLANE);
                checkImage(result, width, height, 1, [
                    { channel: 0, name: 'plane', squares, expected: blurredAlone(gb, squares) },
                ]);
                assert.equal(gb.heapBytesInUse(), inUse);
            }
            collect();
        });
});
