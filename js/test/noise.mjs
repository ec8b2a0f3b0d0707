// A fixed pseudo-random plane (xorshift32), the same on every run, for the
// package's tests.
export function noise(count, seed) {
    const pixels = new Uint8Array(count);
    let state = seed >>> 0 || 1;
    for (let i = 0; i < count; i++) {
        state ^= state << 13;
        state >>>= 0;
        state ^= state >>> 17;
        state ^= state << 5;
        state >>>= 0;
        pixels[i] = state & 0xff;
    }
    return pixels;
}
