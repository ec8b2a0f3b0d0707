// The AVX-512 path's widening and narrowing of samples wider than a byte
// (vector/sample_body.h), beside its operations (ops_avx512.h).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "vector/schedule_constants.h"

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

inline void narrow_float(vec acc, std::int32_t* out)
{
    const __mmask16 nan = _mm512_cmp_ps_mask(acc, acc, _CMP_UNORD_Q);
    const __m512i bits = _mm512_castps_si512(acc);
    _mm512_store_si512(out, _mm512_mask_mov_epi32(bits, nan, _mm512_set1_epi32(0x7FC00000)));
}

} // namespace gaussblur::GAUSSBLUR_PATH

namespace gaussblur::GAUSSBLUR_PATH {

// A chunk's sums leave through a 16 x 16 transpose of their narrowed words,
// each column's rows in one masked store (vector/sample_body.h).
inline constexpr bool transposes_samples = true;

// Rows 0 .. rows - 1 and columns 0 .. cols - 1 (at most 16 each) of sums
// (rows schedule::chunk floats apart), narrowed; column j's rows to out +
// j * column_step, consecutive samples. Rows past rows were never computed
// and are not read.
template <typename Kind>
static void write_sample_block(const float* sums, int rows, int cols, std::uint8_t* out,
                               std::ptrdiff_t column_step)
{
    static_assert(!Kind::integer, "16-bit samples leave through the pair tile");
    __m512i v[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        const vec acc = i < rows ? load(sums + i * schedule::chunk) : _mm512_setzero_ps();
        const __mmask16 nan = _mm512_cmp_ps_mask(acc, acc, _CMP_UNORD_Q);
        v[i] = _mm512_mask_mov_epi32(_mm512_castps_si512(acc), nan, _mm512_set1_epi32(0x7FC00000));
    }
    transpose_words(v);
    const auto kept = static_cast<__mmask16>(rows >= 16 ? 0xFFFF : (1u << rows) - 1);
    for (int j = 0; j < cols; ++j) {
        _mm512_mask_storeu_epi32(out + j * column_step, kept, v[j]);
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH

namespace gaussblur::GAUSSBLUR_PATH {

// Rows r0 and r1 of sixteen columns narrowed to 16-bit samples, column c's
// pair in word c, r0's first (vector/sample_body.h's pair tile).
// Truncation gives 0x80000000 for NaN and out-of-range sums, so the
// saturating packs are the clamp: unsigned to 0..65535, signed to
// -32768..32767. The packs keep each 128-bit lane's four columns row by
// row; one byte shuffle pairs them.
template <typename Kind> inline void store_pairs(std::uint32_t* p, vec r0, vec r1)
{
    const __m512i a = _mm512_cvttps_epi32(r0);
    const __m512i b = _mm512_cvttps_epi32(r1);
    const __m512i rows = Kind::lowest == 0 ? _mm512_packus_epi32(a, b) : _mm512_packs_epi32(a, b);
    const __m512i by_column =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    _mm512_store_si512(p, _mm512_shuffle_epi8(rows, by_column));
}

// Rows 0 .. rows - 1 (at most 32) and columns 0 .. cols - 1 (at most 16) of
// a pair tile (pairs of rows schedule::chunk words apart); column j's rows
// to out + j * column_step, consecutive samples, in one store.
template <typename Kind>
static void write_pair_block(const std::uint32_t* pairs, int rows, int cols, std::uint8_t* out,
                             std::ptrdiff_t column_step)
{
    __m512i v[16];
    const int used = (rows + 1) / 2;
#pragma GCC unroll 16
    for (int p = 0; p < 16; ++p) {
        v[p] = p < used ? _mm512_load_si512(pairs + p * schedule::chunk) : _mm512_setzero_si512();
    }
    transpose_words(v);
    if (rows == 32) {
        for (int j = 0; j < cols; ++j) {
            _mm512_storeu_si512(out + j * column_step, v[j]);
        }
        return;
    }
    const auto kept = static_cast<__mmask32>((std::uint64_t{1} << rows) - 1);
    for (int j = 0; j < cols; ++j) {
        _mm512_mask_storeu_epi16(out + j * column_step, kept, v[j]);
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
