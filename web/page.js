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

// Where a picture's blurs go: one ImageData and one grey plane for every
// blur of the picture, written whole by each, since memory touched for the
// first time costs as much again as the bytes written into it.
function outputOf(picture) {
    const { width, height } = picture.imageData;
    picture.output ??= { shown: new ImageData(width, height),
        blurredGrey: new Uint8Array(width * height) };
    return picture.output;
}

// The blurred picture to show and the blurred grey plane. An opaque grey
// picture's three channels are its grey plane, so one blur gives both; a
// colour picture's red, green and blue are blurred each as a plane of its
// own, as blurImageData blurs them, beside its grey plane. Across the
// workers in bands of rows, into output (the picture's own by default);
// where there are none, on this thread.
async function blurPicture(picture, sigma, output = workers && outputOf(picture)) {
    const { imageData, grey, greyOnly } = picture;
    const { width, height } = imageData;
    if (!workers) {
        const blurredGrey = gb.blur(grey, width, height, sigma);
        return { shown: greyOnly ? imageDataOfGrey(blurredGrey, width, height) :
            gb.blurImageData(imageData, sigma), blurredGrey };
    }
    await workers.blurInBands({ rgba: greyOnly ? null : imageData.data, grey, width, height },
        sigma, output.shown.data, output.blurredGrey);
    return output;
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
        (picture.greyOnly ? 'one grey plane' : 'red, green and blue, and the grey plane') +
        (workers ? `, in bands across ${workers.count} workers` : '');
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
    if (a.length !== b.length) {
        return false;
    }
    for (let i = 0; i < a.length; i++) {
        if (a[i] !== b[i]) {
            return false;
        }
    }
    return true;
}

// A 1920 x 1080 picture, in colour and in grey, blurred at the slider's
// sigma as the page blurs one (into the ImageData and grey plane it shows
// and digests, up to drawing it), and blurImageData on this thread alone:
// each the fastest of several runs after a first one, timed in real time.
// Then the bytes: the page's way into memory of its own, so that a band
// left out would show, against one call on the whole picture, at the
// slider's sigma and at the slider's widest, where the kernel's outer taps
// weigh most and a band short of a row of its neighbours' would differ.
async function time1080() {
    const width = 1920;
    const height = 1080;
    const colour = new ImageData(width, height);
    let state = 2463534242;
    for (let i = 0; i < colour.data.length; i++) {
        state ^= state << 13;
        state ^= state >>> 17;
        state ^= state << 5;
        colour.data[i] = state & 0xff; // alpha too, which every band must keep as it was
    }
    const colourPicture = { imageData: colour, grey: greyPlane(colour), greyOnly: false };
    const greyImage = imageDataOfGrey(colourPicture.grey, width, height);
    const greyPicture = { imageData: greyImage, grey: colourPicture.grey, greyOnly: true };
    const sigma = Number(sigmaInput.value);
    const fastest = async (run) => {
        let started = performance.now();
        let output = await run();
        const first = performance.now() - started;
        let best = Infinity;
        for (let round = 0; round < 7; round++) {
            started = performance.now();
            output = await run();
            best = Math.min(best, performance.now() - started);
        }
        return { first, best, output };
    };
    const grey = await fastest(() => blurPicture(greyPicture, sigma));
    const inColour = await fastest(() => blurPicture(colourPicture, sigma));
    const oneThread = await fastest(() => gb.blurImageData(colour, sigma));

    const wrong = [];
    const expect = (same, what) => {
        if (!same) {
            wrong.push(what);
        }
    };
    expect(sameBytes(inColour.output.shown.data, oneThread.output.data),
        `the timed colour picture at sigma ${sigma}`);
    const fresh = () => ({ shown: new ImageData(width, height),
        blurredGrey: new Uint8Array(width * height) });
    for (const checked of new Set([sigma, Number(sigmaInput.max)])) {
        const blurredGrey = gb.blur(colourPicture.grey, width, height, checked);
        const inColourNow = await blurPicture(colourPicture, checked, fresh());
        const inGreyNow = await blurPicture(greyPicture, checked, fresh());
        expect(sameBytes(inColourNow.shown.data, gb.blurImageData(colour, checked).data),
            `the colour picture at sigma ${checked}`);
        expect(sameBytes(inColourNow.blurredGrey, blurredGrey),
            `the colour picture's grey plane at sigma ${checked}`);
        expect(sameBytes(inGreyNow.shown.data, imageDataOfGrey(blurredGrey, width, height).data),
            `the grey picture at sigma ${checked}`);
        expect(sameBytes(inGreyNow.blurredGrey, blurredGrey),
            `the grey picture's grey plane at sigma ${checked}`);
    }

    const result = $('bench-result');
    result.dataset.same = String(wrong.length === 0);
    result.dataset.wrong = wrong.join('; ');
    result.dataset.greyMs = grey.best.toFixed(2);
    result.dataset.colourMs = inColour.best.toFixed(2);
    result.dataset.colourFirstMs = inColour.first.toFixed(2);
    result.dataset.imageDataMs = oneThread.best.toFixed(2);
    result.textContent = `a grey picture ${grey.best.toFixed(1)} ms, a colour one ` +
        `${inColour.best.toFixed(1)} ms (its first run ${inColour.first.toFixed(1)} ms)` +
        `${workers ? ` in bands across ${workers.count} workers` : ''} ` +
        `(blurImageData on one thread ${oneThread.best.toFixed(1)} ms); fastest of 7, ` +
        `${gb.implementation}` + (wrong.length ? `; NOT one call's bytes: ${wrong.join('; ')}` : '');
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
            // A band of rows per CPU.
            workers = createPlaneWorkers(Math.max(1, navigator.hardwareConcurrency || 4));
        } catch {
            workers = undefined; // no module workers: one plane after another
        }
    }
    $('implementation').textContent = gb.implementation;
    await useSample();
} catch (error) {
    fail(error);
}
