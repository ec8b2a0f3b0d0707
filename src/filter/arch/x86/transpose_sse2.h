// The 16 x 16 byte transpose of the x86 paths, in SSE2, which every x86-64
// CPU has; compiled in the namespace of the path that includes it.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#ifndef GAUSSBLUR_PATH
#error "a path unit defines GAUSSBLUR_PATH before including its operations"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

inline constexpr int transpose_pixels = 16;

// Row k of the 16 x 16 block at src becomes column k of the block at dst.
inline void transpose_block(const std::uint8_t* src, std::ptrdiff_t src_stride, std::uint8_t* dst,
                            std::ptrdiff_t dst_stride)
{
    __m128i r[16];
    for (int k = 0; k < 16; ++k) {
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k * src_stride));
    }
    // Four rounds of interleaving, each doubling the width of the units
    // moved: bytes, then 16, 32 and 64 bits.
    __m128i t[16];
    for (int k = 0; k < 8; ++k) {
        t[2 * k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
    }
    for (int k = 0; k < 4; ++k) {
        for (int h = 0; h < 2; ++h) {
            r[4 * k + h] = _mm_unpacklo_epi16(t[4 * k + h], t[4 * k + 2 + h]);
            r[4 * k + 2 + h] = _mm_unpackhi_epi16(t[4 * k + h], t[4 * k + 2 + h]);
        }
    }
    for (int k = 0; k < 2; ++k) {
        for (int h = 0; h < 4; ++h) {
            t[8 * k + h] = _mm_unpacklo_epi32(r[8 * k + h], r[8 * k + 4 + h]);
            t[8 * k + 4 + h] = _mm_unpackhi_epi32(r[8 * k + h], r[8 * k + 4 + h]);
        }
    }
    for (int h = 0; h < 8; ++h) {
        r[h] = _mm_unpacklo_epi64(t[h], t[8 + h]);
        r[8 + h] = _mm_unpackhi_epi64(t[h], t[8 + h]);
    }
    // After the rounds, register order is a bit-reversal-like shuffle of
    // the column index; map it back.
    constexpr int column_of[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int k = 0; k < 16; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + column_of[k] * dst_stride), r[k]);
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
