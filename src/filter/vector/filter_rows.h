// The arithmetic of the vector paths, compiled once per path in the path's
// namespace (see blur_body.h): every lane is one pixel and follows the plain
// loops' sequence, the centre product first, then the sixteen pair sums in
// increasing distance, each product and each sum rounded on its own.
//
// The plain loops add a pair as integers and convert the sum; here both
// pixels are already floats and are added as floats. That is exact: bytes
// are integers up to 255, their sum at most 510, and single precision holds
// every integer below 2^24, so the float sum is the float of the integer sum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gaussblur/filter.h"
#include "vector/schedule_constants.h"

#ifndef GAUSSBLUR_PATH
#error "a path unit defines GAUSSBLUR_PATH and includes its operations first"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

inline constexpr int block_pixels = lanes * schedule::block_vectors;

// Two output rows y and y + 1, block_pixels columns. Source row y - 16 + k
// is held as floats at window + k * stride. The pair of row y at distance d
// and that of row y + 1 share a row with the previous step, so each step
// loads two rows for two pair sums.
inline void filter_rows(const float* window, std::ptrdiff_t stride, const kernel& weights,
                        std::uint8_t* first, std::uint8_t* second)
{
    constexpr int across = schedule::block_vectors;
    const auto row = [&](int k) {
        return window + k * stride;
    };
    vec sum_first[across];
    vec sum_second[across];
    vec below[across]; // row y - (d - 1)
    vec above[across]; // row y + d
    const vec centre_weight = broadcast(weights.weight[0]);
    for (int v = 0; v < across; ++v) {
        below[v] = load(row(KERNEL_RADIUS) + lanes * v);
        above[v] = load(row(KERNEL_RADIUS + 1) + lanes * v);
        sum_first[v] = mul(below[v], centre_weight);
        sum_second[v] = mul(above[v], centre_weight);
    }
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        const vec weight = broadcast(weights.weight[d]);
        for (int v = 0; v < across; ++v) {
            const vec new_below = load(row(KERNEL_RADIUS - d) + lanes * v);
            const vec new_above = load(row(KERNEL_RADIUS + 1 + d) + lanes * v);
            sum_first[v] = add(sum_first[v], mul(weight, add(above[v], new_below)));
            sum_second[v] = add(sum_second[v], mul(weight, add(new_above, below[v])));
            below[v] = new_below;
            above[v] = new_above;
        }
    }
    for (int v = 0; v < across; ++v) {
        store_pixels(sum_first[v], first + lanes * v);
        store_pixels(sum_second[v], second + lanes * v);
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
