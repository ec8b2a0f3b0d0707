// The SSE2 path's widening and narrowing of samples wider than a byte
// (vector/sample_body.h), beside its operations (ops_sse2.h).
#pragma once

#include <emmintrin.h>

#include <cstdint>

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

// A chunk's sums leave sample by sample (vector/sample_body.h).
inline constexpr bool transposes_samples = false;

} // namespace gaussblur::GAUSSBLUR_PATH
