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

// Truncation gives 0x80000000 for NaN and out-of-range sums, as the
// definition does; SSE2 has no 32-bit minimum or maximum, so the clamp
// selects through comparisons.
inline void narrow_integer(vec acc, std::int32_t lowest, std::int32_t highest, std::int32_t* out)
{
    const __m128i low = _mm_set1_epi32(lowest);
    const __m128i high = _mm_set1_epi32(highest);
    __m128i value = _mm_cvttps_epi32(acc);
    const __m128i below = _mm_cmplt_epi32(value, low);
    value = _mm_or_si128(_mm_and_si128(below, low), _mm_andnot_si128(below, value));
    const __m128i above = _mm_cmpgt_epi32(value, high);
    value = _mm_or_si128(_mm_and_si128(above, high), _mm_andnot_si128(above, value));
    _mm_store_si128(reinterpret_cast<__m128i*>(out), value);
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

// Rows 0 .. rows - 1 and columns 0 .. cols - 1 (at most 4 each) of sums
// (rows schedule::chunk floats apart), narrowed; column j's rows to out +
// j * column_step, consecutive samples. Rows past rows were never computed
// and are not read.
template <typename Kind>
static void write_sample_block(const float* sums, int rows, int cols, std::uint8_t* out,
                               std::ptrdiff_t column_step)
{
    alignas(16) std::int32_t narrowed[4][4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const vec acc = i < rows ? load(sums + i * schedule::chunk) : _mm_setzero_ps();
        if constexpr (Kind::integer) {
            narrow_integer(acc, Kind::lowest, Kind::highest, narrowed[i]);
        } else {
            narrow_float(acc, narrowed[i]);
        }
    }
    __m128i v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(narrowed[i]));
    }
    transpose_words(v);
    for (int j = 0; j < cols; ++j) {
        alignas(16) std::uint8_t column[16];
        if constexpr (Kind::size == 2) {
            // SSE2 packs to 16 bits with signed saturation alone: a uint16
            // is moved into int16's range and back, exactly.
            const __m128i bias = _mm_set1_epi32(Kind::lowest == 0 ? 32768 : 0);
            const __m128i halves = _mm_packs_epi32(_mm_sub_epi32(v[j], bias), v[j]);
            const __m128i back =
                _mm_xor_si128(halves, _mm_set1_epi16(Kind::lowest == 0 ? INT16_MIN : 0));
            _mm_store_si128(reinterpret_cast<__m128i*>(column), back);
        } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(column), v[j]);
        }
        std::memcpy(out + j * column_step, column, static_cast<std::size_t>(rows * Kind::size));
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
