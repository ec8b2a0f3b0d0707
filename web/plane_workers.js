// Workers that blur one picture in bands of rows, kept from the page's start
// with their modules, each with a buffer that goes to it and back with every
// band (transferred, never copied by postMessage).
//
// Each band goes with up to KERNEL_RADIUS rows of its neighbours on either
// side: every row of the band then sees the same rows through the column
// pass as in the whole picture (at the picture's own top and bottom the
// band's edge is the picture's), and the row pass needs nothing beyond its
// row, so the bands' rows are the bytes of one call on the whole picture.
const KERNEL_RADIUS = 16;
// Bytes of a band's buffer per pixel: a colour band's pixels and grey plane.
const BAND_BYTES_PER_PIXEL = 5;

// The rows [first, end) of each of count bands of a picture height rows
// high, fewer where the picture is too low for each to have KERNEL_RADIUS
// rows of its own, with the rows [top, bottom) each is blurred with.
function bandsOf(height, count) {
    const bands = Math.max(1, Math.min(count, Math.floor(height / KERNEL_RADIUS)));
    return Array.from({ length: bands }, (_, i) => {
        const first = Math.floor((height * i) / bands);
        const end = Math.floor((height * (i + 1)) / bands);
        return { first, end, top: Math.max(0, first - KERNEL_RADIUS),
            bottom: Math.min(height, end + KERNEL_RADIUS) };
    });
}

export function createPlaneWorkers(count) {
    const workers = Array.from({ length: count }, () =>
        new Worker(new URL('./blur_worker.js', import.meta.url), { type: 'module' }));
    const buffers = workers.map(() => new ArrayBuffer(0));
    const replies = workers.map(() => null);
    const answer = (w, data) => {
        const reply = replies[w];
        replies[w] = null;
        reply?.(data);
    };
    workers.forEach((worker, w) => {
        worker.onmessage = ({ data }) => answer(w, data);
        // A worker that never starts (its module did not load) fails its
        // band rather than leaving it waiting.
        worker.onerror = (event) => answer(w, { buffer: new ArrayBuffer(0),
            error: event.message || 'a blur worker failed to start' });
    });

    // Sends worker w the band's rows and gives back its buffer, with the
    // kept rows blurred at its start.
    function blurBand(w, { rgba, grey, width }, band, sigma) {
        const rows = band.bottom - band.top;
        const size = BAND_BYTES_PER_PIXEL * width * rows;
        if (buffers[w].byteLength < size) {
            buffers[w] = new ArrayBuffer(size);
        }
        const buffer = buffers[w];
        const bytes = new Uint8Array(buffer);
        const count = width * rows;
        if (rgba) {
            bytes.set(rgba.subarray(4 * width * band.top, 4 * width * band.bottom));
            bytes.set(grey.subarray(width * band.top, width * band.bottom), 4 * count);
        } else {
            bytes.set(grey.subarray(width * band.top, width * band.bottom));
        }
        return new Promise((resolve, reject) => {
            replies[w] = ({ buffer: back, error }) => {
                buffers[w] = back;
                if (error === undefined) {
                    resolve(back);
                } else {
                    reject(new Error(error));
                }
            };
            workers[w].postMessage({ buffer, colour: Boolean(rgba), width, rows, sigma,
                skip: band.first - band.top, keep: band.end - band.first }, [buffer]);
        });
    }

    // Each worker takes the next band as soon as it is done with one. Every
    // worker has its buffer back before this returns or throws, so that the
    // next picture's bands never meet this one's replies.
    async function blurAll(picture, sigma, shown, blurredGrey) {
        const { width, height } = picture;
        const bytes = (array) => array && new Uint8Array(array.buffer, array.byteOffset, array.length);
        const source = { rgba: bytes(picture.rgba), grey: bytes(picture.grey), width };
        const target = bytes(shown);
        const bands = bandsOf(height, count);
        let next = 0;
        let failed = false;
        const drain = async (w) => {
            while (next < bands.length && !failed) {
                const band = bands[next++];
                const kept = width * (band.end - band.first);
                let buffer;
                try {
                    buffer = await blurBand(w, source, band, sigma);
                } catch (error) {
                    failed = true;
                    throw error;
                }
                target.set(new Uint8Array(buffer, 0, 4 * kept), 4 * width * band.first);
                blurredGrey.set(new Uint8Array(buffer, 4 * kept, kept), width * band.first);
            }
        };
        const outcomes = await Promise.allSettled(
            workers.slice(0, bands.length).map((_, w) => drain(w)));
        const failure = outcomes.find(({ status }) => status === 'rejected');
        if (failure) {
            throw failure.reason;
        }
    }

    // A picture's blurred pixels, written into shown (4 x width x height
    // bytes: red, green and blue with rgba's own alpha, or the blurred grey
    // plane three times over and opaque where rgba is null) and blurredGrey
    // (width x height). grey is the picture's grey plane, rgba its pixels or
    // null for a grey picture. One picture at a time: a call waits for the
    // one before it, whose workers' buffers it takes over.
    let last = Promise.resolve();
    function blurInBands(picture, sigma, shown, blurredGrey) {
        const run = last.then(() => blurAll(picture, sigma, shown, blurredGrey));
        last = run.catch(() => {});
        return run;
    }

    return { count, blurInBands };
}
