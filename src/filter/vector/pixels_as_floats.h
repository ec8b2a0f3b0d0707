// For a path whose windows hold each pixel as its converted float: its
// pairs are float adds (filter_rows.h).
#pragma once

#include <cstdint>

#include "gaussblur/filter.h"
#include "vector/schedule_constants.h"

#ifndef GAUSSBLUR_PATH
#error "a path unit defines GAUSSBLUR_PATH and includes its operations first"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

inline constexpr bool subnormal_pixels = false;

inline void window_row(const std::uint8_t* src, float* dst, int count)
{
    convert_row(src, dst, count);
}

// The sums of four rows of subnormal pixels at at, one register across,
// with the weights scaled, in the plain loops' order (filter_rows.h); a
// float add of two subnormals is exact as well. No path without subnormal
// pixels calls it.
inline void subnormal_sums(const float* at, const float* scaled,
                           vec (&sum)[schedule::group_rows][1])
{
    const auto row = [at](int k) {
        return load(at + k * schedule::chunk);
    };
    for (int i = 0; i < schedule::group_rows; ++i) {
        sum[i][0] = mul(row(KERNEL_RADIUS + i), load(scaled));
        for (int d = 1; d <= KERNEL_RADIUS; ++d) {
            const vec pair = add(row(KERNEL_RADIUS + i - d), row(KERNEL_RADIUS + i + d));
            sum[i][0] = add(sum[i][0], mul(load(scaled + lanes * d), pair));
        }
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
