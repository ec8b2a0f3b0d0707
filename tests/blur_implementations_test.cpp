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
};

std::vector<size_case> sizes()
{
    std::vector<size_case> all;
    for (int width = 1; width <= 80; ++width) {
        all.push_back({width, 1 + (width * 7) % 40});
    }
    for (int height = 1; height <= 40; ++height) {
        all.push_back({1 + (height * 13) % 80, height});
    }
    // Wide rows cross the horizontal pass's staging chunks and leave a
    // partial vector block at the end.
    for (const size_case big : {size_case{1920, 3}, size_case{2047, 2}, size_case{2048, 17},
                                size_case{2049, 1}, size_case{4113, 33}, size_case{3, 700}}) {
        all.push_back(big);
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
                << candidate.name << " " << s.width << "x" << s.height << " sigma " << sigma
                << " content " << static_cast<int>(kind);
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
