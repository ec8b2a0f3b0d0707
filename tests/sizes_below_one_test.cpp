// A width or height below 1 is no image: the entries return at once, and
// touch neither buffer, whatever the pointers are.
#include <climits>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "gaussblur/filter.h"

namespace gaussblur {

namespace {

struct shape {
    int width;
    int height;
};

const shape shapes_below_one[] = {{1000, 0}, {0, 1000},    {-5, 100},    {100, -5},         {0, 0},
                                  {-1, -1},  {INT_MIN, 1}, {1, INT_MIN}, {INT_MIN, INT_MIN}};

} // namespace

TEST(SizesBelowOne, TouchNeitherBuffer)
{
    const kernel weights = build_kernel(3.0f);
    for (const shape s : shapes_below_one) {
        // One byte each on the heap: any access past it is an overflow that
        // AddressSanitizer reports, and any write shows in the byte.
        std::vector<std::uint8_t> image(1, 7);
        std::vector<std::uint8_t> scratch(1, 9);
        blur_image(image.data(), scratch.data(), s.width, s.height, weights);
        for (const int threads : {1, 2, 0}) {
            blur_image_parallel(image.data(), scratch.data(), s.width, s.height, weights, threads);
        }
        EXPECT_EQ(image[0], 7) << s.width << " x " << s.height;
        EXPECT_EQ(scratch[0], 9) << s.width << " x " << s.height;
        // No buffer at all: nothing may be read or written through them.
        blur_image(nullptr, nullptr, s.width, s.height, weights);
        blur_image_parallel(nullptr, nullptr, s.width, s.height, weights, 2);
    }
}

} // namespace gaussblur
