// One plane of an image in someone else's memory, blurred through
// blur_image_parallel: copied into a packed tile and back out, and for
// planes larger than one call takes, in tiles with the 16 rows and columns
// of context a cut needs on each side, giving the whole plane's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gaussblur/filter.h"

namespace gaussblur {

// Pixel (y, x) is at data + y * row_stride + x * column_stride, strides in
// bytes, either sign.
struct strided_plane {
    std::uint8_t* data;
    std::ptrdiff_t row_stride;
    std::ptrdiff_t column_stride;
};

// How a plane is cut so that each call stays within pixel_limit pixels:
// tiles of rows_in x columns_in input pixels, each giving the bytes of its
// inner rows_out x columns_out. One tile when the plane fits.
struct tile_plan {
    std::int64_t rows_in;
    std::int64_t columns_in;
    std::int64_t rows_out;
    std::int64_t columns_out;
    bool rows_cut;
    bool columns_cut;
};

// The most pixels blur_image takes, and the smallest limit every plane can
// be cut for: one output pixel and its context on both sides in each axis.
inline constexpr std::int64_t largest_pixel_limit = 2147483647;
inline constexpr std::int64_t smallest_pixel_limit =
    (2 * KERNEL_RADIUS + 1) * (2 * KERNEL_RADIUS + 1);

tile_plan plan_tiles(std::int64_t height, std::int64_t width, std::int64_t pixel_limit);

// Bytes of working memory blur_plane_in_tiles needs; the caller has them
// before it writes anything, so that nothing can fail once it has.
// source_is_destination says whether the output overwrites the input it
// still reads; destination_packed whether the destination's pixels follow
// each other with no gaps.
std::size_t plane_tiles_workspace(const tile_plan& plan, std::int64_t height, std::int64_t width,
                                  bool source_is_destination, bool destination_packed);

// Writes the blur of source into destination, which is source itself (the
// same view) or shares no byte with it. workspace holds
// plane_tiles_workspace bytes.
void blur_plane_in_tiles(strided_plane source, strided_plane destination, std::int64_t height,
                         std::int64_t width, const kernel& weights, int threads,
                         const tile_plan& plan, bool source_is_destination,
                         std::uint8_t* workspace);

} // namespace gaussblur
