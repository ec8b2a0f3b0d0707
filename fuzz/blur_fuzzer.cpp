// Every blur compiled in must agree with the plain loops, byte for byte, on
// any image up to 64 x 64 and any sigma, NaN, infinities, subnormals and
// negatives included.
//
// Input: width byte, height byte, four bytes of a float sigma, then pixels
// (repeated to fill the image; zeros when there are none).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blur_dispatch.h"
#include "blur_passes.h"
#include "gaussblur/filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace gaussblur;
    if (size < 6) {
        return 0;
    }
    const int width = 1 + data[0] % 64;
    const int height = 1 + data[1] % 64;
    float sigma = 0.0f;
    std::memcpy(&sigma, data + 2, sizeof sigma);
    const std::uint8_t* pixels = data + 6;
    const std::size_t pixel_count = size - 6;

    const auto image_size = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> input(image_size, 0);
    for (std::size_t i = 0; pixel_count > 0 && i < image_size; ++i) {
        input[i] = pixels[i % pixel_count];
    }

    const kernel weights = build_kernel(sigma);
    std::vector<std::uint8_t> expected = input;
    std::vector<std::uint8_t> scratch(image_size);
    blur_image_scalar(expected.data(), scratch.data(), width, height, weights);

    std::size_t count = 0;
    const blur_implementation* all = blur_implementations(&count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!all[i].cpu_supports()) {
            continue;
        }
        std::vector<std::uint8_t> actual = input;
        all[i].blur(actual.data(), scratch.data(), width, height, weights);
        if (actual != expected) {
            std::abort();
        }
    }
    return 0;
}
