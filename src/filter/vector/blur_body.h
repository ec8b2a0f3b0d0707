// The vector blur, compiled once per instruction set. A path's unit defines
// GAUSSBLUR_PATH, the name of its namespace, includes its operations and then
// this header, which defines GAUSSBLUR_PATH::blur_image and everything it
// calls in that namespace: every path's functions have names of their own,
// so no inline copy built for one instruction set can stand in for another's.
//
// The operations a path provides, in namespace gaussblur::GAUSSBLUR_PATH:
//   vec, lanes                  its register type and pixels per register;
//   load(p), broadcast(w)       aligned load of lanes floats, splat;
//   add(a, b), mul(a, b)        single-precision operations, never fused;
//   store_pixels(v, out)        to_pixel on every lane, lanes bytes out;
//   convert_row(src, dst, n)    n bytes to n floats;
//   transpose_pixels,           the side of the square byte block that
//   transpose_block(src, ss, dst, ds)   moves row k of src to column k of dst.
//
// What a pixel is stays in filter_rows (filter_rows.h); this is the
// schedule: which pixels are computed when, where they are kept, and how
// borders are replicated. Both passes run as one column pass that stores its
// result transposed: image -> scratch (transposed) -> image. Going down
// columns, every tap is an aligned load from a row kept as floats, and two
// output rows share their loads; the second pass down the columns of the
// transposed image is the horizontal pass of the original.
//
// Nothing here may use a library template or inline function: a shared
// inline copy could be built for the wrong CPU. Out-of-line functions of the
// library (clamp_index) are compiled for every CPU and may be called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blur_passes.h"
#include "blur_paths.h"
#include "gaussblur/filter.h"
#include "vector/filter_rows.h"
#include "vector/schedule_constants.h"

namespace gaussblur::GAUSSBLUR_PATH {

static_assert(schedule::strip_pixels % block_pixels == 0 &&
              schedule::strip_pixels % transpose_pixels == 0);

inline int smaller(int a, int b)
{
    return a < b ? a : b;
}

// Writes rows x columns of tile (row stride strip_pixels) transposed to dst,
// whose rows are dst_stride apart: tile[k][i] goes to dst[i * dst_stride + k].
// Whole blocks go through transpose_block, the ragged edges byte by byte.
inline void store_transposed(const std::uint8_t* tile, int rows, int columns, std::uint8_t* dst,
                             std::ptrdiff_t dst_stride)
{
    constexpr int stride = schedule::strip_pixels;
    const int whole_rows = rows - rows % transpose_pixels;
    const int whole_columns = columns - columns % transpose_pixels;
    for (int k = 0; k < whole_rows; k += transpose_pixels) {
        for (int i = 0; i < whole_columns; i += transpose_pixels) {
            transpose_block(tile + k * stride + i, stride, dst + i * dst_stride + k, dst_stride);
        }
    }
    for (int i = whole_columns; i < columns; ++i) {
        for (int k = 0; k < rows; ++k) {
            dst[i * dst_stride + k] = tile[k * stride + i];
        }
    }
    if (whole_rows < rows) {
        for (int i = 0; i < whole_columns; ++i) {
            for (int k = whole_rows; k < rows; ++k) {
                dst[i * dst_stride + k] = tile[k * stride + i];
            }
        }
    }
}

// Blurs src (width x height) down its columns and stores the result
// transposed into dst (height x width).
//
// The ring holds the strip's rows as floats in the order of the padded
// column: slot (v + 16) % ring_rows holds row v for v from -16 to
// height + 16, the rows beyond the image being copies of its edge rows. The
// first window_rows slots are mirrored after the last, so the 34 rows that
// an output pair reads are always contiguous.
inline void column_pass_transposed(const std::uint8_t* src, std::uint8_t* dst, int width,
                                   int height, const kernel& weights)
{
    using namespace schedule;
    alignas(64) float ring[ring_rows + window_rows][strip_pixels] = {};
    alignas(64) std::uint8_t tile[tile_rows][strip_pixels] = {};
    const auto source_row = [&](int r, int start) {
        return src + static_cast<std::ptrdiff_t>(clamp_index(r, height)) * width + start;
    };
    const auto enter = [&](int v, int start, int count) {
        const int slot = (v + KERNEL_RADIUS) % ring_rows;
        convert_row(source_row(v, start), ring[slot], count);
        if (slot < window_rows) {
            std::memcpy(ring[slot + ring_rows], ring[slot], sizeof ring[slot]);
        }
    };
    for (int start = 0; start < width; start += strip_pixels) {
        const int count = smaller(strip_pixels, width - start);
        for (int v = -KERNEL_RADIUS; v <= KERNEL_RADIUS; ++v) {
            enter(v, start, count);
        }
        int tile_start = 0;
        for (int y = 0; y < height; y += 2) {
            // Rows up to y + 17 are needed for output rows y and y + 1.
            enter(y + KERNEL_RADIUS + 1, start, count);
            enter(y + KERNEL_RADIUS + 2, start, count);
            const int ahead = y + KERNEL_RADIUS + 2 + prefetch_rows;
            if (ahead + 1 < height) {
                const std::uint8_t* next = source_row(ahead, start);
                for (int offset = 0; offset < count; offset += 64) {
                    __builtin_prefetch(next + offset);
                    __builtin_prefetch(next + width + offset);
                }
            }
            const float* window = ring[y % ring_rows];
            // With an odd height the last pair's second row is computed from
            // edge rows and never stored.
            std::uint8_t* first = tile[y - tile_start];
            for (int x = 0; x < count; x += block_pixels) {
                filter_rows(window + x, strip_pixels, weights, first + x, first + strip_pixels + x);
            }
            const int done = smaller(y + 2, height) - tile_start;
            if (done == tile_rows || y + 2 >= height) {
                store_transposed(tile[0], done, count,
                                 dst + static_cast<std::ptrdiff_t>(start) * height + tile_start,
                                 height);
                tile_start = y + 2;
            }
        }
    }
}

void blur_image(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                const kernel& weights)
{
    column_pass_transposed(image, scratch, width, height, weights);
    // The transposed image is height wide and width tall.
    // NOLINTNEXTLINE(readability-suspicious-call-argument)
    column_pass_transposed(scratch, image, height, width, weights);
}

} // namespace gaussblur::GAUSSBLUR_PATH
