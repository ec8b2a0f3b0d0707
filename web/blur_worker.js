// Blurs bands of a picture's rows, with a module of its own, so that the
// page's thread stays free while a picture is blurred. A band comes in one
// buffer and goes back in the same one, which the page fills again for the
// next band; each plane is blurred in place. Memory written for the first
// time costs a page fault every 4 KiB, as much as the copy itself, and the
// workers, threads of one process, wait for each other's faults: nothing
// here is allocated per band.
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
let planes = new Uint8Array(0);

// Red, green and blue each as a plane of its own, as blurImageData blurs
// them, and the grey plane: four planes blur faster than one interleaved
// picture of four channels, and these loops cost what packing and
// unpacking it would.
function blurColour(gb, buffer, width, rows, sigma, skip, keep) {
    const count = width * rows;
    const pixels = new Uint32Array(buffer, 0, count);
    if (planes.length < 3 * count) {
        planes = new Uint8Array(3 * count);
    }
    const red = planes.subarray(0, count);
    const green = planes.subarray(count, 2 * count);
    const blue = planes.subarray(2 * count, 3 * count);
    for (let i = 0; i < count; i++) {
        const pixel = pixels[i];
        red[i] = pixel;
        green[i] = pixel >>> 8;
        blue[i] = pixel >>> 16;
    }
    const from = skip * width;
    const kept = keep * width;
    const blurred = (plane) => gb.blur(plane, width, rows, sigma, { output: plane })
        .subarray(from, from + kept);
    const blurredGrey = blurred(new Uint8Array(buffer, 4 * count, count));
    const [r, g, b] = [red, green, blue].map(blurred);
    // Kept pixel i is written over band pixel i, whose alpha is read no
    // more: band pixel from + i >= i is the one read.
    const shown = new Uint32Array(buffer, 0, kept);
    for (let i = 0; i < kept; i++) {
        shown[i] = (r[i] | (g[i] << 8) | (b[i] << 16) | (pixels[from + i] & 0xff000000)) >>> 0;
    }
    new Uint8Array(buffer, 4 * kept, kept).set(blurredGrey);
}

function blurGrey(gb, buffer, width, rows, sigma, skip, keep) {
    const count = width * rows;
    if (planes.length < count) {
        planes = new Uint8Array(count);
    }
    const blurred = gb.blur(new Uint8Array(buffer, 0, count), width, rows, sigma,
        { output: planes.subarray(0, count) }).subarray(skip * width, (skip + keep) * width);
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
