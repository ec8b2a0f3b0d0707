// Blurs the grey planes it is sent, with a module of its own, so that the
// page can blur several planes of a picture at once.
import createGaussblur from './gaussblur/index.js';

const ready = createGaussblur();

self.onmessage = async ({ data: { id, plane, width, height, sigma } }) => {
    try {
        const blurred = (await ready).blur(plane, width, height, sigma);
        self.postMessage({ id, plane: blurred }, [blurred.buffer]);
    } catch (error) {
        self.postMessage({ id, error: error.message });
    }
};
