// Workers that blur images side by side: image i of a call goes to worker
// i, and its bytes move there and back without a copy. Each image is a grey
// plane, or pixels of up to four interleaved channels.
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

    return { count, blurPlanes };
}
