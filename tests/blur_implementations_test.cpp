// Every faster blur compiled in must give the plain loops' bytes, on every
// size, sigma and content; one the CPU cannot run is skipped.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blur_dispatch.h"
#include "blur_passes.h"
#include "gaussblur/filter.h"
#include "run_program.h"
#include "vector/schedule_constants.h"

namespace gaussblur {

namespace {

using image = std::vector<std::uint8_t>;

enum class content { noise, black, white };

image make_content(content kind, int width, int height, std::uint32_t seed)
{
    const auto size = static_cast<std::size_t>(width) * height;
    switch (kind) {
    case content::black:
        return image(size, 0);
    case content::white:
        return image(size, 255); // pair sums reach 510
    case content::noise:
        break;
    }
    return noise_image(size, seed);
}

struct size_case {
    int width;
    int height;
    const char* crosses; // the schedule edge the size sits on, or why it is here
};

// Adds n - 1, n and n + 1 as the width and as the height: the second pass
// runs down the transposed image, so every edge of the schedule is met once
// along each dimension. The other dimension is odd and on no edge.
void around(std::vector<size_case>& all, int n, const char* crosses)
{
    for (int k = n - 1; k <= n + 1; ++k) {
        if (k >= 1) {
            all.push_back({k, 37, crosses});
            all.push_back({37, k, crosses});
        }
    }
}

std::vector<size_case> sizes()
{
    using namespace schedule;
    std::vector<size_case> all;
    for (int width = 1; width <= 80; ++width) {
        all.push_back({width, 1 + (width * 7) % 40, "every small width"});
    }
    for (int height = 1; height <= 40; ++height) {
        all.push_back({1 + (height * 13) % 80, height, "every small height, odd ones included"});
    }
    // A strip is strip_pixels columns; the last one is partial.
    around(all, strip_pixels, "strip width");
    around(all, 2 * strip_pixels, "two strips");
    // Output rows are stored transposed tile_rows at a time; a partial
    // tile, and an odd last pair of rows, are written out on their own.
    around(all, tile_rows, "tile rows");
    around(all, 2 * tile_rows, "two tiles");
    around(all, strip_pixels + tile_rows, "tile rows in a second strip");
    // A block is block_vectors registers across, for every register width
    // a path may have (4, 8 or 16 floats); a strip ends in a partial block.
    for (const int lanes : {4, 8, 16}) {
        around(all, lanes * block_vectors, "block width");
        around(all, strip_pixels + lanes * block_vectors, "block width in a second strip");
    }
    // The ring of converted rows wraps once the padded column (the height
    // and the radius above and below) exceeds ring_rows, and its first
    // window_rows slots are mirrored.
    around(all, ring_rows, "ring size");
    around(all, ring_rows - 2 * KERNEL_RADIUS - 1, "padded column fills the ring");
    around(all, ring_rows + window_rows, "ring and its mirror");
    // Wide rows with many strips and a partial last block; a tall narrow
    // image whose second pass has many strips.
    for (const size_case big :
         {size_case{1920, 3, "wide"}, size_case{2047, 2, "wide"}, size_case{2048, 17, "wide"},
          size_case{2049, 1, "wide"}, size_case{4113, 33, "wide"}, size_case{3, 700, "tall"}}) {
        all.push_back(big);
    }
    // Tall ones cross the bands, whose first pass runs one band ahead of the
    // second, and the chunks of both passes, whole and partial; a single row
    // or column longer than stretches x chunk pixels spans more than one
    // chunk of each of its stretches.
    constexpr int chunk = schedule::chunk;
    constexpr int signal = schedule::stretches * chunk;
    for (const size_case tall :
         {size_case{chunk, chunk}, size_case{chunk + 1, chunk + 1}, size_case{17, 2 * chunk + 1},
          size_case{100, 3 * chunk - 1}, size_case{33, 3 * chunk + 8}, size_case{2, 5 * chunk},
          size_case{2 * chunk + 2, chunk + 6}, size_case{1, signal + 1},
          size_case{1, 2 * signal + 100}, size_case{2 * signal + 100, 1},
          size_case{signal - 1, 1}}) {
        all.push_back(tall);
    }
    return all;
}

std::vector<float> sigmas()
{
    std::vector<float> all = {3.0f, 1.0f, 0.5f, 0.0f, 1e30f, 1e-45f, NAN, -2.0f};
    std::mt19937 generator(2024);
    std::uniform_real_distribution<float> spread(0.1f, 20.0f);
    for (int i = 0; i < 6; ++i) {
        all.push_back(spread(generator));
    }
    return all;
}

class Implementations : public testing::TestWithParam<std::size_t> {};

TEST_P(Implementations, MatchThePlainLoopsByteForByte)
{
    std::size_t count = 0;
    const blur_implementation& candidate = blur_implementations(&count)[GetParam()];
    if (!candidate.cpu_supports()) {
        GTEST_SKIP() << "this CPU cannot run the " << candidate.name << " blur";
    }
    const std::vector<float> all_sigmas = sigmas();
    std::uint32_t seed = 1;
    for (const size_case s : sizes()) {
        for (const float sigma : all_sigmas) {
            const kernel weights = build_kernel(sigma);
            const auto kind = static_cast<content>(seed % 3);
            const image input = make_content(kind, s.width, s.height, seed++);
            image expected = input;
            image scratch(input.size());
            blur_image_scalar(expected.data(), scratch.data(), s.width, s.height, weights);
            image actual = input;
            std::fill(scratch.begin(), scratch.end(), 0xa5);
            candidate.blur(actual.data(), scratch.data(), s.width, s.height, weights);
            ASSERT_EQ(actual, expected)
                << candidate.name << " " << s.width << "x" << s.height << " (" << s.crosses
                << ") sigma " << sigma << " content " << static_cast<int>(kind);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blur, Implementations,
                         testing::Range<std::size_t>(0,
                                                     [] {
                                                         std::size_t count = 0;
                                                         blur_implementations(&count);
                                                         return count;
                                                     }()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             std::size_t count = 0;
                             return std::string(blur_implementations(&count)[info.param].name);
                         });

// A vector path may convert sums with an instruction that agrees with
// to_pixel only on NaN and on 0..256 (NEON's saturates; x86's does not).
// Pixels and weights are never negative, and each rounded product and sum
// grows with its operands, so the largest sum a pass can form is that of an
// all-255 neighbourhood, the smallest that of an all-0 one. Both must stay
// in range, or be NaN, for every sigma: every exponent, several mantissas,
// and the degenerate ones.
TEST(Blur, SumsStayWithinTheConvertedRange)
{
    std::vector<float> all_sigmas = {0.0f, NAN, INFINITY, 1e-45f, 0.0693f, 1.12f, 3.0f, 1e30f};
    for (int exponent = -149; exponent <= 127; ++exponent) {
        for (const float mantissa : {1.0f, 1.1f, 1.25f, 1.5f, 1.7f, 1.99f}) {
            all_sigmas.push_back(std::ldexp(mantissa, exponent));
        }
    }
    for (const float sigma : all_sigmas) {
        const kernel weights = build_kernel(sigma);
        float largest = 255.0f * weights.weight[0];
        float smallest = 0.0f * weights.weight[0];
        for (int d = 1; d <= KERNEL_RADIUS; ++d) {
            largest = largest + weights.weight[d] * 510.0f;
            smallest = smallest + weights.weight[d] * 0.0f;
        }
        if (std::isnan(largest) || std::isnan(smallest)) {
            EXPECT_TRUE(std::isnan(largest) && std::isnan(smallest)) << sigma;
            continue;
        }
        EXPECT_GE(smallest, 0.0f) << sigma;
        EXPECT_LE(largest, 256.0f) << sigma;
    }
}

TEST(Blur, ChosenImplementationIsTheWidestSupported)
{
    std::size_t count = 0;
    const blur_implementation* all = blur_implementations(&count);
    const blur_implementation* widest = &all[0];
    for (std::size_t i = 0; i < count; ++i) {
        if (all[i].cpu_supports()) {
            widest = &all[i];
        }
    }
    EXPECT_EQ(&active_blur(), widest) << active_blur().name;
    // blur_image goes through the chosen path and gives the plain bytes.
    image pixels = noise_image(97 * 41, 9);
    image expected = pixels;
    image scratch(pixels.size());
    blur_image_scalar(expected.data(), scratch.data(), 97, 41, build_kernel(2.5f));
    blur_image(pixels.data(), scratch.data(), 97, 41, build_kernel(2.5f));
    EXPECT_EQ(pixels, expected);
}

} // namespace

} // namespace gaussblur
