// The SIMD128 path's widening and narrowing of samples wider than a byte
// (vector/sample_body.h), beside its operations (ops_simd128.h).
#pragma once

#include <wasm_simd128.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vector/schedule_constants.h"

namespace gaussblur::GAUSSBLUR_PATH {

inline void store_sums(float* p, vec v)
{
    wasm_v128_store(p, v);
}

// As convert_row does for bytes, with no conversion instruction: each
// 16-bit value under the high half of 2^23 makes the float 2^23 + x, exact,
// and 2^23 subtracted leaves x.
inline vec widen_uint16(const std::uint8_t* p)
{
    const vec halves = wasm_v128_load64_zero(p);
    const vec floats =
        wasm_i16x8_shuffle(halves, wasm_i16x8_splat(0x4B00), 0, 8, 1, 9, 2, 10, 3, 11);
    return wasm_f32x4_sub(floats, wasm_f32x4_splat(8388608.0f));
}

// The sign bit flipped makes x + 32768, widened as above; 2^23 + 32768 is
// then subtracted, exactly.
inline vec widen_int16(const std::uint8_t* p)
{
    const vec halves = wasm_v128_xor(wasm_v128_load64_zero(p), wasm_i16x8_splat(INT16_MIN));
    const vec floats =
        wasm_i16x8_shuffle(halves, wasm_i16x8_splat(0x4B00), 0, 8, 1, 9, 2, 10, 3, 11);
    return wasm_f32x4_sub(floats, wasm_f32x4_splat(8421376.0f));
}

inline vec widen_float32(const std::uint8_t* p)
{
    return wasm_v128_load(p);
}

// The bits, but any NaN the quiet NaN: lanes equal to themselves are not
// NaN.
inline vec quiet_nans(vec acc)
{
    return wasm_v128_bitselect(acc, wasm_i32x4_splat(0x7FC00000), wasm_f32x4_eq(acc, acc));
}

inline void narrow_float(vec acc, std::int32_t* out)
{
    wasm_v128_store(out, quiet_nans(acc));
}

} // namespace gaussblur::GAUSSBLUR_PATH

namespace gaussblur::GAUSSBLUR_PATH {

// A chunk's sums leave through a 4 x 4 transpose of their narrowed words,
// each column's rows in one store (vector/sample_body.h).
inline constexpr bool transposes_samples = true;

// 4 x 4 words: v[g] word c becomes v[c] word g; pairs of words, then pairs
// of pairs, as SSE2's unpacks.
inline void transpose_words(vec (&v)[4])
{
    const vec t0 = wasm_i32x4_shuffle(v[0], v[1], 0, 4, 1, 5);
    const vec t1 = wasm_i32x4_shuffle(v[0], v[1], 2, 6, 3, 7);
    const vec t2 = wasm_i32x4_shuffle(v[2], v[3], 0, 4, 1, 5);
    const vec t3 = wasm_i32x4_shuffle(v[2], v[3], 2, 6, 3, 7);
    v[0] = wasm_i64x2_shuffle(t0, t2, 0, 2);
    v[1] = wasm_i64x2_shuffle(t0, t2, 1, 3);
    v[2] = wasm_i64x2_shuffle(t1, t3, 0, 2);
    v[3] = wasm_i64x2_shuffle(t1, t3, 1, 3);
}

// Column j of a transposed block to at: all of its count bytes in one
// store where the block's rows are whole, else through a copy.
inline void store_column(std::uint8_t* at, vec column, int count)
{
    if (count == 16) {
        wasm_v128_store(at, column);
        return;
    }
    alignas(16) std::uint8_t bytes[16];
    wasm_v128_store(bytes, column);
    std::memcpy(at, bytes, static_cast<std::size_t>(count));
}

// Rows 0 .. rows - 1 and columns 0 .. cols - 1 (at most 4 each) of sums
// (rows schedule::chunk floats apart), their NaNs made quiet in registers;
// column j's rows to out + j * column_step, consecutive samples. Rows past
// rows were never computed and are not read.
template <typename Kind>
static void write_sample_block(const float* sums, int rows, int cols, std::uint8_t* out,
                               std::ptrdiff_t column_step)
{
    static_assert(!Kind::integer, "16-bit samples leave through the pair tile");
    vec v[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        v[i] = i < rows ? quiet_nans(load(sums + i * schedule::chunk)) : wasm_i32x4_splat(0);
    }
    transpose_words(v);
    for (int j = 0; j < cols; ++j) {
        store_column(out + j * column_step, v[j], rows * 4);
    }
}

// Rows r0 and r1 of four columns narrowed to 16-bit samples, column c's
// pair in word c, r0's first (vector/sample_body.h's pair tile). The
// saturating narrowings are the clamp once every sum that truncation takes
// to the most negative integer is that integer: trunc_sat already gives it
// below the 32-bit range, and to_words (ops_simd128.h) at 2^31 and beyond.
// NaN trunc_sat makes 0, which uint16's clamp makes 0 as it does the most
// negative integer; for int16 pmax first makes NaN -2^31 (it takes its
// first operand where the other is NaN), one operation where NaN lanes set
// after the conversion took three and int16 4 to 6 % longer under node.
template <typename Kind> inline vec narrow_words(vec sums)
{
    if constexpr (Kind::lowest == 0) {
        return to_words(sums);
    } else {
        return to_words(wasm_f32x4_pmax(wasm_f32x4_splat(-2147483648.0f), sums));
    }
}

template <typename Kind> inline void store_pairs(std::uint32_t* p, vec r0, vec r1)
{
    const vec a = narrow_words<Kind>(r0);
    const vec b = narrow_words<Kind>(r1);
    const vec rows =
        Kind::lowest == 0 ? wasm_u16x8_narrow_i32x4(a, b) : wasm_i16x8_narrow_i32x4(a, b);
    wasm_v128_store(p, wasm_i16x8_shuffle(rows, rows, 0, 4, 1, 5, 2, 6, 3, 7));
}

// Rows 0 .. rows - 1 (at most 8) and columns 0 .. cols - 1 (at most 4) of
// a pair tile (pairs of rows schedule::chunk words apart); column j's rows
// to out + j * column_step, consecutive samples, in one store where whole.
template <typename Kind>
static void write_pair_block(const std::uint32_t* pairs, int rows, int cols, std::uint8_t* out,
                             std::ptrdiff_t column_step)
{
    vec v[4];
    const int used = (rows + 1) / 2;
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
        v[p] = p < used ? wasm_v128_load(pairs + p * schedule::chunk) : wasm_i32x4_splat(0);
    }
    transpose_words(v);
    for (int j = 0; j < cols; ++j) {
        store_column(out + j * column_step, v[j], rows * 2);
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
