// Workers that blur images side by side: image i of a call goes to worker
// i, and its bytes move there and back without a copy; or one picture in
// bands of rows, one per worker. Each image is a grey plane, or pixels of up
// to four interleaved channels.
// The kernel's reach on either side of a pixel.
const KERNEL_RADIUS = 16;

export function createPlaneWorkers(count) {
    const workers = Array.from({ length: count }, () =>
        new Worker(new URL('./blur_worker.js', import.meta.url), { type: 'module' }));
    const pending = new Map();
    let nextId = 0;
    for (const worker of workers) {
        worker.onmessage = ({ data: { id, plane, error } }) => {
            const { resolve, reject } = pending.get(id);
            pending.delete(id);
            if (error === undefined) {
                resolve(plane);
            } else {
                reject(new Error(error));
            }
        };
    }

    function blurPlane(worker, plane, width, height, sigma, channels) {
        return new Promise((resolve, reject) => {
            const id = nextId++;
            pending.set(id, { resolve, reject });
            worker.postMessage({ id, plane, width, height, sigma, channels }, [plane.buffer]);
        });
    }

    // The images given are handed over (detached); the blurred ones come
    // back. channels is 1 (the default) to 4.
    function blurPlanes(planes, width, height, sigma, channels = 1) {
        return Promise.all(planes.map((plane, i) => blurPlane(workers[i], plane, width, height,
            sigma, channels)));
    }

    // One picture of up to four interleaved channels, cut into a band of
    // rows per worker. Each band goes with up to KERNEL_RADIUS rows of its
    // neighbours on either side: every row of the band then sees the same
    // rows through the column pass as in the whole picture (at the picture's
    // own top and bottom the band's edge is the picture's), and the row
    // pass needs nothing beyond its row, so the bands' rows are the bytes of
    // one call on the whole picture. The picture is not handed over.
    async function blurInBands(pixels, width, height, sigma, channels) {
        const rowBytes = width * channels;
        const bands = Math.max(1, Math.min(count, Math.floor(height / KERNEL_RADIUS)));
        const jobs = [];
        for (let i = 0; i < bands; i++) {
            const first = Math.floor((height * i) / bands);
            const end = Math.floor((height * (i + 1)) / bands);
            const top = Math.max(0, first - KERNEL_RADIUS);
            const bottom = Math.min(height, end + KERNEL_RADIUS);
            const band = pixels.slice(top * rowBytes, bottom * rowBytes);
            jobs.push(blurPlane(workers[i], band, width, bottom - top, sigma, channels)
                .then((blurred) => ({ blurred, first, end, top })));
        }
        const result = new Uint8Array(pixels.length);
        for (const { blurred, first, end, top } of await Promise.all(jobs)) {
            result.set(blurred.subarray((first - top) * rowBytes, (end - top) * rowBytes),
                first * rowBytes);
        }
        return result;
    }

    return { count, blurPlanes, blurInBands };
}
