// The SSE2 path's widening and narrowing of samples wider than a byte
// (vector/sample_body.h), beside its operations (ops_sse2.h).
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vector/schedule_constants.h"

namespace gaussblur::GAUSSBLUR_PATH {

inline void store_sums(float* p, vec v)
{
    _mm_store_ps(p, v);
}

inline vec widen_uint16(const std::uint8_t* p)
{
    const __m128i halves = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(halves, _mm_setzero_si128()));
}

// Each half in the high half of a word, shifted down with its sign.
inline vec widen_int16(const std::uint8_t* p)
{
    const __m128i halves = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(halves, halves), 16));
}

inline vec widen_float32(const std::uint8_t* p)
{
    return _mm_loadu_ps(reinterpret_cast<const float*>(p));
}

inline void narrow_float(vec acc, std::int32_t* out)
{
    const __m128 nan = _mm_cmpunord_ps(acc, acc);
    const __m128 quiet = _mm_castsi128_ps(_mm_set1_epi32(0x7FC00000));
    const __m128 value = _mm_or_ps(_mm_andnot_ps(nan, acc), _mm_and_ps(nan, quiet));
    _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_castps_si128(value));
}

} // namespace gaussblur::GAUSSBLUR_PATH

namespace gaussblur::GAUSSBLUR_PATH {

// A chunk's sums leave through a 4 x 4 transpose of their narrowed words,
// each column's rows in one store (vector/sample_body.h).
inline constexpr bool transposes_samples = true;

// write_sample_block's floats: their bits but for NaN, made the quiet NaN
// in registers, and a whole column's four rows in one store. Through a
// copy of the column's bytes that took a third of the SSE2 path's time on
// a 1920 x 1080 plane on an AMD EPYC of family 26: the copy of a count
// known only at run time is a loop of smaller moves.
inline void write_float_block(const float* sums, int rows, int cols, std::uint8_t* out,
                              std::ptrdiff_t column_step)
{
    const __m128 quiet = _mm_castsi128_ps(_mm_set1_epi32(0x7FC00000));
    __m128i v[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const vec acc = i < rows ? load(sums + i * schedule::chunk) : _mm_setzero_ps();
        const __m128 nan = _mm_cmpunord_ps(acc, acc);
        v[i] = _mm_castps_si128(_mm_or_ps(_mm_andnot_ps(nan, acc), _mm_and_ps(nan, quiet)));
    }
    transpose_words(v);
    for (int j = 0; j < cols; ++j) {
        std::uint8_t* at = out + j * column_step;
        if (rows == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v[j]);
        } else {
            alignas(16) std::uint8_t column[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(column), v[j]);
            std::memcpy(at, column, static_cast<std::size_t>(rows) * 4);
        }
    }
}

// Rows 0 .. rows - 1 and columns 0 .. cols - 1 (at most 4 each) of sums
// (rows schedule::chunk floats apart), narrowed; column j's rows to out +
// j * column_step, consecutive samples. Rows past rows were never computed
// and are not read.
template <typename Kind>
static void write_sample_block(const float* sums, int rows, int cols, std::uint8_t* out,
                               std::ptrdiff_t column_step)
{
    static_assert(!Kind::integer, "16-bit samples leave through the pair tile");
    write_float_block(sums, rows, cols, out, column_step);
}

} // namespace gaussblur::GAUSSBLUR_PATH

namespace gaussblur::GAUSSBLUR_PATH {

// Rows r0 and r1 of four columns narrowed to 16-bit samples, column c's
// pair in word c, r0's first (vector/sample_body.h's pair tile).
// Truncation gives 0x80000000 for NaN and out-of-range sums, so a signed
// saturating pack is int16's clamp. SSE2 packs with signed saturation
// alone: a uint16's negative words are zeroed first, so that moving them
// into int16's range cannot wrap, and moved back after the pack. The pack
// leaves the four columns row by row; one interleave pairs them.
template <typename Kind> inline void store_pairs(std::uint32_t* p, vec r0, vec r1)
{
    __m128i a = _mm_cvttps_epi32(r0);
    __m128i b = _mm_cvttps_epi32(r1);
    __m128i rows;
    if constexpr (Kind::lowest == 0) {
        const __m128i bias = _mm_set1_epi32(32768);
        a = _mm_sub_epi32(_mm_andnot_si128(_mm_srai_epi32(a, 31), a), bias);
        b = _mm_sub_epi32(_mm_andnot_si128(_mm_srai_epi32(b, 31), b), bias);
        rows = _mm_xor_si128(_mm_packs_epi32(a, b), _mm_set1_epi16(INT16_MIN));
    } else {
        rows = _mm_packs_epi32(a, b);
    }
    store_words(p, _mm_unpacklo_epi16(rows, _mm_unpackhi_epi64(rows, rows)));
}

// Rows 0 .. rows - 1 (at most 8) and columns 0 .. cols - 1 (at most 4) of
// a pair tile (pairs of rows schedule::chunk words apart); column j's rows
// to out + j * column_step, consecutive samples, in one store where whole.
template <typename Kind>
static void write_pair_block(const std::uint32_t* pairs, int rows, int cols, std::uint8_t* out,
                             std::ptrdiff_t column_step)
{
    __m128i v[4];
    const int used = (rows + 1) / 2;
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
        v[p] = p < used ? load_words(pairs + p * schedule::chunk) : zero_words();
    }
    transpose_words(v);
    for (int j = 0; j < cols; ++j) {
        std::uint8_t* at = out + j * column_step;
        if (rows == 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v[j]);
        } else {
            alignas(16) std::uint8_t column[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(column), v[j]);
            std::memcpy(at, column, static_cast<std::size_t>(rows) * 2);
        }
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
