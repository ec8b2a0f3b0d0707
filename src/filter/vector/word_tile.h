// The tile of a path that packs a group's four rows into one 32-bit word per
// column: a chunk's outputs as words, group by group, written out through a
// transpose of lanes x lanes words, so that each column leaves as a whole
// register of its consecutive rows. Included at the end of such a path's
// operations, in its namespace. Beside the path's vec and lanes it needs:
//   words                       an integer register of lanes 32-bit words;
//   pack_columns(r0, r1, r2, r3)    to_pixel of four rows of sums, word c
//                               holding byte i of row i's column c;
//   load_words(p), store_words(p, w), zero_words()   aligned, of lanes words;
//   transpose_words(v)          v[g] word c becomes v[c] word g, for lanes
//                               registers.
//
// Against a tile of bytes, one row per register: a group's four rows leave
// in one store instead of four, and a column's bytes are moved in words, a
// quarter of the shuffles of a byte transpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vector/schedule_constants.h"

#ifndef GAUSSBLUR_PATH
#error "a path unit defines GAUSSBLUR_PATH before including its operations"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

static_assert(schedule::group_rows == 4 && schedule::groups % lanes == 0);

// Column c's bytes of the four rows of group g, as one 32-bit word.
struct tile {
    alignas(64) std::uint32_t words[schedule::groups][schedule::chunk];
};

template <int vectors>
static void store_group(vec (&sum)[schedule::group_rows][vectors], tile& t, int g, int c)
{
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) {
        store_words(t.words[g] + c + lanes * v,
                    pack_columns(sum[0][v], sum[1][v], sum[2][v], sum[3][v]));
    }
}

// Columns of rows bytes (fewer than four groups' words), groups words each,
// packed end to end (the pass across an image a few pixels wide or tall):
// each column's words leave as one copy, the next column overwriting the
// excess, which stays inside out's extent. A copy of each column's own
// length took the greater part of the time of an image 2 pixels wide.
template <int groups>
static void write_packed_columns(const tile& t, int rows, int cols,
                                 const schedule::columns_out& out)
{
    constexpr std::ptrdiff_t bytes = 4 * groups;
    for (int c = 0; c < cols; ++c) {
        std::uint32_t column[groups];
#pragma GCC unroll 4
        for (int g = 0; g < groups; ++g) {
            column[g] = t.words[g][c];
        }
        const std::ptrdiff_t at = c * std::ptrdiff_t{rows};
        const std::ptrdiff_t room = out.extent - at;
        if (room >= bytes) {
            std::memcpy(out.base + at, column, bytes);
        } else if (room > 0) {
            std::memcpy(out.base + at, column, static_cast<std::size_t>(room < rows ? room : rows));
        }
    }
}

// Column c's rows bytes go where out says. A block of lanes columns by
// 4 x lanes rows is transposed in registers; where the whole block fits its
// columns, each column's part is one store, and elsewhere (ragged edges,
// columns of several lines, the end of the destination) it goes through a
// small buffer, byte by byte as far as the room allows.
inline void write_tile(const tile& t, int rows, int cols, const schedule::columns_out& out)
{
    constexpr int span = schedule::group_rows * lanes;
    const int used_groups = (rows + schedule::group_rows - 1) / schedule::group_rows;
    const std::ptrdiff_t stride = out.stride;
    if (out.lines == 1 && stride == rows && rows < 4 * schedule::group_rows) {
        switch (used_groups) {
        case 1:
            write_packed_columns<1>(t, rows, cols, out);
            return;
        case 2:
            write_packed_columns<2>(t, rows, cols, out);
            return;
        case 3:
            write_packed_columns<3>(t, rows, cols, out);
            return;
        default:
            write_packed_columns<4>(t, rows, cols, out);
            return;
        }
    }
    for (int c0 = 0; c0 < cols; c0 += lanes) {
        for (int g0 = 0; g0 < used_groups; g0 += lanes) {
            words v[lanes];
#pragma GCC unroll 16
            for (int k = 0; k < lanes; ++k) {
                // Groups past the rows were never written.
                v[k] = g0 + k < used_groups ? load_words(t.words[g0 + k] + c0) : zero_words();
            }
            transpose_words(v);
            const int r0 = g0 * schedule::group_rows;
            const bool whole = out.lines == 1 && c0 + lanes <= cols && r0 + span <= rows &&
                               out.extent - (c0 + lanes - 1) * stride >= r0 + span;
            if (whole) {
                std::uint8_t* const at = out.base + c0 * stride + r0;
#pragma GCC unroll 16
                for (int k = 0; k < lanes; ++k) {
                    std::memcpy(at + k * stride, &v[k], sizeof v[k]);
                }
                continue;
            }
            for (int k = 0; k < lanes && c0 + k < cols; ++k) {
                const int c = c0 + k;
                const std::ptrdiff_t stretch = (c / out.lines) * stride;
                const std::ptrdiff_t room = out.extent - stretch;
                const std::ptrdiff_t end = rows < room ? rows : room;
                if (end <= r0) {
                    continue;
                }
                const std::ptrdiff_t count = end - r0 < span ? end - r0 : span;
                std::uint8_t* column = out.base + (c % out.lines) * out.line_stride + stretch;
                std::memcpy(column + r0, &v[k], static_cast<std::size_t>(count));
            }
        }
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
