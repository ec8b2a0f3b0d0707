// The blur of 16-bit and float samples written out again from its
// definition (docs/samples.md), apart from the library's code, for the
// tests to hold the library to.
#pragma once

#include <cstdint>
#include <vector>

#include "gaussblur/filter.h"

namespace gaussblur {

// Packed images: sample c of pixel (y, x) at (y * width + x) * channels + c.
std::vector<std::uint16_t> reference_blur(const std::vector<std::uint16_t>& image, int width,
                                          int height, int channels, const kernel& weights);
std::vector<std::int16_t> reference_blur(const std::vector<std::int16_t>& image, int width,
                                         int height, int channels, const kernel& weights);
std::vector<float> reference_blur(const std::vector<float>& image, int width, int height,
                                  int channels, const kernel& weights);

} // namespace gaussblur
