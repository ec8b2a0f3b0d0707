// The view entry with the largest tile it cuts a plane into as a
// parameter, so that the tests can take small images along the path of
// those over 2^31 pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gaussblur/filter.h"

namespace gaussblur {

// blur_image_view, each plane cut into tiles of at most pixel_limit pixels
// (smallest_pixel_limit to largest_pixel_limit, plane_tiles.h).
view_status blur_image_view_in_tiles(const std::uint8_t* source, std::ptrdiff_t source_stride,
                                     std::uint8_t* destination, std::ptrdiff_t destination_stride,
                                     std::int64_t width, std::int64_t height, int channels,
                                     const kernel& weights, int threads, std::int64_t pixel_limit);

} // namespace gaussblur
