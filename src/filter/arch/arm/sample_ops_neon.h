// The NEON path's widening and narrowing of samples wider than a byte
// (vector/sample_body.h), beside its operations (ops_neon.h).
#pragma once

#include <arm_neon.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vector/schedule_constants.h"

namespace gaussblur::GAUSSBLUR_PATH {

inline void store_sums(float* p, vec v)
{
    vst1q_f32(p, v);
}

inline vec widen_uint16(const std::uint8_t* p)
{
    std::uint16_t halves[lanes];
    std::memcpy(halves, p, sizeof halves);
    return vcvtq_f32_u32(vmovl_u16(vld1_u16(halves)));
}

inline vec widen_int16(const std::uint8_t* p)
{
    std::int16_t halves[lanes];
    std::memcpy(halves, p, sizeof halves);
    return vcvtq_f32_s32(vmovl_s16(vld1_s16(halves)));
}

inline vec widen_float32(const std::uint8_t* p)
{
    float values[lanes];
    std::memcpy(values, p, sizeof values);
    return vld1q_f32(values);
}

// The bits, but any NaN the quiet NaN: lanes equal to themselves are not
// NaN.
inline uint32x4_t quiet_nans(vec acc)
{
    return vbslq_u32(vceqq_f32(acc, acc), vreinterpretq_u32_f32(acc), vdupq_n_u32(0x7FC00000));
}

inline void narrow_float(vec acc, std::int32_t* out)
{
    vst1q_s32(out, vreinterpretq_s32_u32(quiet_nans(acc)));
}

} // namespace gaussblur::GAUSSBLUR_PATH

namespace gaussblur::GAUSSBLUR_PATH {

// A chunk's sums leave through a 4 x 4 transpose of their narrowed words,
// each column's rows in one store (vector/sample_body.h).
inline constexpr bool transposes_samples = true;

// 4 x 4 words: v[g] word c becomes v[c] word g; pairs of words, then pairs
// of pairs, as on x86, with zip1 and zip2 in place of unpacklo and unpackhi.
inline void transpose_words(uint32x4_t (&v)[4])
{
    const uint32x4_t t0 = vzip1q_u32(v[0], v[1]);
    const uint32x4_t t1 = vzip2q_u32(v[0], v[1]);
    const uint32x4_t t2 = vzip1q_u32(v[2], v[3]);
    const uint32x4_t t3 = vzip2q_u32(v[2], v[3]);
    const auto low = [](uint32x4_t a, uint32x4_t b) {
        return vreinterpretq_u32_u64(
            vzip1q_u64(vreinterpretq_u64_u32(a), vreinterpretq_u64_u32(b)));
    };
    const auto high = [](uint32x4_t a, uint32x4_t b) {
        return vreinterpretq_u32_u64(
            vzip2q_u64(vreinterpretq_u64_u32(a), vreinterpretq_u64_u32(b)));
    };
    v[0] = low(t0, t2);
    v[1] = high(t0, t2);
    v[2] = low(t1, t3);
    v[3] = high(t1, t3);
}

// A column of a transposed block to at: all of its count bytes in one
// store where the block's rows are whole, else through a copy. Stored as
// words, as they were loaded or formed, so that each keeps its bytes.
inline void store_column(std::uint8_t* at, uint32x4_t column, int count)
{
    if (count == 16) {
        vst1q_u32(reinterpret_cast<std::uint32_t*>(at), column);
        return;
    }
    alignas(16) std::uint32_t words[lanes];
    vst1q_u32(words, column);
    std::memcpy(at, words, static_cast<std::size_t>(count));
}

// Rows 0 .. rows - 1 and columns 0 .. cols - 1 (at most 4 each) of sums
// (rows schedule::chunk floats apart), their NaNs made quiet in registers;
// column j's rows to out + j * column_step, consecutive samples. Rows past
// rows were never computed and are not read.
template <typename Kind>
static void write_sample_block(const float* sums, int rows, int cols, std::uint8_t* out,
                               std::ptrdiff_t column_step)
{
    static_assert(!Kind::integer, "16-bit samples leave through the pair tile");
    uint32x4_t v[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        v[i] = i < rows ? quiet_nans(load(sums + i * schedule::chunk)) : vdupq_n_u32(0);
    }
    transpose_words(v);
    for (int j = 0; j < cols; ++j) {
        store_column(out + j * column_step, v[j], rows * 4);
    }
}

// Rows r0 and r1 of four columns narrowed to 16-bit samples, column c's
// pair in word c, r0's first (vector/sample_body.h's pair tile). The
// saturating narrowings are the clamp once every sum that truncation takes
// to the most negative integer is that integer: vcvtq_s32_f32 gives it
// below the 32-bit range but the largest integer at 2^31 and beyond and 0
// for NaN, so lanes not below 2^31 are set to it.
inline int32x4_t narrow_words(vec sums)
{
    return vbslq_s32(vcltq_f32(sums, vdupq_n_f32(2147483648.0f)), vcvtq_s32_f32(sums),
                     vdupq_n_s32(INT32_MIN));
}

template <typename Kind> inline void store_pairs(std::uint32_t* p, vec r0, vec r1)
{
    const int32x4_t a = narrow_words(r0);
    const int32x4_t b = narrow_words(r1);
    uint16x4_t first;
    uint16x4_t second;
    if constexpr (Kind::lowest == 0) {
        first = vqmovun_s32(a);
        second = vqmovun_s32(b);
    } else {
        first = vreinterpret_u16_s16(vqmovn_s32(a));
        second = vreinterpret_u16_s16(vqmovn_s32(b));
    }
    vst1q_u16(reinterpret_cast<std::uint16_t*>(p),
              vcombine_u16(vzip1_u16(first, second), vzip2_u16(first, second)));
}

// Rows 0 .. rows - 1 (at most 8) and columns 0 .. cols - 1 (at most 4) of
// a pair tile (pairs of rows schedule::chunk words apart); column j's rows
// to out + j * column_step, consecutive samples, in one store where whole.
template <typename Kind>
static void write_pair_block(const std::uint32_t* pairs, int rows, int cols, std::uint8_t* out,
                             std::ptrdiff_t column_step)
{
    uint32x4_t v[4];
    const int used = (rows + 1) / 2;
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
        v[p] = p < used ? vld1q_u32(pairs + p * schedule::chunk) : vdupq_n_u32(0);
    }
    transpose_words(v);
    for (int j = 0; j < cols; ++j) {
        store_column(out + j * column_step, v[j], rows * 2);
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
