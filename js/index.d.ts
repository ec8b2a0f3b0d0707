// Type declarations of the gaussblur package.

/** The bytes of one grey plane, one byte per pixel, row-major. */
export type Plane = Uint8Array | Uint8ClampedArray;

/**
 * Interleaved samples blurInterleaved takes: 8-bit levels (as a Plane),
 * 16-bit levels unsigned or signed, or single-precision floats. Their bytes
 * go to the WebAssembly module as they lie: WebAssembly's memory is
 * little-endian, as typed arrays are on every little-endian machine, so raw
 * little-endian files (such as the sample corpus) load as they are.
 */
export type Samples = Plane | Uint16Array | Int16Array | Float32Array;

/** A new array of the kind of T; a node Buffer gives a Uint8Array. */
export type SameKind<T extends Samples> =
    T extends Uint8ClampedArray ? Uint8ClampedArray :
    T extends Uint16Array ? Uint16Array :
    T extends Int16Array ? Int16Array :
    T extends Float32Array ? Float32Array :
    Uint8Array;

/** What blurImageData returns where ImageData does not exist (node). */
export interface ImageDataLike {
    readonly data: Uint8ClampedArray;
    readonly width: number;
    readonly height: number;
    readonly colorSpace?: string;
}

export interface BlurOptions {
    /**
     * One of `implementations`, to run that path instead of the one chosen
     * for this engine; for comparing paths and benchmarks. Every path gives
     * the same bytes.
     */
    implementation?: string;
    /**
     * Where to write the blurred plane, which blur then returns in place of
     * a new array: width x height bytes, the input itself among them (it is
     * read whole before anything is written). For a caller that blurs again
     * and again: memory written the first time costs a page fault every 4
     * KiB, as much as the copy out, and more in threads that fault at once.
     */
    output?: Plane;
}

export interface Gaussblur {
    /**
     * Blurs a width x height grey plane with the 33-tap Gaussian of the given
     * sigma (rounded to single precision, as Math.fround does) and returns
     * the result in a new array: a Uint8ClampedArray for a Uint8ClampedArray,
     * a Uint8Array otherwise; or in options.output. The input is not changed
     * unless it is options.output. The bytes are those the gaussblur tool
     * writes for the same plane and sigma.
     *
     * options may be omitted, undefined or null for none.
     *
     * @throws {TypeError} pixels or options.output is not a Uint8Array or
     *   Uint8ClampedArray, a size or sigma is not a number, or options is
     *   not an object, null or undefined.
     * @throws {RangeError} width or height is not an integer from 1 to
     *   2147483647, their product is over 2147483647 or over 2139095040
     *   (the plane and its scratch copy must fit in the 4278190080 bytes a
     *   call may have), pixels.length or options.output.length is not width
     *   x height, or the JavaScript engine does not grow the WebAssembly
     *   memory that far.
     */
    blur<O extends Plane>(pixels: Plane, width: number, height: number, sigma: number,
        options: BlurOptions & { output: O }): O;
    blur<T extends Plane>(pixels: T, width: number, height: number, sigma: number,
        options?: BlurOptions | null):
        T extends Uint8ClampedArray ? Uint8ClampedArray : Uint8Array;

    /**
     * Blurs a width x height image of 1 to 4 interleaved channels (grey,
     * grey + alpha, RGB, RGBA: pixels.length is width x height x channels),
     * every channel as a plane of its own, in one call of the library's
     * interleaved entry, and returns a new array of the input's kind; the
     * input is not changed. The samples' type is the array's: a Uint8Array
     * or Uint8ClampedArray gives the bytes blur gives each plane; a
     * Uint16Array, Int16Array or Float32Array is blurred as the C
     * interface's gaussblur_blur_samples blurs GAUSSBLUR_UINT16, _INT16 or
     * _FLOAT32 samples, to the same bytes as the native library: 16-bit
     * levels truncated toward zero and clamped to the type's range, floats
     * as they come with every NaN the quiet NaN 0x7FC00000.
     *
     * @throws {TypeError} pixels is not a Uint8Array, Uint8ClampedArray,
     *   Uint16Array, Int16Array or Float32Array, a size, channels or sigma is
     *   not a number; before anything is written.
     * @throws {RangeError} as blur does, channels is not 1, 2, 3 or 4,
     *   pixels.length is not width x height x channels, or the image and its
     *   working memory (8-bit: channels + 2 bytes a pixel; 16-bit and float:
     *   twice the pixel's bytes) would pass the 4278190080 bytes a call may
     *   have.
     */
    blurInterleaved<T extends Samples>(pixels: T, width: number, height: number, channels: number,
        sigma: number): SameKind<T>;

    /**
     * Blurs red, green and blue each as a plane of its own, keeps alpha as it
     * is, and returns a new ImageData (in node, where ImageData does not
     * exist, a plain object of the same shape). The pixels are blurred in one
     * call of the interleaved entry. Throws as blur does, with
     * imageData.data.length checked against 4 x width x height and at most
     * 534773760 pixels (eight bytes a pixel in the 4278190080 bytes a call
     * may have).
     */
    blurImageData(imageData: ImageDataLike, sigma: number): ImageData | ImageDataLike;

    /** The 33 normalised weights for sigma, outermost first. */
    kernel(sigma: number): Float32Array;

    /** The path blur runs on: "simd128", or "scalar" for the plain loops. */
    readonly implementation: string;

    /** Every path compiled in, the plain loops ("scalar") first. */
    readonly implementations: readonly string[];

    /** Bytes of the WebAssembly heap in use: the same before and after every call. */
    heapBytesInUse(): number;
}

export interface CreateOptions {
    /**
     * Where the .wasm is, when it is not beside index.js (a bundler or a page
     * that moves it): its URL, its bytes or a compiled module.
     */
    wasm?: URL | string | ArrayBuffer | ArrayBufferView | WebAssembly.Module;
}

/**
 * Compiles and starts the WebAssembly module; options may be omitted,
 * undefined or null for none. Rejects with a TypeError where options is not
 * an object, null or undefined.
 */
export function createGaussblur(options?: CreateOptions | null): Promise<Gaussblur>;
export default createGaussblur;
