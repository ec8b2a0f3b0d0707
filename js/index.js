// gaussblur for JavaScript: the library's exact 33-tap Gaussian blur, compiled
// to WebAssembly, for browsers, workers and node: 8-bit planes, ImageData,
// and interleaved 8-bit, 16-bit and float samples.
//
//   const gb = await createGaussblur();
//   const blurred = gb.blur(pixels, width, height, 3);
//
// Every call copies its input into the module's heap, blurs it there and
// copies the result out into a new array (or, for blur, the caller's
// options.output), freeing the heap memory before it returns or throws: a
// returned array never aliases the heap, whose buffer is replaced whenever
// the heap grows.
import createGaussblurModule from './gaussblur_wasm.js';

const MAX_INT32 = 2147483647;
// What one call may take of the heap: the 4 GiB wasm32 addresses less 16
// MiB, which hold the module's own data and stack (about 5 MiB) with room
// to spare, so that the limit does not move with the build. Every call's
// buffers are one block at the heap's break, the same address for every
// call, so a call within the limit gets its memory wherever the engine
// grows the memory that far, whatever the calls before it took.
const HEAP_LIMIT = 4 * 1024 ** 3 - 16 * 1024 ** 2;
// A plane needs itself and the scratch copy of the vertical pass; an
// ImageData its pixels, their alpha set aside and the working memory of two
// planes, seven bytes a pixel, counted as the eight it has always had.
const PLANE_BYTES_PER_PIXEL = 2;
const IMAGE_DATA_BYTES_PER_PIXEL = 8;
const TAPS = 33;
// GAUSSBLUR_ERROR_NO_MEMORY of the C interface.
const NO_MEMORY = -6;
// The typed arrays blurInterleaved takes, by their tag, and the C
// interface's gaussblur_sample code of each. WebAssembly's memory is
// little-endian, as the typed arrays of every engine on a little-endian
// machine are, so the samples' bytes go over as they lie.
const SAMPLE_CODES = {
    Uint8Array: 0,
    Uint8ClampedArray: 0,
    Uint16Array: 1,
    Int16Array: 2,
    Float32Array: 3,
};
const SAMPLE_KINDS = 'a Uint8Array, Uint8ClampedArray, Uint16Array, Int16Array or Float32Array';

const isNode = typeof process === 'object' && process !== null &&
    typeof process.versions === 'object' && process.versions !== null &&
    typeof process.versions.node === 'string';

// Node's fetch() does not take file: URLs.
async function wasmBytesFromFile(url) {
    const { readFile } = await import('node:fs/promises');
    const { fileURLToPath } = await import('node:url');
    return readFile(fileURLToPath(url));
}

async function compileFromUrl(url) {
    if (isNode && url.protocol === 'file:') {
        return WebAssembly.compile(await wasmBytesFromFile(url));
    }
    const response = fetch(url);
    if (typeof WebAssembly.compileStreaming === 'function') {
        try {
            return await WebAssembly.compileStreaming(response);
        } catch (streamingError) {
            // A server that does not send application/wasm: compile the bytes.
            if (!(streamingError instanceof TypeError)) {
                throw streamingError;
            }
        }
    }
    const bytes = await (await response).arrayBuffer();
    return WebAssembly.compile(bytes);
}

// options.wasm, where a bundler or a page keeps the .wasm elsewhere: a URL
// (or its text), the bytes, or a compiled WebAssembly.Module.
async function compileWasm(source) {
    if (source === undefined) {
        return compileFromUrl(new URL('./gaussblur_wasm.wasm', import.meta.url));
    }
    if (source instanceof WebAssembly.Module) {
        return source;
    }
    if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) {
        return WebAssembly.compile(source);
    }
    if (source instanceof URL || typeof source === 'string') {
        return compileFromUrl(new URL(source, import.meta.url));
    }
    throw new TypeError('gaussblur: options.wasm must be a URL, a string, bytes or a ' +
        'WebAssembly.Module');
}

function typeName(value) {
    if (value === null) {
        return 'null';
    }
    if (ArrayBuffer.isView(value) && value[Symbol.toStringTag] !== undefined) {
        return value[Symbol.toStringTag];
    }
    if (typeof value === 'object' && value.constructor && value.constructor.name) {
        return value.constructor.name;
    }
    return typeof value;
}

function isBytes(value) {
    if (!ArrayBuffer.isView(value)) {
        return false;
    }
    const tag = value[Symbol.toStringTag];
    return tag === 'Uint8Array' || tag === 'Uint8ClampedArray';
}

// The gaussblur_sample code of a typed array blurInterleaved takes, or
// undefined.
function sampleCodeOf(value) {
    if (!ArrayBuffer.isView(value)) {
        return undefined;
    }
    const tag = value[Symbol.toStringTag];
    return Object.prototype.hasOwnProperty.call(SAMPLE_CODES, tag) ? SAMPLE_CODES[tag] : undefined;
}

// A new typed array of pixels' kind over a copy of bytes; a node Buffer
// gives a Uint8Array.
function sameKind(pixels, bytes) {
    switch (pixels[Symbol.toStringTag]) {
    case 'Uint8ClampedArray':
        return new Uint8ClampedArray(bytes);
    case 'Uint16Array':
        return new Uint16Array(bytes);
    case 'Int16Array':
        return new Int16Array(bytes);
    case 'Float32Array':
        return new Float32Array(bytes);
    default:
        return new Uint8Array(bytes);
    }
}

function checkSize(name, value) {
    if (typeof value !== 'number') {
        throw new TypeError(`gaussblur: ${name} must be a number, got ${typeName(value)}`);
    }
    if (!Number.isInteger(value) || value < 1 || value > MAX_INT32) {
        throw new RangeError(`gaussblur: ${name} must be a positive integer up to ${MAX_INT32}, ` +
            `got ${value}`);
    }
}

function checkSigma(sigma) {
    if (typeof sigma !== 'number') {
        throw new TypeError(`gaussblur: sigma must be a number, got ${typeName(sigma)}`);
    }
}

// null means no options, as it does for many of JavaScript's own APIs; a
// number or a string is a mistake, not a request for the defaults.
function optionsOf(options) {
    if (options === undefined || options === null) {
        return {};
    }
    if (typeof options !== 'object') {
        throw new TypeError('gaussblur: options must be an object, null or undefined, got ' +
            typeName(options));
    }
    return options;
}

// The pixel count of a width x height image, checked as the tool checks it
// and against what one call may take of the heap at bytesPerPixel.
function checkPlane(width, height, what, bytesPerPixel) {
    checkSize('width', width);
    checkSize('height', height);
    if (width * height > MAX_INT32) {
        // A product of two sizes below 2^31 can pass 2^53, where doubles
        // are no longer every integer: the message gives the exact one.
        throw new RangeError(`gaussblur: width x height is ${BigInt(width) * BigInt(height)}, ` +
            `over ${MAX_INT32}`);
    }
    const count = width * height; // exact: at most 2^31 - 1
    const largest = Math.floor(HEAP_LIMIT / bytesPerPixel);
    if (count > largest) {
        throw new RangeError(`gaussblur: ${what} of ${width} x ${height} = ${count} pixels ` +
            `needs ${bytesPerPixel * count} bytes of WebAssembly memory, over the ` +
            `${HEAP_LIMIT} (4 GiB less 16 MiB) a call can have: ${what} may have at most ` +
            `${largest} pixels`);
    }
    return count;
}

function bind(wasm) {
    const names = [];
    for (let i = 0; i < wasm._gaussblur_implementation_count(); i++) {
        names.push(wasm.UTF8ToString(wasm._gaussblur_implementation_name(i)));
    }
    const active = wasm.UTF8ToString(wasm._gaussblur_active_implementation_name());

    // Runs use(address) on a heap block of size bytes (at most HEAP_LIMIT)
    // and gives the block back whatever happens. Addresses above 2 GiB come
    // back negative.
    function withHeap(size, use) {
        const address = wasm._gaussblur_heap_claim(size) >>> 0;
        if (address === 0) {
            throw new RangeError(`gaussblur: could not allocate ${size} bytes of WebAssembly ` +
                'memory for the image: the JavaScript engine did not grow the memory that ' +
                `far (a call can have up to ${HEAP_LIMIT} bytes where it does)`);
        }
        try {
            return use(address);
        } finally {
            wasm._gaussblur_heap_release(address, size);
        }
    }

    function implementationIndex(options) {
        if (options.implementation === undefined) {
            return -1;
        }
        const index = names.indexOf(options.implementation);
        if (index < 0) {
            throw new RangeError(`gaussblur: no implementation '${options.implementation}' ` +
                `in this build (it has ${names.join(', ')})`);
        }
        return index;
    }

    // options.output as bytes, checked, where one is given: memory written
    // the first time costs a page fault every 4 KiB, as much as the copy
    // out, and more where threads of one process fault at once, so a caller
    // that blurs again and again may keep one array for the results.
    function outputOf(options, count) {
        if (options.output === undefined) {
            return undefined;
        }
        const { output } = options;
        if (!isBytes(output)) {
            throw new TypeError('gaussblur: options.output must be a Uint8Array or ' +
                `Uint8ClampedArray, got ${typeName(output)}`);
        }
        if (output.length !== count) {
            throw new RangeError(`gaussblur: options.output has ${output.length} bytes, width x ` +
                `height is ${count}`);
        }
        return new Uint8Array(output.buffer, output.byteOffset, count);
    }

    function blur(pixels, width, height, sigma, options) {
        if (!isBytes(pixels)) {
            throw new TypeError('gaussblur: pixels must be a Uint8Array or Uint8ClampedArray, ' +
                `got ${typeName(pixels)}`);
        }
        const count = checkPlane(width, height, 'a plane', PLANE_BYTES_PER_PIXEL);
        if (pixels.length !== count) {
            throw new RangeError(`gaussblur: pixels has ${pixels.length} bytes, width x height ` +
                `is ${count}`);
        }
        checkSigma(sigma);
        const settings = optionsOf(options);
        const implementation = implementationIndex(settings);
        const output = outputOf(settings, count);
        return withHeap(PLANE_BYTES_PER_PIXEL * count, (image) => {
            wasm.HEAPU8.set(pixels, image);
            wasm._gaussblur_blur_plane(image, image + count, width, height, Math.fround(sigma),
                implementation);
            if (output !== undefined) {
                output.set(wasm.HEAPU8.subarray(image, image + count));
                return settings.output;
            }
            // The input's kind, not its class: a node Buffer gives a Uint8Array.
            return sameKind(pixels, wasm.HEAPU8.buffer.slice(image, image + count));
        });
    }

    // A code of the library's C interface: 0, or what it refused.
    function checkBlurred(code, size) {
        if (code === 0) {
            return;
        }
        const message = wasm.UTF8ToString(wasm._gaussblur_message_of(code));
        if (code === NO_MEMORY) {
            throw new RangeError(`gaussblur: ${message} (beside the ${size} bytes of WebAssembly ` +
                'memory for the image)');
        }
        throw new Error(`gaussblur: ${message}`);
    }

    function blurInterleaved(pixels, width, height, channels, sigma) {
        const sample = sampleCodeOf(pixels);
        if (sample === undefined) {
            throw new TypeError(`gaussblur: pixels must be ${SAMPLE_KINDS}, got ${typeName(pixels)}`);
        }
        if (typeof channels !== 'number') {
            throw new TypeError(`gaussblur: channels must be a number, got ${typeName(channels)}`);
        }
        if (!Number.isInteger(channels) || channels < 1 || channels > 4) {
            throw new RangeError(`gaussblur: channels must be 1, 2, 3 or 4, got ${channels}`);
        }
        // The pixels and the working memory: up to two 8-bit planes, or an
        // intermediate image of the samples' type.
        const sampleBytes = pixels.BYTES_PER_ELEMENT;
        const bytesPerPixel = sample === 0 ? channels + 2 : 2 * channels * sampleBytes;
        const count = checkPlane(width, height, `an image of ${channels} channels`, bytesPerPixel);
        const length = count * channels;
        if (pixels.length !== length) {
            const unit = sample === 0 ? 'bytes' : 'samples';
            throw new RangeError(`gaussblur: pixels has ${pixels.length} ${unit}, width x height x ` +
                `channels is ${length}`);
        }
        checkSigma(sigma);
        const size = length * sampleBytes;
        return withHeap(size, (image) => {
            // Bytes, not values: a float's NaN keeps its bits until the blur.
            wasm.HEAPU8.set(new Uint8Array(pixels.buffer, pixels.byteOffset, size), image);
            const code = sample === 0 ?
                wasm._gaussblur_blur_interleaved(image, width, height, channels,
                    Math.fround(sigma)) :
                wasm._gaussblur_blur_interleaved_samples(image, width, height, channels, sample,
                    sampleBytes, Math.fround(sigma));
            checkBlurred(code, size);
            return sameKind(pixels, wasm.HEAPU8.buffer.slice(image, image + size));
        });
    }

    function blurImageData(imageData, sigma) {
        if (imageData === null || typeof imageData !== 'object') {
            throw new TypeError(`gaussblur: imageData must be an ImageData, got ${typeName(imageData)}`);
        }
        const { data, width, height } = imageData;
        if (!isBytes(data)) {
            throw new TypeError('gaussblur: imageData.data must be a Uint8ClampedArray, ' +
                `got ${typeName(data)}`);
        }
        const count = checkPlane(width, height, 'an ImageData', IMAGE_DATA_BYTES_PER_PIXEL);
        if (data.length !== 4 * count) {
            throw new RangeError(`gaussblur: imageData.data has ${data.length} bytes, ` +
                `4 x width x height is ${4 * count}`);
        }
        checkSigma(sigma);
        // The pixels, blurred in place in one call, and their alpha kept aside.
        const blurred = withHeap(5 * count, (rgba) => {
            wasm.HEAPU8.set(data, rgba);
            checkBlurred(wasm._gaussblur_blur_rgba(rgba, rgba + 4 * count, width, height,
                Math.fround(sigma)), 5 * count);
            return new Uint8ClampedArray(wasm.HEAPU8.buffer.slice(rgba, rgba + 4 * count));
        });
        if (typeof ImageData === 'function') {
            const settings = imageData.colorSpace ? { colorSpace: imageData.colorSpace } : undefined;
            return new ImageData(blurred, width, height, settings);
        }
        return { data: blurred, width, height, colorSpace: imageData.colorSpace ?? 'srgb' };
    }

    function kernel(sigma) {
        checkSigma(sigma);
        return withHeap(4 * TAPS, (taps) => {
            wasm._gaussblur_kernel_taps(Math.fround(sigma), taps);
            return new Float32Array(wasm.HEAPU8.buffer.slice(taps, taps + 4 * TAPS));
        });
    }

    return Object.freeze({
        blur,
        blurInterleaved,
        blurImageData,
        kernel,
        implementation: active,
        implementations: Object.freeze(names.slice()),
        heapBytesInUse: () => wasm._gaussblur_heap_bytes_in_use() >>> 0,
    });
}

export async function createGaussblur(options) {
    const compiled = await compileWasm(optionsOf(options).wasm);
    let failInstantiation;
    const failed = new Promise((resolve, reject) => {
        failInstantiation = reject;
    });
    const ready = createGaussblurModule({
        instantiateWasm(imports, receiveInstance) {
            WebAssembly.instantiate(compiled, imports).then(
                (instance) => receiveInstance(instance, compiled), failInstantiation);
            return {};
        },
    });
    return bind(await Promise.race([ready, failed]));
}

export default createGaussblur;
