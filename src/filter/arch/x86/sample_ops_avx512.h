// The AVX-512 path's widening and narrowing of samples wider than a byte
// (vector/sample_body.h), beside its operations (ops_avx512.h).
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace gaussblur::GAUSSBLUR_PATH {

inline void store_sums(float* p, vec v)
{
    _mm512_store_ps(p, v);
}

inline vec widen_uint16(const std::uint8_t* p)
{
    const __m256i halves = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(halves));
}

inline vec widen_int16(const std::uint8_t* p)
{
    const __m256i halves = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(halves));
}

inline vec widen_float32(const std::uint8_t* p)
{
    return _mm512_loadu_ps(p);
}

// Truncation gives 0x80000000 for NaN and out-of-range sums, as the
// definition does, and the clamp follows it.
inline void narrow_integer(vec acc, std::int32_t lowest, std::int32_t highest, std::int32_t* out)
{
    const __m512i value = _mm512_cvttps_epi32(acc);
    _mm512_store_si512(out, _mm512_min_epi32(_mm512_max_epi32(value, _mm512_set1_epi32(lowest)),
                                             _mm512_set1_epi32(highest)));
}

inline void narrow_float(vec acc, std::int32_t* out)
{
    const __mmask16 nan = _mm512_cmp_ps_mask(acc, acc, _CMP_UNORD_Q);
    const __m512i bits = _mm512_castps_si512(acc);
    _mm512_store_si512(out, _mm512_mask_mov_epi32(bits, nan, _mm512_set1_epi32(0x7FC00000)));
}

} // namespace gaussblur::GAUSSBLUR_PATH
