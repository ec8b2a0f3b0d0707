// The operations of the SSE2 path: four pixels per register.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "arch/x86/transpose_sse2.h"

namespace gaussblur::GAUSSBLUR_PATH {

using vec = __m128;
inline constexpr int lanes = 4;

// One register across and four rows: four sums and the eight rows they
// share, with the weight and a pair, fit in sixteen registers.
inline constexpr int group_vectors = 1;

inline vec load(const float* p)
{
    return _mm_load_ps(p);
}

inline vec broadcast(float w)
{
    return _mm_set1_ps(w);
}

inline vec add(vec a, vec b)
{
    return _mm_add_ps(a, b);
}

inline vec mul(vec a, vec b)
{
    return _mm_mul_ps(a, b);
}

inline void keep(vec& v)
{
    asm volatile("" : "+x"(v));
}

// Truncation gives 0x80000000 for NaN and out-of-range sums; the saturating
// packs then clamp to 0..255 as to_pixel does.
inline void store_pixels(vec sums, std::uint8_t* out)
{
    const __m128i words = _mm_cvttps_epi32(sums);
    const __m128i halves = _mm_packs_epi32(words, words);
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(halves, halves));
    std::memcpy(out, &bytes, lanes);
}

// Sixteen bytes at a time, widened through 16 to 32 bits.
inline void convert_row(const std::uint8_t* src, float* dst, int count)
{
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
        _mm_storeu_ps(dst + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
        _mm_storeu_ps(dst + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
        _mm_storeu_ps(dst + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
    }
    for (; i < count; ++i) {
        dst[i] = static_cast<float>(src[i]);
    }
}

// The byte body's windows hold subnormal pixels (filter_rows.h): with no
// fused multiply-add, every float add of this path goes through the two
// adders, 32 of the 49 operations of a pixel's pass and its conversions of
// bytes besides, where integer adds run on any of the four pipes.
inline constexpr bool subnormal_pixels = true;

// Each byte zero-extended to 32 bits, the subnormal with its bits.
inline void window_row(const std::uint8_t* src, float* dst, int count)
{
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        auto* const out = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high, zero));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high, zero));
    }
    for (; i < count; ++i) {
        const std::uint32_t bits = src[i];
        std::memcpy(dst + i, &bits, sizeof bits);
    }
}

// The word tile's operations (vector/word_tile.h): four columns' words.
using words = __m128i;

// The four rows packed row by row (pack_rows, which the interleaved entry
// of four channels stores as it is) are a 4 x 4 block of bytes; SSE2 has no
// byte shuffle, so two rounds of interleaving each half with the other
// bring each column's four bytes together. Truncation and the saturating
// packs give to_pixel, as in store_pixels.
inline words pack_rows(vec r0, vec r1, vec r2, vec r3)
{
    const __m128i low = _mm_packs_epi32(_mm_cvttps_epi32(r0), _mm_cvttps_epi32(r1));
    const __m128i high = _mm_packs_epi32(_mm_cvttps_epi32(r2), _mm_cvttps_epi32(r3));
    return _mm_packus_epi16(low, high);
}

inline words pack_columns(vec r0, vec r1, vec r2, vec r3)
{
    const __m128i rows = pack_rows(r0, r1, r2, r3);
    const __m128i halves = _mm_unpacklo_epi8(rows, _mm_srli_si128(rows, 8));
    return _mm_unpacklo_epi8(halves, _mm_srli_si128(halves, 8));
}

inline words load_words(const std::uint32_t* p)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store_words(std::uint32_t* p, words w)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(p), w);
}

inline words zero_words()
{
    return _mm_setzero_si128();
}

// 4 x 4 words: pairs of words, then pairs of pairs.
inline void transpose_words(words (&v)[4])
{
    const __m128i t0 = _mm_unpacklo_epi32(v[0], v[1]);
    const __m128i t1 = _mm_unpackhi_epi32(v[0], v[1]);
    const __m128i t2 = _mm_unpacklo_epi32(v[2], v[3]);
    const __m128i t3 = _mm_unpackhi_epi32(v[2], v[3]);
    v[0] = _mm_unpacklo_epi64(t0, t2);
    v[1] = _mm_unpackhi_epi64(t0, t2);
    v[2] = _mm_unpacklo_epi64(t1, t3);
    v[3] = _mm_unpackhi_epi64(t1, t3);
}

} // namespace gaussblur::GAUSSBLUR_PATH

// The tile, the running sums and the subnormal sums need the operations
// above.
#include "arch/x86/subnormal_sums_sse2.h"
#include "vector/sums_on_adders.h"
#include "vector/word_tile.h"
