// The AVX2 path's widening and narrowing of samples wider than a byte
// (vector/sample_body.h), beside its operations (ops_avx2.h).
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace gaussblur::GAUSSBLUR_PATH {

inline void store_sums(float* p, vec v)
{
    _mm256_store_ps(p, v);
}

inline vec widen_uint16(const std::uint8_t* p)
{
    const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(halves));
}

inline vec widen_int16(const std::uint8_t* p)
{
    const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(halves));
}

inline vec widen_float32(const std::uint8_t* p)
{
    return _mm256_loadu_ps(reinterpret_cast<const float*>(p));
}

// Truncation gives 0x80000000 for NaN and out-of-range sums, as the
// definition does, and the clamp follows it.
inline void narrow_integer(vec acc, std::int32_t lowest, std::int32_t highest, std::int32_t* out)
{
    const __m256i value = _mm256_cvttps_epi32(acc);
    const __m256i clamped = _mm256_min_epi32(_mm256_max_epi32(value, _mm256_set1_epi32(lowest)),
                                             _mm256_set1_epi32(highest));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), clamped);
}

inline void narrow_float(vec acc, std::int32_t* out)
{
    const __m256 nan = _mm256_cmp_ps(acc, acc, _CMP_UNORD_Q);
    const __m256 quiet = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FC00000));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out),
                       _mm256_castps_si256(_mm256_blendv_ps(acc, quiet, nan)));
}

} // namespace gaussblur::GAUSSBLUR_PATH

namespace gaussblur::GAUSSBLUR_PATH {

// A chunk's sums leave sample by sample (vector/sample_body.h).
inline constexpr bool transposes_samples = false;

} // namespace gaussblur::GAUSSBLUR_PATH
