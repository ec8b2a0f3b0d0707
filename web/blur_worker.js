// Blurs the images it is sent (grey planes, or up to four interleaved
// channels), with a module of its own, so that the page's thread stays free
// while a picture is blurred.
import createGaussblur from './gaussblur/index.js';

const ready = createGaussblur();

self.onmessage = async ({ data: { id, plane, width, height, sigma, channels } }) => {
    try {
        const gb = await ready;
        const blurred = channels > 1 ? gb.blurInterleaved(plane, width, height, channels, sigma) :
            gb.blur(plane, width, height, sigma);
        self.postMessage({ id, plane: blurred }, [blurred.buffer]);
    } catch (error) {
        self.postMessage({ id, error: error.message });
    }
};
