// The plain blur passes: the definition of every output byte. Faster paths
// are checked against these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gaussblur/filter.h"
#include "interleaved_image.h"

namespace gaussblur {

// Edge pixels repeat outward: 0 below the range, n - 1 above it. The index is
// wide so that a row or column number plus the radius cannot overflow. The
// rule itself is edge_clamp.h's, which the vector schedule uses as well.
int clamp_index(std::int64_t i, int n);

// The stored byte for a sum: truncation toward zero, where NaN and anything
// outside the 32-bit range become the most negative integer (as x86's
// conversion gives), then clamping to 0..255.
std::uint8_t to_pixel(float acc);

// Each output pixel is the centre product followed by the sixteen mirrored
// pair sums in increasing distance, every product and sum rounded to single
// precision. src and dst are distinct buffers of width * height bytes.
void blur_vertical(const std::uint8_t* src, std::uint8_t* dst, int width, int height,
                   const kernel& weights);
// Rows y0 .. y1 - 1 of blur_vertical's result, reading the whole image.
void blur_vertical_rows(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int y0,
                        int y1, const kernel& weights);
void blur_horizontal(const std::uint8_t* src, std::uint8_t* dst, int width, int height,
                     const kernel& weights);

// Both plain passes in their fixed order: image -> scratch -> image.
void blur_image_scalar(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                       const kernel& weights);

// The same passes over an interleaved image: down the columns of its rows
// of width * channels bytes into workspace, then along each channel of the
// rows into the destination. Each channel's bytes are blur_image_scalar's
// on that plane alone, whatever the image's size.
void blur_interleaved_scalar(const interleaved_image& image, const kernel& weights,
                             std::uint8_t* workspace);
// The workspace it needs: the first pass of the whole image.
std::size_t interleaved_workspace_scalar(std::ptrdiff_t width, std::ptrdiff_t height, int channels);
// The outputs x_begin .. x_end - 1 of the band of schedule::chunk rows from
// y0 of an image whose destination is not its source, as
// blur_interleaved_scalar gives them, with the workspace of an image of
// the band's height: a piece of a threaded blur, on its own.
void blur_interleaved_piece_scalar(const interleaved_image& image, const kernel& weights,
                                   std::uint8_t* workspace, std::ptrdiff_t y0,
                                   std::ptrdiff_t x_begin, std::ptrdiff_t x_end);

} // namespace gaussblur
