// Blurring one plane of a numpy array: any strides in, any strides out, and
// planes larger than one library call takes, in bands that give the whole
// plane's bytes. Nothing here knows about Python.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gaussblur/filter.h"

namespace gaussblur {

// A plane in someone else's memory: pixel (y, x) is at
// data + y * row_stride + x * column_stride, strides in bytes, either sign.
struct plane_view {
    std::uint8_t* data;
    std::ptrdiff_t row_stride;
    std::ptrdiff_t column_stride;
};

// How a plane is cut so that each library call stays within pixel_limit
// pixels: tiles of rows_in x columns_in input pixels, each giving the bytes
// of its inner rows_out x columns_out (the rest is the KERNEL_RADIUS of
// context a cut needs on each side). One tile when the plane fits.
struct band_plan {
    std::int64_t rows_in;
    std::int64_t columns_in;
    std::int64_t rows_out;
    std::int64_t columns_out;
    bool rows_cut;
    bool columns_cut;
};

// The smallest limit every plane can be cut for: a tile needs one output
// pixel and its context on both sides in each axis.
inline constexpr std::int64_t smallest_pixel_limit =
    (2 * KERNEL_RADIUS + 1) * (2 * KERNEL_RADIUS + 1);

band_plan plan_bands(std::int64_t height, std::int64_t width, std::int64_t pixel_limit);

// Bytes of working memory blur_plane needs for a plane of this plan; the
// caller allocates them before it writes anything, so that nothing can fail
// once the first output byte is written. source_is_destination says whether
// the output overwrites the input it still has to read; destination_packed
// whether the destination's rows follow each other with no gaps.
std::size_t blur_plane_workspace(const band_plan& plan, std::int64_t height, std::int64_t width,
                                 bool source_is_destination, bool destination_packed);

// Copies a height x width plane; source and destination may be the same
// view, not otherwise overlap.
void copy_plane(plane_view source, plane_view destination, std::int64_t height, std::int64_t width);

// Writes the blur of source into destination, which may be source itself
// (the same view) but must not otherwise overlap it. workspace holds
// blur_plane_workspace bytes.
void blur_plane(plane_view source, plane_view destination, std::int64_t height, std::int64_t width,
                const kernel& weights, int threads, const band_plan& plan,
                bool source_is_destination, std::uint8_t* workspace);

} // namespace gaussblur
