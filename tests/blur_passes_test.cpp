// The plain passes: worked values, borders, degenerate kernels and the
// conversion of a sum to a byte.
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "blur_passes.h"
#include "gaussblur/filter.h"
#include "run_program.h"

namespace gaussblur {

namespace {

using image = std::vector<std::uint8_t>;

image uniform(int width, int height, int value)
{
    return image(static_cast<std::size_t>(width) * height, static_cast<std::uint8_t>(value));
}

image blurred(image pixels, int width, int height, float sigma)
{
    image scratch(pixels.size());
    blur_image_scalar(pixels.data(), scratch.data(), width, height, build_kernel(sigma));
    return pixels;
}

TEST(ToPixel, TruncatesThenClamps)
{
    struct to_pixel_case {
        float acc;
        int expected;
    };
    const to_pixel_case cases[] = {
        {0.0f, 0},
        {0.99f, 0},
        {1.0f, 1},
        {254.99f, 254},
        {255.0f, 255},
        {255.5f, 255},
        {256.0f, 255},
        {1e6f, 255},
        {-0.5f, 0},
        {-1.0f, 0},
        {-1e6f, 0},
        {NAN, 0},
        {-NAN, 0},
        {2147483520.0f, 255},
        // Beyond the 32-bit range the conversion gives the most negative
        // integer, which clamps to 0, as for NaN.
        {2147483648.0f, 0},
        {1e30f, 0},
        {INFINITY, 0},
        {-INFINITY, 0},
    };
    for (const to_pixel_case c : cases) {
        EXPECT_EQ(to_pixel(c.acc), c.expected) << c.acc;
    }
}

TEST(ClampIndex, RepeatsTheEdges)
{
    EXPECT_EQ(clamp_index(-16, 5), 0);
    EXPECT_EQ(clamp_index(-1, 5), 0);
    EXPECT_EQ(clamp_index(0, 5), 0);
    EXPECT_EQ(clamp_index(4, 5), 4);
    EXPECT_EQ(clamp_index(5, 5), 4);
    EXPECT_EQ(clamp_index(20, 5), 4);
    EXPECT_EQ(clamp_index(3, 1), 0);
    EXPECT_EQ(clamp_index(std::int64_t{INT_MAX} + 16, INT_MAX), INT_MAX - 1);
}

TEST(BlurPasses, UniformHundredLosesTwoLevelsAtSigmaThree)
{
    const kernel weights = build_kernel(3.0f);
    image pixels = uniform(40, 30, 100);
    image after_vertical(pixels.size());
    blur_vertical(pixels.data(), after_vertical.data(), 40, 30, weights);
    EXPECT_EQ(after_vertical, uniform(40, 30, 99));
    EXPECT_EQ(blurred(pixels, 40, 30, 3.0f), uniform(40, 30, 98));
    EXPECT_EQ(blurred(pixels, 40, 30, 1.0f), uniform(40, 30, 100));
}

TEST(BlurPasses, UniformValuesAtSigmaThree)
{
    int unchanged = 0;
    int lose_one = 0;
    int lose_two = 0;
    for (int value = 0; value < 256; ++value) {
        const image result = blurred(uniform(3, 2, value), 3, 2, 3.0f);
        ASSERT_EQ(result, uniform(3, 2, result[0])) << "not uniform for " << value;
        const int loss = value - result[0];
        unchanged += loss == 0;
        lose_one += loss == 1;
        lose_two += loss == 2;
    }
    EXPECT_EQ(unchanged, 82);
    EXPECT_EQ(lose_one, 44);
    EXPECT_EQ(lose_two, 130);
    for (int kept : {0, 7, 9, 255}) {
        EXPECT_EQ(blurred(uniform(1, 1, kept), 1, 1, 3.0f)[0], kept);
    }
}

TEST(BlurPasses, ZeroStaysZeroForEverySigma)
{
    for (float sigma : {0.0f, 0.5f, 1.0f, 3.0f, 20.0f, 1e30f}) {
        EXPECT_EQ(blurred(uniform(5, 4, 0), 5, 4, sigma), uniform(5, 4, 0)) << sigma;
    }
}

// Each tap adds its own rounded step; multiplying by the total weight once
// would give 6.
TEST(BlurPasses, SinglePixelAddsEveryTapSeparately)
{
    const kernel weights = build_kernel(3.0f);
    float total = weights.weight[0];
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        total += 2.0f * weights.weight[d];
    }
    ASSERT_LT(7.0f * total, 7.0f);
    EXPECT_EQ(blurred(image{7}, 1, 1, 3.0f), image{7});
}

TEST(BlurPasses, IdentityKernelKeepsEveryImage)
{
    const image pixels = noise_image(37 * 23, 5);
    for (float sigma : {0.069f, 1e-45f}) {
        EXPECT_EQ(blurred(pixels, 37, 23, sigma), pixels) << sigma;
    }
}

TEST(BlurPasses, NanKernelGivesBlack)
{
    const image pixels = noise_image(19 * 7, 6);
    for (float sigma : {0.0f, NAN}) {
        EXPECT_EQ(blurred(pixels, 19, 7, sigma), uniform(19, 7, 0)) << sigma;
    }
}

// The box kernel shows the clamping directly: each output is the truncated
// mean of 33 taps, with the edge pixel counted for every tap beyond it.
TEST(BlurPasses, BordersRepeatTheEdgePixel)
{
    const int width = 40;
    image row(width, 0);
    row[0] = 255; // the left edge: taps up to 16 beyond it all read 255
    const kernel box = build_kernel(INFINITY);
    image out(width);
    blur_horizontal(row.data(), out.data(), width, 1, box);
    // x = 0 sees 17 copies of the edge (itself and 16 beyond); x = 16 sees 1.
    for (int x = 0; x <= 16; ++x) {
        float acc = 0.0f * box.weight[0];
        if (x == 0) {
            acc = 255.0f * box.weight[0];
        }
        for (int d = 1; d <= KERNEL_RADIUS; ++d) {
            const int pair = (x + d == 0 ? 255 : 0) + (x - d <= 0 ? 255 : 0);
            acc = acc + box.weight[d] * static_cast<float>(pair);
        }
        EXPECT_EQ(out[x], to_pixel(acc)) << x;
    }
    EXPECT_EQ(out[0], 131); // 17 * 255 / 33, truncated
    EXPECT_EQ(out[16], 7);
    EXPECT_EQ(out[17], 0);

    // The same column, transposed, through the vertical pass; and the right
    // and bottom edges by mirroring.
    image column_out(width);
    blur_vertical(row.data(), column_out.data(), 1, width, box);
    EXPECT_EQ(column_out, out);
    const image mirrored(row.rbegin(), row.rend());
    image mirrored_out(width);
    blur_horizontal(mirrored.data(), mirrored_out.data(), width, 1, box);
    EXPECT_EQ(mirrored_out, image(out.rbegin(), out.rend()));
    blur_vertical(mirrored.data(), mirrored_out.data(), 1, width, box);
    EXPECT_EQ(mirrored_out, image(out.rbegin(), out.rend()));
}

// In a one-row image every vertical tap reads the pixel itself, and in a
// one-column image every horizontal tap does: that pass acts like a uniform
// image of the pixel's value.
TEST(BlurPasses, OneRowAndOneColumnImages)
{
    const kernel weights = build_kernel(3.0f);
    const image pixels = noise_image(50, 7);
    image across(50);
    blur_vertical(pixels.data(), across.data(), 50, 1, weights);
    image down(50);
    blur_horizontal(pixels.data(), down.data(), 1, 50, weights);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        image one(1);
        blur_vertical(&pixels[i], one.data(), 1, 1, weights);
        EXPECT_EQ(across[i], one[0]);
        EXPECT_EQ(down[i], one[0]);
    }
    // Blurring the single row fully equals the horizontal pass of the
    // vertically treated row.
    image expected(50);
    blur_horizontal(across.data(), expected.data(), 50, 1, weights);
    EXPECT_EQ(blurred(pixels, 50, 1, 3.0f), expected);
}

// The passes are not interchangeable: each truncates to bytes.
TEST(BlurPasses, VerticalPassComesFirst)
{
    const kernel weights = build_kernel(3.0f);
    const image pixels = noise_image(64 * 48, 8);
    image scratch(pixels.size());
    image swapped(pixels.size());
    blur_horizontal(pixels.data(), scratch.data(), 64, 48, weights);
    blur_vertical(scratch.data(), swapped.data(), 64, 48, weights);
    EXPECT_NE(blurred(pixels, 64, 48, 3.0f), swapped);
}

} // namespace

} // namespace gaussblur
