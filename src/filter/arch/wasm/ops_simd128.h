// The operations of the WebAssembly SIMD128 path: four pixels per register.
// The unit is compiled with -msimd128 and nothing else: no relaxed SIMD, so
// no fused multiply-add exists to be chosen, and products and sums are the
// plain f32x4.mul and f32x4.add, each rounded on its own.
#pragma once

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#ifndef GAUSSBLUR_PATH
#error "a path unit defines GAUSSBLUR_PATH before including its operations"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

using vec = v128_t;
inline constexpr int lanes = 4;

// One register across and four rows, as SSE2: an engine on x86-64 has its
// sixteen registers for them (two across spill more and run slower).
inline constexpr int group_vectors = 1;

inline vec load(const float* p)
{
    return wasm_v128_load(p);
}

inline vec broadcast(float w)
{
    return wasm_f32x4_splat(w);
}

inline vec add(vec a, vec b)
{
    return wasm_f32x4_add(a, b);
}

inline vec mul(vec a, vec b)
{
    return wasm_f32x4_mul(a, b);
}

// The engine's compiler, not this one, picks the machine's registers, and
// it moves arithmetic freely: left alone it computes every sum late, with
// all the group's rows held at once, spilled. A store of each sum where
// nothing reads it (volatile, so that none is dropped) holds each
// distance's work in its place; v itself is unchanged.
inline vec kept_sum;

inline void keep(vec& v)
{
    *static_cast<volatile vec*>(&kept_sum) = v;
}

// i32x4.trunc_sat_f32x4_s truncates like to_pixel but saturates: NaN gives
// 0 and sums of 2^31 or more the largest integer, where to_pixel takes the
// most negative one, which the clamp makes 0. Subtracting the comparison's
// all-ones (-1) from those lanes wraps the largest integer to the most
// negative, so every sum, possible or not, gives to_pixel's byte; the
// saturating narrowings then clamp to 0..255. Masking those lanes to 0
// instead became a bitselect, three operations and a load of zero under V8.
inline vec to_words(vec sums)
{
    const vec too_large = wasm_f32x4_ge(sums, wasm_f32x4_splat(2147483648.0f));
    return wasm_i32x4_sub(wasm_i32x4_trunc_sat_f32x4(sums), too_large);
}

inline void store_pixels(vec sums, std::uint8_t* out)
{
    const vec words = to_words(sums);
    const vec halves = wasm_i16x8_narrow_i32x4(words, words);
    wasm_v128_store32_lane(out, wasm_u8x16_narrow_i16x8(halves, halves), 0);
}

// Four rows' pixels, row by row: byte 4 i + c is row i's lane c.
inline vec pack_rows(vec r0, vec r1, vec r2, vec r3)
{
    const vec low = wasm_i16x8_narrow_i32x4(to_words(r0), to_words(r1));
    const vec high = wasm_i16x8_narrow_i32x4(to_words(r2), to_words(r3));
    return wasm_u8x16_narrow_i16x8(low, high);
}

// Sixteen bytes at a time, with no conversion instruction: each byte x,
// widened to 16 bits, is paired with the high half of the float 2^23 (bits
// 0x4B000000), which makes the float 2^23 + x, and subtracting 2^23 leaves
// x; both steps are exact. Emscripten's clang compiled f32x4.convert of the
// widened bytes lane by lane (extract, scalar convert, replace), which took
// a fifth of the blur's time under node.
inline void convert_row(const std::uint8_t* src, float* dst, int count)
{
    const vec high_half = wasm_i16x8_splat(0x4B00);
    const vec two_to_23 = wasm_f32x4_splat(8388608.0f);
    const auto low_floats = [&](vec words) {
        return wasm_f32x4_sub(wasm_i16x8_shuffle(words, high_half, 0, 8, 1, 9, 2, 10, 3, 11),
                              two_to_23);
    };
    const auto high_floats = [&](vec words) {
        return wasm_f32x4_sub(wasm_i16x8_shuffle(words, high_half, 4, 12, 5, 13, 6, 14, 7, 15),
                              two_to_23);
    };
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const vec bytes = wasm_v128_load(src + i);
        const vec low = wasm_u16x8_extend_low_u8x16(bytes);
        const vec high = wasm_u16x8_extend_high_u8x16(bytes);
        wasm_v128_store(dst + i, low_floats(low));
        wasm_v128_store(dst + i + 4, high_floats(low));
        wasm_v128_store(dst + i + 8, low_floats(high));
        wasm_v128_store(dst + i + 12, high_floats(high));
    }
    for (; i < count; ++i) {
        dst[i] = static_cast<float>(src[i]);
    }
}

inline constexpr int transpose_pixels = 16;

// Row k of the 16 x 16 block at src becomes column k of the block at dst:
// the four rounds of interleaving of the x86 paths, bytes, then 16, 32 and
// 64 bits, as shuffles that take the low or high halves of two registers.
inline void transpose_block(const std::uint8_t* src, std::ptrdiff_t src_stride, std::uint8_t* dst,
                            std::ptrdiff_t dst_stride)
{
    vec r[16];
    for (int k = 0; k < 16; ++k) {
        r[k] = wasm_v128_load(src + k * src_stride);
    }
    vec t[16];
    for (int k = 0; k < 8; ++k) {
        t[2 * k] = wasm_i8x16_shuffle(r[2 * k], r[2 * k + 1], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5,
                                      21, 6, 22, 7, 23);
        t[2 * k + 1] = wasm_i8x16_shuffle(r[2 * k], r[2 * k + 1], 8, 24, 9, 25, 10, 26, 11, 27, 12,
                                          28, 13, 29, 14, 30, 15, 31);
    }
    for (int k = 0; k < 4; ++k) {
        for (int h = 0; h < 2; ++h) {
            r[4 * k + h] =
                wasm_i16x8_shuffle(t[4 * k + h], t[4 * k + 2 + h], 0, 8, 1, 9, 2, 10, 3, 11);
            r[4 * k + 2 + h] =
                wasm_i16x8_shuffle(t[4 * k + h], t[4 * k + 2 + h], 4, 12, 5, 13, 6, 14, 7, 15);
        }
    }
    for (int k = 0; k < 2; ++k) {
        for (int h = 0; h < 4; ++h) {
            t[8 * k + h] = wasm_i32x4_shuffle(r[8 * k + h], r[8 * k + 4 + h], 0, 4, 1, 5);
            t[8 * k + 4 + h] = wasm_i32x4_shuffle(r[8 * k + h], r[8 * k + 4 + h], 2, 6, 3, 7);
        }
    }
    for (int h = 0; h < 8; ++h) {
        r[h] = wasm_i64x2_shuffle(t[h], t[8 + h], 0, 2);
        r[8 + h] = wasm_i64x2_shuffle(t[h], t[8 + h], 1, 3);
    }
    // After the rounds, register order is a bit-reversal-like shuffle of
    // the column index; map it back.
    constexpr int column_of[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int k = 0; k < 16; ++k) {
        wasm_v128_store(dst + column_of[k] * dst_stride, r[k]);
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH

// The tile, the running sums and the form of the pixels need the operations
// above.
#include "vector/byte_tile.h"
#include "vector/pixels_as_floats.h"
#include "vector/sums_on_adders.h"
