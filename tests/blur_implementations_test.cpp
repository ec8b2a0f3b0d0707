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
#include "implementation_cases.h"
#include "run_program.h"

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

// Set by the build where every test runs many times slower than natively.
#ifdef GAUSSBLUR_SLOW_TEST_BUILD
constexpr bool slow_test_build = true;
#else
constexpr bool slow_test_build = false;
#endif

class Implementations : public testing::TestWithParam<std::size_t> {};

TEST_P(Implementations, MatchThePlainLoopsByteForByte)
{
    const blur_implementation& candidate = implementation_at(GetParam());
    if (!candidate.cpu_supports()) {
        GTEST_SKIP() << "this CPU cannot run the " << candidate.name << " blur";
    }
    const std::vector<float> all_sigmas = sigmas();
    std::uint32_t seed = 1;
    for (const size_case s : sizes()) {
        // The strips need images of a few hundred thousand pixels; the
        // sigma changes no part of the schedule, and the sanitizer builds
        // take seconds for each, so those see the first few sigmas alone.
        // Where every test runs slowly (sanitizers, emulation) they see one,
        // and the plain loops, which have no schedule for them to cross and
        // are the reference itself, none: the other builds run them all.
        const bool large = std::int64_t{s.width} * s.height > 200000;
        std::size_t sigma_count = large ? 3 : all_sigmas.size();
        if (large && slow_test_build) {
            sigma_count = GetParam() == 0 ? 0 : 1;
        }
        for (std::size_t i = 0; i < sigma_count; ++i) {
            const float sigma = all_sigmas[i];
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

// Weights that build_kernel never makes (huge, infinite, negative, NaN
// beside numbers) give sums of 2^31 and more, and below 0, which to_pixel
// takes to the most negative integer and so to 0. The x86 conversion gives
// that integer; SIMD128's saturating one is corrected to it. NEON's
// saturates and holds only for the sums a kernel can give (checked below).
TEST_P(Implementations, MatchThePlainLoopsForWeightsNoKernelHas)
{
    const blur_implementation& candidate = implementation_at(GetParam());
    if (!candidate.cpu_supports()) {
        GTEST_SKIP() << "this CPU cannot run the " << candidate.name << " blur";
    }
    if (std::string(candidate.name) == "neon") {
        GTEST_SKIP() << "NEON converts as to_pixel only the sums of build_kernel's weights";
    }
    constexpr int width = 77;
    constexpr int height = 53;
    const image input = make_content(content::noise, width, height, 7);
    for (const float centre : weights_no_kernel_has) {
        for (const float others : weights_no_kernel_has) {
            const kernel weights = odd_kernel(centre, others);
            image expected = input;
            image scratch(input.size());
            blur_image_scalar(expected.data(), scratch.data(), width, height, weights);
            image actual = input;
            candidate.blur(actual.data(), scratch.data(), width, height, weights);
            EXPECT_EQ(actual, expected)
                << candidate.name << " centre " << centre << " others " << others;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blur, Implementations, every_implementation(), implementation_name);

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
