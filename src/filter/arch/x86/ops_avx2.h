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

// Eight bytes at a time, zero-extended straight to 32 bits.
inline void convert_row(const std::uint8_t* src, float* dst, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        _mm256_storeu_ps(dst + i, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
    }
    for (; i < count; ++i) {
        dst[i] = static_cast<float>(src[i]);
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH

// The tile needs the operations above.
#include "vector/byte_tile.h"
