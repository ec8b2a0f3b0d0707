// The operations of the AVX2 path: eight pixels per register. Its unit is
// compiled with -mavx2 but never with FMA: each product and sum is rounded
// on its own, exactly as in the plain loops. Its one fused multiply-add,
// written out below, multiplies by one; the path runs where the CPU has
// FMA beside AVX2.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "arch/x86/transpose_sse2.h"

namespace gaussblur::GAUSSBLUR_PATH {

using vec = __m256;
inline constexpr int lanes = 8;

// One register across and four rows: four sums and the eight rows they
// share, with the weight and a pair, fit in sixteen registers.
inline constexpr int group_vectors = 1;

inline vec load(const float* p)
{
    return _mm256_load_ps(p);
}

inline vec broadcast(float w)
{
    return _mm256_set1_ps(w);
}

inline vec add(vec a, vec b)
{
    return _mm256_add_ps(a, b);
}

inline vec mul(vec a, vec b)
{
    return _mm256_mul_ps(a, b);
}

// Half the running sums are added by the multipliers (filter_rows.h): AMD's
// cores add on two pipes and multiply on two others.
inline constexpr bool sums_on_multipliers = true;

alignas(32) inline constexpr float exactly_ones[lanes] = {1, 1, 1, 1, 1, 1, 1, 1};

// sum + product as fma(product, 1.0f, sum): the product by one is exact, so
// the fused operation's one rounding is the add's, bit for bit. Written in
// assembly so that no compiler turns it back into an add, and so that the
// unit needs no -mfma, which would let the compiler fuse others.
inline vec add_on_multiplier(vec sum, vec product)
{
    asm("vfmadd231ps %[one], %[product], %[sum]"
        : [sum] "+x"(sum)
        : [product] "x"(product), [one] "m"(exactly_ones));
    return sum;
}

inline void keep(vec& v)
{
    asm volatile("" : "+x"(v));
}

// Truncation gives 0x80000000 for NaN and out-of-range sums; the saturating
// packs then clamp to 0..255 as to_pixel does.
inline void store_pixels(vec sums, std::uint8_t* out)
{
    const __m256i words = _mm256_cvttps_epi32(sums);
    const __m128i halves =
        _mm_packs_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(halves, halves));
}

// Eight bytes at a time, zero-extended straight to 32 bits, a chunk's row of
// 64 in one pass of the loop: rolled, the loop's own count and branch
// halved the rate of these conversions.
inline void convert_row(const std::uint8_t* src, float* dst, int count)
{
    const auto eight = [src, dst](int i) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        _mm256_storeu_ps(dst + i, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
    };
    int i = 0;
    for (; i + 64 <= count; i += 64) {
#pragma GCC unroll 8
        for (int k = 0; k < 64; k += 8) {
            eight(i + k);
        }
    }
    for (; i + 8 <= count; i += 8) {
        eight(i);
    }
    for (; i < count; ++i) {
        dst[i] = static_cast<float>(src[i]);
    }
}

// The word tile's operations (vector/word_tile.h): eight columns' words.
using words = __m256i;

// Each 128-bit lane packs its four columns of the four rows row by row
// (pack_rows, which the interleaved entry of four channels stores as it
// is), then one byte shuffle gathers each column's four bytes into its word.
// Truncation and the saturating packs give to_pixel, as in store_pixels.
inline words pack_rows(vec r0, vec r1, vec r2, vec r3)
{
    const __m256i low = _mm256_packs_epi32(_mm256_cvttps_epi32(r0), _mm256_cvttps_epi32(r1));
    const __m256i high = _mm256_packs_epi32(_mm256_cvttps_epi32(r2), _mm256_cvttps_epi32(r3));
    return _mm256_packus_epi16(low, high);
}

inline words pack_columns(vec r0, vec r1, vec r2, vec r3)
{
    const __m256i rows = pack_rows(r0, r1, r2, r3);
    const __m256i by_column =
        _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                         13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(rows, by_column);
}

inline words load_words(const std::uint32_t* p)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

inline void store_words(std::uint32_t* p, words w)
{
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), w);
}

inline words zero_words()
{
    return _mm256_setzero_si256();
}

// 8 x 8 words: pairs of words, then pairs of pairs within the 128-bit
// lanes, then the lanes.
inline void transpose_words(words (&v)[8])
{
    words t[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_epi32(v[k], v[k + 1]);
        t[k + 1] = _mm256_unpackhi_epi32(v[k], v[k + 1]);
    }
    // u[j] (j < 4) holds words j and j + 4 of rows 0..3, u[4 + j] of rows 4..7.
    words u[8];
    for (int h = 0; h < 8; h += 4) {
        u[h] = _mm256_unpacklo_epi64(t[h], t[h + 2]);
        u[h + 1] = _mm256_unpackhi_epi64(t[h], t[h + 2]);
        u[h + 2] = _mm256_unpacklo_epi64(t[h + 1], t[h + 3]);
        u[h + 3] = _mm256_unpackhi_epi64(t[h + 1], t[h + 3]);
    }
    for (int j = 0; j < 4; ++j) {
        v[j] = _mm256_permute2x128_si256(u[j], u[4 + j], 0x20);
        v[j + 4] = _mm256_permute2x128_si256(u[j], u[4 + j], 0x31);
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH

// The tile and the form of the pixels need the operations above.
#include "vector/pixels_as_floats.h"
#include "vector/word_tile.h"
