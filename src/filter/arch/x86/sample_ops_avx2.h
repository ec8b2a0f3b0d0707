// The AVX2 path's widening and narrowing of samples wider than a byte
// (vector/sample_body.h), beside its operations (ops_avx2.h).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vector/schedule_constants.h"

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

// A chunk's sums leave through an 8 x 8 transpose of their narrowed words,
// each column's rows in one store (vector/sample_body.h).
inline constexpr bool transposes_samples = true;

// Rows 0 .. rows - 1 and columns 0 .. cols - 1 (at most 8 each) of sums
// (rows schedule::chunk floats apart), narrowed; column j's rows to out +
// j * column_step, consecutive samples. Rows past rows were never computed
// and are not read.
template <typename Kind>
static void write_sample_block(const float* sums, int rows, int cols, std::uint8_t* out,
                               std::ptrdiff_t column_step)
{
    __m256i v[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const vec acc = i < rows ? load(sums + i * schedule::chunk) : _mm256_setzero_ps();
        if constexpr (Kind::integer) {
            v[i] = _mm256_min_epi32(
                _mm256_max_epi32(_mm256_cvttps_epi32(acc), _mm256_set1_epi32(Kind::lowest)),
                _mm256_set1_epi32(Kind::highest));
        } else {
            const __m256 nan = _mm256_cmp_ps(acc, acc, _CMP_UNORD_Q);
            v[i] = _mm256_castps_si256(
                _mm256_blendv_ps(acc, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FC00000)), nan));
        }
    }
    transpose_words(v);
    const __m256i kept =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(rows), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (int j = 0; j < cols; ++j) {
        std::uint8_t* at = out + j * column_step;
        if constexpr (Kind::size == 2) {
            // The clamped words fit the type, which the saturating packs
            // then keep as they are.
            const __m128i low = _mm256_castsi256_si128(v[j]);
            const __m128i high = _mm256_extracti128_si256(v[j], 1);
            const __m128i halves =
                Kind::lowest == 0 ? _mm_packus_epi32(low, high) : _mm_packs_epi32(low, high);
            if (rows == 8) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at), halves);
            } else {
                alignas(16) std::uint8_t column[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(column), halves);
                std::memcpy(at, column, static_cast<std::size_t>(rows) * 2);
            }
        } else {
            _mm256_maskstore_epi32(reinterpret_cast<int*>(at), kept, v[j]);
        }
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
