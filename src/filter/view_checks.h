// Whether a call of blur_image_view describes memory the blur may read and
// write, checked before anything is touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gaussblur/filter.h"

namespace gaussblur {

// An image in someone else's memory: rows of width * channels bytes, the
// first at data, each stride bytes after the one before (either sign).
struct image_view {
    const std::uint8_t* data;
    std::ptrdiff_t stride;
};

// done, or the first problem in the order of view_status.
view_status check_views(image_view source, image_view destination, std::int64_t width,
                        std::int64_t height, int channels);

// Whether the two views, already found sound, are the same one: the
// destination then overwrites the source it reads.
bool same_view(image_view source, image_view destination, std::int64_t height);

} // namespace gaussblur
