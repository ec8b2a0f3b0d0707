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
    static_assert(!Kind::integer, "16-bit samples leave through the pair tile");
    __m256i v[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const vec acc = i < rows ? load(sums + i * schedule::chunk) : _mm256_setzero_ps();
        const __m256 nan = _mm256_cmp_ps(acc, acc, _CMP_UNORD_Q);
        v[i] = _mm256_castps_si256(
            _mm256_blendv_ps(acc, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FC00000)), nan));
    }
    transpose_words(v);
    const __m256i kept =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(rows), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (int j = 0; j < cols; ++j) {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(out + j * column_step), kept, v[j]);
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH

namespace gaussblur::GAUSSBLUR_PATH {

// Rows r0 and r1 of eight columns narrowed to 16-bit samples, column c's
// pair in word c, r0's first (vector/sample_body.h's pair tile).
// Truncation gives 0x80000000 for NaN and out-of-range sums, so the
// saturating packs are the clamp: unsigned to 0..65535, signed to
// -32768..32767. The packs keep each 128-bit lane's four columns row by
// row; one byte shuffle pairs them.
template <typename Kind> inline void store_pairs(std::uint32_t* p, vec r0, vec r1)
{
    const __m256i a = _mm256_cvttps_epi32(r0);
    const __m256i b = _mm256_cvttps_epi32(r1);
    const __m256i rows = Kind::lowest == 0 ? _mm256_packus_epi32(a, b) : _mm256_packs_epi32(a, b);
    const __m256i by_column =
        _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                         11, 4, 5, 12, 13, 6, 7, 14, 15);
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), _mm256_shuffle_epi8(rows, by_column));
}

// Rows 0 .. rows - 1 (at most 16) and columns 0 .. cols - 1 (at most 8) of
// a pair tile (pairs of rows schedule::chunk words apart); column j's rows
// to out + j * column_step, consecutive samples, in one store where whole.
template <typename Kind>
static void write_pair_block(const std::uint32_t* pairs, int rows, int cols, std::uint8_t* out,
                             std::ptrdiff_t column_step)
{
    __m256i v[8];
    const int used = (rows + 1) / 2;
#pragma GCC unroll 8
    for (int p = 0; p < 8; ++p) {
        v[p] = p < used ? load_words(pairs + p * schedule::chunk) : zero_words();
    }
    transpose_words(v);
    for (int j = 0; j < cols; ++j) {
        std::uint8_t* at = out + j * column_step;
        if (rows == 16) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v[j]);
        } else {
            alignas(32) std::uint8_t column[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(column), v[j]);
            std::memcpy(at, column, static_cast<std::size_t>(rows) * 2);
        }
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
