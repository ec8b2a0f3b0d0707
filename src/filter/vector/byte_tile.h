// The tile of a path that stores its sums through store_pixels: a chunk's
// outputs as bytes, one row per output row, written out transposed in
// blocks through transpose_block. Included at the end of such a path's
// operations, in its namespace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vector/schedule_constants.h"

#ifndef GAUSSBLUR_PATH
#error "a path unit defines GAUSSBLUR_PATH before including its operations"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

static_assert(transpose_pixels == schedule::block_side);

struct tile {
    alignas(64) std::uint8_t rows[schedule::chunk][schedule::chunk];
};

template <int vectors>
static void store_group(vec (&sum)[schedule::group_rows][vectors], tile& t, int g, int c)
{
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 8
        for (int i = 0; i < schedule::group_rows; ++i) {
            store_pixels(sum[i][v], t.rows[g * schedule::group_rows + i] + c + lanes * v);
        }
    }
}

// Column c's rows bytes go where out says. Whole blocks of consecutive
// columns go through transpose_block; the ragged edges, and columns of
// several lines, through a block transposed on the stack, from which a
// column's sixteen rows leave as one copy where all are its own, and byte
// by byte only where not (byte by byte throughout, the columns of several
// lines took a third of an image 4 pixels wide on AVX2).
inline void write_tile(const tile& t, int rows, int cols, const schedule::columns_out& out)
{
    constexpr int side = transpose_pixels;
    const std::ptrdiff_t stride = out.stride;
    for (int c0 = 0; c0 < cols; c0 += side) {
        for (int r0 = 0; r0 < rows; r0 += side) {
            const bool whole = out.lines == 1 && c0 + side <= cols && r0 + side <= rows &&
                               out.extent - (c0 + side - 1) * stride >= r0 + side;
            if (whole) {
                transpose_block(t.rows[r0] + c0, schedule::chunk, out.base + c0 * stride + r0,
                                stride);
                continue;
            }
            alignas(16) std::uint8_t by_column[side][side];
            transpose_block(t.rows[r0] + c0, schedule::chunk, by_column[0], side);
            for (int c = c0; c < cols && c < c0 + side; ++c) {
                const std::ptrdiff_t stretch = (c / out.lines) * stride;
                const std::ptrdiff_t room = out.extent - stretch;
                std::uint8_t* column = out.base + (c % out.lines) * out.line_stride + stretch;
                const std::uint8_t* bytes = by_column[c - c0];
                if (r0 + side <= rows && r0 + side <= room) {
                    std::memcpy(column + r0, bytes, side);
                    continue;
                }
                for (int r = r0; r < rows && r < r0 + side && r < room; ++r) {
                    column[r] = bytes[r - r0];
                }
            }
        }
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
