// The operations of the NEON path: four pixels per register. NEON is part
// of every AArch64 CPU. Products and sums use vmulq_f32 and vaddq_f32 only:
// vmlaq_f32 and vfmaq_f32 may fuse, and the blur rounds each on its own.
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifndef GAUSSBLUR_PATH
#error "a path unit defines GAUSSBLUR_PATH before including its operations"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

using vec = float32x4_t;
inline constexpr int lanes = 4;

// Two registers across and four rows: eight sums and the sixteen rows they
// share fit in the thirty-two registers.
inline constexpr int group_vectors = 2;

inline vec load(const float* p)
{
    return vld1q_f32(p);
}

inline vec broadcast(float w)
{
    return vdupq_n_f32(w);
}

inline vec add(vec a, vec b)
{
    return vaddq_f32(a, b);
}

inline vec mul(vec a, vec b)
{
    return vmulq_f32(a, b);
}

// Any of the SIMD registers.
inline void keep(vec& v)
{
    asm volatile("" : "+w"(v));
}

// vcvtq_s32_f32 truncates like to_pixel but saturates where to_pixel takes
// the most negative integer, and gives 0 for NaN. The two agree on every sum
// a pass can form: NaN (an all-NaN kernel), which both store as 0, or a
// value in 0..256, since pixels and weights are never negative and the
// weights add up to 1 within rounding (Blur.SumsStayWithinTheConvertedRange
// checks the bound). The saturating narrowings then clamp to 0..255.
inline void store_pixels(vec sums, std::uint8_t* out)
{
    const uint16x4_t halves = vqmovun_s32(vcvtq_s32_f32(sums));
    const uint8x8_t bytes = vqmovn_u16(vcombine_u16(halves, halves));
    const std::uint32_t four = vget_lane_u32(vreinterpret_u32_u8(bytes), 0);
    std::memcpy(out, &four, lanes);
}

// Four rows' pixels, row by row: byte 4 i + c is row i's lane c.
inline uint8x16_t pack_rows(vec r0, vec r1, vec r2, vec r3)
{
    const uint16x8_t low =
        vcombine_u16(vqmovun_s32(vcvtq_s32_f32(r0)), vqmovun_s32(vcvtq_s32_f32(r1)));
    const uint16x8_t high =
        vcombine_u16(vqmovun_s32(vcvtq_s32_f32(r2)), vqmovun_s32(vcvtq_s32_f32(r3)));
    return vcombine_u8(vqmovn_u16(low), vqmovn_u16(high));
}

// Sixteen bytes at a time, widened through 16 to 32 bits.
inline void convert_row(const std::uint8_t* src, float* dst, int count)
{
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const uint8x16_t bytes = vld1q_u8(src + i);
        const uint16x8_t low = vmovl_u8(vget_low_u8(bytes));
        const uint16x8_t high = vmovl_u8(vget_high_u8(bytes));
        vst1q_f32(dst + i, vcvtq_f32_u32(vmovl_u16(vget_low_u16(low))));
        vst1q_f32(dst + i + 4, vcvtq_f32_u32(vmovl_u16(vget_high_u16(low))));
        vst1q_f32(dst + i + 8, vcvtq_f32_u32(vmovl_u16(vget_low_u16(high))));
        vst1q_f32(dst + i + 12, vcvtq_f32_u32(vmovl_u16(vget_high_u16(high))));
    }
    for (; i < count; ++i) {
        dst[i] = static_cast<float>(src[i]);
    }
}

inline constexpr int transpose_pixels = 16;

// Row k of the 16 x 16 block at src becomes column k of the block at dst:
// the same four rounds of interleaving as on x86, bytes, then 16, 32 and 64
// bits, with zip1 and zip2 in place of unpacklo and unpackhi.
inline void transpose_block(const std::uint8_t* src, std::ptrdiff_t src_stride, std::uint8_t* dst,
                            std::ptrdiff_t dst_stride)
{
    uint8x16_t r[16];
    for (int k = 0; k < 16; ++k) {
        r[k] = vld1q_u8(src + k * src_stride);
    }
    uint8x16_t t[16];
    for (int k = 0; k < 8; ++k) {
        t[2 * k] = vzip1q_u8(r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = vzip2q_u8(r[2 * k], r[2 * k + 1]);
    }
    const auto zip16 = [](uint8x16_t a, uint8x16_t b, bool high) {
        const uint16x8_t x = vreinterpretq_u16_u8(a);
        const uint16x8_t y = vreinterpretq_u16_u8(b);
        return vreinterpretq_u8_u16(high ? vzip2q_u16(x, y) : vzip1q_u16(x, y));
    };
    const auto zip32 = [](uint8x16_t a, uint8x16_t b, bool high) {
        const uint32x4_t x = vreinterpretq_u32_u8(a);
        const uint32x4_t y = vreinterpretq_u32_u8(b);
        return vreinterpretq_u8_u32(high ? vzip2q_u32(x, y) : vzip1q_u32(x, y));
    };
    const auto zip64 = [](uint8x16_t a, uint8x16_t b, bool high) {
        const uint64x2_t x = vreinterpretq_u64_u8(a);
        const uint64x2_t y = vreinterpretq_u64_u8(b);
        return vreinterpretq_u8_u64(high ? vzip2q_u64(x, y) : vzip1q_u64(x, y));
    };
    for (int k = 0; k < 4; ++k) {
        for (int h = 0; h < 2; ++h) {
            r[4 * k + h] = zip16(t[4 * k + h], t[4 * k + 2 + h], false);
            r[4 * k + 2 + h] = zip16(t[4 * k + h], t[4 * k + 2 + h], true);
        }
    }
    for (int k = 0; k < 2; ++k) {
        for (int h = 0; h < 4; ++h) {
            t[8 * k + h] = zip32(r[8 * k + h], r[8 * k + 4 + h], false);
            t[8 * k + 4 + h] = zip32(r[8 * k + h], r[8 * k + 4 + h], true);
        }
    }
    for (int h = 0; h < 8; ++h) {
        r[h] = zip64(t[h], t[8 + h], false);
        r[8 + h] = zip64(t[h], t[8 + h], true);
    }
    // After the rounds, register order is a bit-reversal-like shuffle of
    // the column index; map it back.
    constexpr int column_of[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int k = 0; k < 16; ++k) {
        vst1q_u8(dst + column_of[k] * dst_stride, r[k]);
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH

// The tile, the running sums and the form of the pixels need the operations
// above.
#include "vector/byte_tile.h"
#include "vector/pixels_as_floats.h"
#include "vector/sums_on_adders.h"
