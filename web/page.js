// The page: a picture (a file, or the bundled 640 x 480 grey sample), a sigma
// slider, the original and the blurred picture, and the SHA-256 of the
// blurred grey plane, which for the sample is the digest of the file the
// tool writes for samples/scene.gray at the same sigma.
import createGaussblur from './gaussblur/index.js';
import { createPlaneWorkers } from './plane_workers.js';

const SAMPLE = { url: 'scene.gray', width: 640, height: 480 };

const $ = (id) => document.getElementById(id);
const status = $('status');
const sigmaInput = $('sigma');

let gb;
let workers; // a colour picture goes across them in bands; none where module workers fail
let picture; // { name, imageData, grey }
let generation = 0;

function setStatus(state, text) {
    status.dataset.state = state;
    status.textContent = text;
}

// The picture's grey plane: a grey picture's own bytes, since the weights
// sum to 1000 and the rounding offset stays below one step.
function greyPlane(imageData) {
    const { data } = imageData;
    const grey = new Uint8Array(data.length / 4);
    for (let i = 0; i < grey.length; i++) {
        const r = data[4 * i];
        const g = data[4 * i + 1];
        const b = data[4 * i + 2];
        grey[i] = Math.floor((299 * r + 587 * g + 114 * b + 500) / 1000);
    }
    return grey;
}

const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

// Opaque pixels of grey; on a little-endian machine (every browser's) four
// bytes are written at once as one word.
function imageDataOfGrey(grey, width, height) {
    const imageData = new ImageData(width, height);
    if (littleEndian) {
        const words = new Uint32Array(imageData.data.buffer);
        for (let i = 0; i < grey.length; i++) {
            words[i] = (0xff000000 | (grey[i] * 0x010101)) >>> 0;
        }
        return imageData;
    }
    for (let i = 0; i < grey.length; i++) {
        imageData.data.fill(grey[i], 4 * i, 4 * i + 3);
        imageData.data[4 * i + 3] = 255;
    }
    return imageData;
}

function show(canvas, imageData) {
    canvas.width = imageData.width;
    canvas.height = imageData.height;
    canvas.getContext('2d').putImageData(imageData, 0, 0);
}

async function sha256Hex(bytes) {
    if (!globalThis.crypto || !crypto.subtle) {
        return 'needs a secure context (https, or http on localhost / 127.0.0.1)';
    }
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function isGrey(imageData) {
    const { data } = imageData;
    for (let i = 0; i < data.length; i += 4) {
        if (data[i] !== data[i + 1] || data[i] !== data[i + 2] || data[i + 3] !== 255) {
            return false;
        }
    }
    return true;
}

// Red, green and blue with the grey plane in alpha's place, one word per
// pixel: one interleaved call blurs all four.
function withGreyForAlpha(imageData, grey) {
    const words = new Uint32Array(imageData.data.buffer, imageData.data.byteOffset,
        imageData.width * imageData.height);
    const pixels = new Uint8Array(4 * words.length);
    const packed = new Uint32Array(pixels.buffer);
    for (let i = 0; i < words.length; i++) {
        packed[i] = ((words[i] & 0x00ffffff) | (grey[i] << 24)) >>> 0;
    }
    return pixels;
}

// The picture again from the blurred pixels, with its own alpha, and the
// blurred grey plane out of alpha's place.
function splitBlurred(imageData, blurred) {
    const { width, height } = imageData;
    const source = new Uint32Array(imageData.data.buffer, imageData.data.byteOffset, width * height);
    const words = new Uint32Array(blurred.buffer, blurred.byteOffset, width * height);
    const shown = new ImageData(width, height);
    const joined = new Uint32Array(shown.data.buffer);
    const blurredGrey = new Uint8Array(words.length);
    for (let i = 0; i < words.length; i++) {
        const word = words[i];
        joined[i] = ((word & 0x00ffffff) | (source[i] & 0xff000000)) >>> 0;
        blurredGrey[i] = word >>> 24;
    }
    return { shown, blurredGrey };
}

// The blurred picture to show and the blurred grey plane. An opaque grey
// picture's three channels are its grey plane, so one blur gives both; a
// colour picture's three channels and grey plane are blurred as one
// interleaved picture, in bands of rows across the workers (or one after
// another where there are none), each as blurImageData blurs a channel.
async function blurPicture({ imageData, grey, greyOnly }, sigma) {
    const { width, height } = imageData;
    if (greyOnly) {
        const blurredGrey = gb.blur(grey, width, height, sigma);
        return { shown: imageDataOfGrey(blurredGrey, width, height), blurredGrey };
    }
    if (!workers) {
        return { shown: gb.blurImageData(imageData, sigma),
            blurredGrey: gb.blur(grey, width, height, sigma) };
    }
    const blurred = await workers.blurInBands(withGreyForAlpha(imageData, grey), width, height,
        sigma, 4);
    return splitBlurred(imageData, blurred);
}

async function update() {
    if (!gb || !picture) {
        return;
    }
    const mine = ++generation;
    const sigma = Number(sigmaInput.value);
    $('sigma-value').textContent = sigma.toFixed(1);
    setStatus('working', `Blurring at sigma ${sigma}…`);
    const { width, height } = picture.imageData;
    const started = performance.now();
    const { shown, blurredGrey } = await blurPicture(picture, sigma);
    const elapsed = performance.now() - started;
    show($('blurred'), shown);
    $('blur-time').textContent = `${elapsed.toFixed(1)} ms for ${width} × ${height}, ` +
        (picture.greyOnly ? 'one grey plane' : 'red, green and blue, and the grey plane' +
            (workers ? `, in bands across ${workers.count} workers` : ''));
    const digest = await sha256Hex(blurredGrey);
    if (mine !== generation) {
        return; // the slider has moved on
    }
    $('digest').textContent = digest;
    status.dataset.sigma = sigmaInput.value;
    setStatus('done', `Blurred ${picture.name} at sigma ${sigma}.`);
}

function usePicture(name, imageData, grey) {
    picture = { name, imageData, grey: grey ?? greyPlane(imageData), greyOnly: isGrey(imageData) };
    $('picture-name').textContent = `${name}, ${imageData.width} × ${imageData.height}`;
    show($('original'), imageData);
    return update();
}

async function useSample() {
    const response = await fetch(SAMPLE.url);
    if (!response.ok) {
        throw new Error(`could not load ${SAMPLE.url}: ${response.status}`);
    }
    const grey = new Uint8Array(await response.arrayBuffer());
    if (grey.length !== SAMPLE.width * SAMPLE.height) {
        throw new Error(`${SAMPLE.url} has ${grey.length} bytes, not ${SAMPLE.width} × ${SAMPLE.height}`);
    }
    return usePicture('the sample (scene.gray)', imageDataOfGrey(grey, SAMPLE.width, SAMPLE.height),
        grey);
}

// The file's own pixel values, as the converters in the tool's recipes read
// them: a browser otherwise converts a picture with a gAMA, cHRM, sRGB or
// iCCP chunk (ImageMagick writes gAMA and cHRM by default) to the screen's
// colours, and the grey plane would not be the file's.
async function useFile(file) {
    const bitmap = await createImageBitmap(file,
        { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    return usePicture(file.name, context.getImageData(0, 0, canvas.width, canvas.height));
}

function sameBytes(a, b) {
    return a.length === b.length && a.every((byte, i) => byte === b[i]);
}

// A 1920 x 1080 picture, in colour and in grey, blurred at the slider's
// sigma as the page blurs one, and blurImageData on this thread alone: each
// the fastest of several runs after a first one, timed in real time.
async function time1080() {
    const width = 1920;
    const height = 1080;
    const colour = new ImageData(width, height);
    let state = 2463534242;
    for (let i = 0; i < colour.data.length; i++) {
        state ^= state << 13;
        state ^= state >>> 17;
        state ^= state << 5;
        colour.data[i] = (i & 3) === 3 ? 255 : state & 0xff;
    }
    const colourPicture = { imageData: colour, grey: greyPlane(colour), greyOnly: false };
    const greyImage = imageDataOfGrey(colourPicture.grey, width, height);
    const greyPicture = { imageData: greyImage, grey: colourPicture.grey, greyOnly: true };
    const sigma = Number(sigmaInput.value);
    const fastest = async (run) => {
        let output = await run();
        let best = Infinity;
        for (let round = 0; round < 7; round++) {
            const started = performance.now();
            output = await run();
            best = Math.min(best, performance.now() - started);
        }
        return { best, output };
    };
    const grey = await fastest(() => blurPicture(greyPicture, sigma));
    const inColour = await fastest(() => blurPicture(colourPicture, sigma));
    const oneThread = await fastest(() => gb.blurImageData(colour, sigma));
    const result = $('bench-result');
    result.dataset.same = String(sameBytes(inColour.output.shown.data, oneThread.output.data));
    result.dataset.greyMs = grey.best.toFixed(2);
    result.dataset.colourMs = inColour.best.toFixed(2);
    result.dataset.imageDataMs = oneThread.best.toFixed(2);
    result.textContent = `a grey picture ${grey.best.toFixed(1)} ms, a colour one ` +
        `${inColour.best.toFixed(1)} ms${workers ? ` in bands across ${workers.count} workers` : ''} ` +
        `(blurImageData on one thread ${oneThread.best.toFixed(1)} ms); fastest of 7, ` +
        `${gb.implementation}`;
}

function fail(error) {
    if (status.dataset.state === 'needs-server') {
        return; // the page's own advice on serving it says more than the error
    }
    setStatus('error', `Error: ${error.message}`);
}

sigmaInput.addEventListener('input', () => update().catch(fail));
$('use-sample').addEventListener('click', () => useSample().catch(fail));
$('picture').addEventListener('change', (event) => {
    const [file] = event.target.files;
    if (file) {
        useFile(file).catch(fail);
    }
});
$('time-1080').addEventListener('click', () => time1080().catch(fail));

try {
    gb = await createGaussblur();
    if (littleEndian && typeof Worker === 'function') {
        try {
            // A band of rows per CPU, up to eight: beyond that the copies
            // in and out of the bands cost what another worker saves.
            workers = createPlaneWorkers(Math.min(8, Math.max(1, navigator.hardwareConcurrency || 4)));
        } catch {
            workers = undefined; // no module workers: one plane after another
        }
    }
    $('implementation').textContent = gb.implementation;
    await useSample();
} catch (error) {
    fail(error);
}
