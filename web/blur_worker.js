// Blurs bands of a picture's rows, with a module of its own, so that the
// page's thread stays free while a picture is blurred. A band comes in one
// buffer and goes back in the same one, which the page fills again for the
// next band: memory touched for the first time costs a page fault every 4
// KiB, as much as the copy itself, so nothing here is allocated per band
// that the module's call does not allocate itself.
//
// In:  a colour band: its pixels (rows x width words, red, green, blue,
//      alpha), then its grey plane (rows x width bytes); a grey band: only
//      its grey plane.
// Out: the kept rows of the band: the picture to show (words, the blurred
//      red, green and blue with the band's own alpha, or the blurred grey
//      three times over and opaque), then the blurred grey plane.
// Words are little-endian, as in every browser: the page uses no workers
// elsewhere.
import createGaussblur from './gaussblur/index.js';

const ready = createGaussblur();
let packed = new Uint32Array(0);

// Red, green and blue with the grey plane in alpha's place: one
// interleaved call blurs all four as four planes.
function blurColour(gb, buffer, width, rows, sigma, skip, keep) {
    const count = width * rows;
    const pixels = new Uint32Array(buffer, 0, count);
    const grey = new Uint8Array(buffer, 4 * count, count);
    if (packed.length < count) {
        packed = new Uint32Array(count);
    }
    for (let i = 0; i < count; i++) {
        packed[i] = ((pixels[i] & 0x00ffffff) | (grey[i] << 24)) >>> 0;
    }
    const blurred = gb.blurInterleaved(new Uint8Array(packed.buffer, 0, 4 * count), width, rows,
        4, sigma);
    const words = new Uint32Array(blurred.buffer, blurred.byteOffset, count);
    const from = skip * width;
    const kept = keep * width;
    // Kept pixel i is written over band pixel i, whose alpha is read no
    // more: band pixel from + i >= i is the one read.
    const shown = new Uint32Array(buffer, 0, kept);
    for (let i = 0; i < kept; i++) {
        shown[i] = ((words[from + i] & 0x00ffffff) | (pixels[from + i] & 0xff000000)) >>> 0;
    }
    const blurredGrey = new Uint8Array(buffer, 4 * kept, kept);
    for (let i = 0; i < kept; i++) {
        blurredGrey[i] = words[from + i] >>> 24;
    }
}

function blurGrey(gb, buffer, width, rows, sigma, skip, keep) {
    const blurred = gb.blur(new Uint8Array(buffer, 0, width * rows), width, rows, sigma)
        .subarray(skip * width, (skip + keep) * width);
    const shown = new Uint32Array(buffer, 0, blurred.length);
    for (let i = 0; i < blurred.length; i++) {
        shown[i] = (0xff000000 | (blurred[i] * 0x010101)) >>> 0;
    }
    new Uint8Array(buffer, 4 * blurred.length, blurred.length).set(blurred);
}

self.onmessage = async ({ data: { buffer, colour, width, rows, sigma, skip, keep } }) => {
    try {
        const gb = await ready;
        (colour ? blurColour : blurGrey)(gb, buffer, width, rows, sigma, skip, keep);
        self.postMessage({ buffer }, [buffer]);
    } catch (error) {
        self.postMessage({ buffer, error: error.message }, [buffer]);
    }
};
