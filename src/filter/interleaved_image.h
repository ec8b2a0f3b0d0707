// An image of 1 to 4 interleaved channels in someone else's memory, as the
// interleaved entries of the implementation table take it (blur_dispatch.h).
// A plain aggregate, so that code compiled for every instruction set can
// take it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gaussblur {

// Pixel (y, x) of channel c is at source + y * source_stride + x * channels
// + c, strides in bytes and of either sign; likewise for destination, which
// is the source itself (the same pointer and stride) or shares no byte with
// it.
struct interleaved_image {
    const std::uint8_t* source;
    std::ptrdiff_t source_stride;
    std::uint8_t* destination;
    std::ptrdiff_t destination_stride;
    std::ptrdiff_t width;
    std::ptrdiff_t height;
    int channels;
};

} // namespace gaussblur
