// The NEON path's widening and narrowing of samples wider than a byte
// (vector/sample_body.h), beside its operations (ops_neon.h).
#pragma once

#include <arm_neon.h>

#include <cstdint>
#include <cstring>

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

// vcvtq_s32_f32 saturates and gives 0 for NaN, where the definition takes
// the most negative integer for NaN and everything outside the 32-bit
// range: those lanes are set to it before the clamp.
inline void narrow_integer(vec acc, std::int32_t lowest, std::int32_t highest, std::int32_t* out)
{
    const uint32x4_t in_range = vandq_u32(vcgeq_f32(acc, vdupq_n_f32(-2147483648.0f)),
                                          vcltq_f32(acc, vdupq_n_f32(2147483648.0f)));
    const int32x4_t value = vbslq_s32(in_range, vcvtq_s32_f32(acc), vdupq_n_s32(INT32_MIN));
    vst1q_s32(out, vminq_s32(vmaxq_s32(value, vdupq_n_s32(lowest)), vdupq_n_s32(highest)));
}

inline void narrow_float(vec acc, std::int32_t* out)
{
    const uint32x4_t number = vceqq_f32(acc, acc);
    vst1q_s32(out, vbslq_s32(number, vreinterpretq_s32_f32(acc), vdupq_n_s32(0x7FC00000)));
}

} // namespace gaussblur::GAUSSBLUR_PATH

namespace gaussblur::GAUSSBLUR_PATH {

// A chunk's sums leave sample by sample (vector/sample_body.h).
inline constexpr bool transposes_samples = false;

} // namespace gaussblur::GAUSSBLUR_PATH
