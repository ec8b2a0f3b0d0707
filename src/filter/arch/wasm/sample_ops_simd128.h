// The SIMD128 path's widening and narrowing of samples wider than a byte
// (vector/sample_body.h), beside its operations (ops_simd128.h).
#pragma once

#include <wasm_simd128.h>

#include <climits>
#include <cstdint>

namespace gaussblur::GAUSSBLUR_PATH {

inline void store_sums(float* p, vec v)
{
    wasm_v128_store(p, v);
}

// As convert_row does for bytes, with no conversion instruction: each
// 16-bit value under the high half of 2^23 makes the float 2^23 + x, exact,
// and 2^23 subtracted leaves x.
inline vec widen_uint16(const std::uint8_t* p)
{
    const vec halves = wasm_v128_load64_zero(p);
    const vec floats =
        wasm_i16x8_shuffle(halves, wasm_i16x8_splat(0x4B00), 0, 8, 1, 9, 2, 10, 3, 11);
    return wasm_f32x4_sub(floats, wasm_f32x4_splat(8388608.0f));
}

// The sign bit flipped makes x + 32768, widened as above; 2^23 + 32768 is
// then subtracted, exactly.
inline vec widen_int16(const std::uint8_t* p)
{
    const vec halves = wasm_v128_xor(wasm_v128_load64_zero(p), wasm_i16x8_splat(INT16_MIN));
    const vec floats =
        wasm_i16x8_shuffle(halves, wasm_i16x8_splat(0x4B00), 0, 8, 1, 9, 2, 10, 3, 11);
    return wasm_f32x4_sub(floats, wasm_f32x4_splat(8421376.0f));
}

inline vec widen_float32(const std::uint8_t* p)
{
    return wasm_v128_load(p);
}

// i32x4.trunc_sat_f32x4_s saturates and gives 0 for NaN, where the
// definition takes the most negative integer for NaN and everything outside
// the 32-bit range: those lanes are set to it before the clamp.
inline void narrow_integer(vec acc, std::int32_t lowest, std::int32_t highest, std::int32_t* out)
{
    const vec in_range = wasm_v128_and(wasm_f32x4_ge(acc, wasm_f32x4_splat(-2147483648.0f)),
                                       wasm_f32x4_lt(acc, wasm_f32x4_splat(2147483648.0f)));
    const vec value =
        wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4(acc), wasm_i32x4_splat(INT32_MIN), in_range);
    wasm_v128_store(out, wasm_i32x4_min(wasm_i32x4_max(value, wasm_i32x4_splat(lowest)),
                                        wasm_i32x4_splat(highest)));
}

inline void narrow_float(vec acc, std::int32_t* out)
{
    const vec number = wasm_f32x4_eq(acc, acc);
    wasm_v128_store(out, wasm_v128_bitselect(acc, wasm_i32x4_splat(0x7FC00000), number));
}

} // namespace gaussblur::GAUSSBLUR_PATH

namespace gaussblur::GAUSSBLUR_PATH {

// A chunk's sums leave sample by sample (vector/sample_body.h).
inline constexpr bool transposes_samples = false;

} // namespace gaussblur::GAUSSBLUR_PATH
