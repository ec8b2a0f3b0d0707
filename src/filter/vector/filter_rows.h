// The arithmetic of the vector paths, compiled once per path in the path's
// namespace (see blur_body.h): every lane is one pixel and follows the plain
// loops' sequence, the centre product first, then the sixteen pair sums in
// increasing distance, each product and each sum rounded on its own.
//
// The plain loops add a pair as integers and convert the sum; here both
// pixels are already floats and are added as floats. That is exact: bytes
// are integers up to 255, their sum at most 510, and single precision holds
// every integer below 2^24, so the float sum is the float of the integer sum.
//
// Where a path holds its window's pixels as subnormals (subnormal_pixels),
// byte b is the float whose bits are b, b x 2^-149, and a pair is an
// integer add of the two, exactly the subnormal (a + b) x 2^-149: it goes
// to whichever of the four pipes is free, where a float add has only the
// two adders (on AMD's Zen 5 the integer adds share all four pipes with
// the multipliers and adders). Every weight is scaled by 2^127
// beforehand and every sum by 2^22 at the end, so each product and sum is
// the plain loops' own times 2^-22, rounded alike, as long as it stays a
// normal float: at least 2^-104 before the scaling. That asks for weights
// of 0 to 1 that never grow from the centre out, as a Gaussian's do
// (suits_subnormal_pixels); other weights take converted floats. Then
// the scaling is exact, and products below 2^-104 come only from the
// weights of the farthest distances, each below 2^-95: added to a sum of
// 2^-60 or more they change it in neither form, and a smaller sum stays
// below 1 to the end, a pixel of 0 in both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gaussblur/filter.h"
#include "vector/schedule_constants.h"

#ifndef GAUSSBLUR_PATH
#error "a path unit defines GAUSSBLUR_PATH and includes its operations first"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

using schedule::group_rows;

// Weights and sums of subnormal pixels are scaled by these.
inline constexpr float subnormal_weight_scale = 0x1p127f;
inline constexpr float subnormal_sum_scale = 0x1p22f;

// The templates here and in the tiles have internal linkage: a function
// template's name begins with its return type, outside the library's
// namespace, and only this path's unit uses them.

// Each distance asks two adds (the pair, the running sum) for one product.
// Where the multipliers have pipes of their own, the running sums of every
// second distance go through them as an exact fused multiply-add
// (add_on_multiplier), so that both kinds of pipe carry about half the work:
// on AMD's Zen 4 a 1920 x 1080 plane on one thread took a tenth less time in
// AVX-512 registers and 3 to 5 % less in AVX2 ones, whose four sums leave
// less to overlap.
//
// Left to itself the compiler computes one output row after another, each
// a chain of dependent sums that leaves the adders waiting. Ordered empty
// statements that claim to change every sum hold each distance's work
// together, so the group's independent sums interleave.
template <int vectors> static void keep_in_step(vec (&sum)[group_rows][vectors])
{
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 8
        for (int i = 0; i < group_rows; ++i) {
            keep(sum[i][v]);
        }
    }
}

// Four output rows, vectors x lanes columns, stored by the path's tile as
// group g at column c. source_row(k) points at source row r - 16 + k of the
// first output row r, at the group's first column. Row r + i's pair at
// distance d is below[i] + above[i] with below[i] = row r + i - d and
// above[i] = row r + i + d; from one distance to the next each set moves by
// one row, so two loads renew four pairs. The loops are unrolled at every
// optimisation level, so that the sums and rows stay in registers.
template <int vectors, typename Rows, typename Tile>
static void filter_group_from(const Rows& source_row, const kernel& weights, Tile& out, int g,
                              int c)
{
    // Hidden from the optimiser so that the weights are read inside each
    // step, as memory operands: held in registers across the calls they
    // would take the registers that the rows and sums need.
    const float* weight_of = weights.weight;
    asm("" : "+r"(weight_of));
    const auto row = [&source_row](int k, int v) {
        return load(source_row(k) + lanes * v);
    };
    vec sum[group_rows][vectors];
    vec below[group_rows][vectors];
    vec above[group_rows][vectors];
    const vec centre_weight = broadcast(weight_of[0]);
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) {
        vec rows[group_rows + 2];
#pragma GCC unroll 8
        for (int i = 0; i < group_rows + 2; ++i) {
            rows[i] = row(KERNEL_RADIUS - 1 + i, v);
        }
#pragma GCC unroll 8
        for (int i = 0; i < group_rows; ++i) {
            sum[i][v] = mul(rows[i + 1], centre_weight);
            below[i][v] = rows[i];
            above[i][v] = rows[i + 2];
        }
    }
#pragma GCC unroll 16
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        const vec weight = broadcast(weight_of[d]);
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 8
            for (int i = 0; i < group_rows; ++i) {
                const vec product = mul(weight, add(below[i][v], above[i][v]));
                sum[i][v] = sums_on_multipliers && d % 2 == 0
                                ? add_on_multiplier(sum[i][v], product)
                                : add(sum[i][v], product);
            }
        }
        keep_in_step(sum);
        if (d == KERNEL_RADIUS) {
            break;
        }
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 8
            for (int i = group_rows - 1; i > 0; --i) {
                below[i][v] = below[i - 1][v];
            }
            below[0][v] = row(KERNEL_RADIUS - d - 1, v);
#pragma GCC unroll 8
            for (int i = 0; i < group_rows - 1; ++i) {
                above[i][v] = above[i + 1][v];
            }
            above[group_rows - 1][v] = row(KERNEL_RADIUS + d + group_rows, v);
        }
    }
    store_group(sum, out, g, c);
}

// The same from a window whose rows are schedule::chunk floats apart, at
// pointing at source row r - 16. Tile is the path's tile of bytes, or the
// float sums of the samples wider than a byte (vector/sample_body.h).
template <int vectors, typename Tile>
static void filter_group(const float* at, const kernel& weights, Tile& out, int g, int c)
{
    filter_group_from<vectors>([at](int k) { return at + k * schedule::chunk; }, weights, out, g,
                               c);
}

// Whether the weights keep every product and sum of subnormal pixels the
// plain loops' own, scaled (see the top): NaN fails both comparisons.
inline bool suits_subnormal_pixels(const kernel& weights)
{
    float previous = 1.0f;
    for (const float w : weights.weight) {
        if (!(w >= 0.0f && w <= previous)) {
            return false;
        }
        previous = w;
    }
    return true;
}

// The weights that go with subnormal pixels, each in every lane.
struct scaled_weights {
    alignas(64) float lanes_of[KERNEL_RADIUS + 1][lanes];
};

inline void scale_weights(const kernel& weights, scaled_weights& scaled)
{
    for (int d = 0; d <= KERNEL_RADIUS; ++d) {
        const float w = weights.weight[d] * subnormal_weight_scale;
        for (int k = 0; k < lanes; ++k) {
            scaled.lanes_of[d][k] = w;
        }
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
