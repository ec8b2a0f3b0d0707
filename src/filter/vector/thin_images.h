// The blur of images a few pixels wide or tall, part of the vector body
// (blur_body.h includes it after the chunk routines it calls, in the path's
// namespace, under the same rules).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifndef GAUSSBLUR_PATH
#error "included by vector/blur_body.h"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

// Output rows g * group_rows .. of a chunk of the pass down a short image,
// all chunk columns, from its converted rows and pair sums.
template <int rows>
static void filter_short_group(const float* const* centre,
                               const float* const (*pair)[KERNEL_RADIUS], const kernel& weights,
                               tile& packed, int g)
{
    // Enough independent sums to cover the adder's latency, as many as a
    // group of four rows has registers across twice over, in a whole
    // number of registers per chunk.
    constexpr int sums = 2 * group_vectors * schedule::group_rows;
    constexpr int wanted = sums / rows > chunk / lanes ? chunk / lanes : sums / rows;
    constexpr int vectors = wanted >= 8 ? 8 : (wanted >= 4 ? 4 : (wanted >= 2 ? 2 : 1));
    static_assert(chunk % (lanes * vectors) == 0);
    for (int c = 0; c < chunk; c += lanes * vectors) {
        filter_pair_sums<rows, vectors>(centre, pair, weights, packed, g, c);
    }
}

// The pass down the columns of an image fewer than narrow rows tall (rows
// rows of width bytes, stride apart), stored transposed into dst (width
// rows of rows bytes). Beyond an edge every tap is the edge pixel, so the
// rows have few distinct pairs: each chunk converts its rows once, adds
// each distinct pair once, and filters every row from those sums, with no
// partial group of rows computed in vain.
inline void blur_short_columns(const std::uint8_t* src, index stride, index width, int rows,
                               const kernel& weights, std::uint8_t* dst)
{
    constexpr int most_rows = schedule::narrow - 1;
    // The two rows of a pair differ, so at most this many pairs occur.
    constexpr int most_pairs = most_rows * (most_rows - 1) / 2;
    struct short_rows {
        alignas(64) float rows[most_rows][chunk];
        alignas(64) float pairs[most_pairs][chunk];
    };
    short_rows converted;
    int pair_low[most_pairs];
    int pair_high[most_pairs];
    int pairs = 0;
    const float* centre[most_rows + schedule::group_rows];
    const float* pair_of[most_rows + schedule::group_rows][KERNEL_RADIUS];
    for (int r = 0; r < rows; ++r) {
        centre[r] = converted.rows[r];
        for (int d = 1; d <= KERNEL_RADIUS; ++d) {
            const int low = static_cast<int>(clamp_to_edge(r - d, rows));
            const int high = static_cast<int>(clamp_to_edge(r + d, rows));
            int p = 0;
            while (p < pairs && (pair_low[p] != low || pair_high[p] != high)) {
                ++p;
            }
            if (p == pairs) {
                pair_low[p] = low;
                pair_high[p] = high;
                ++pairs;
            }
            pair_of[r][d - 1] = converted.pairs[p];
        }
    }
    for (index x0 = 0; x0 < width; x0 += chunk) {
        const int count = smaller(chunk, width - x0);
        for (int r = 0; r < rows; ++r) {
            float* row = converted.rows[r];
            convert_row(src + r * stride + x0, row, count);
            for (int i = count; i < chunk; ++i) {
                row[i] = 0.0f;
            }
        }
        for (int p = 0; p < pairs; ++p) {
            for (int i = 0; i < chunk; i += lanes) {
                const vec sum = add(load(converted.rows[pair_low[p]] + i),
                                    load(converted.rows[pair_high[p]] + i));
                // A plain copy of the register: the paths have no float store.
                std::memcpy(converted.pairs[p] + i, &sum, sizeof sum);
            }
        }
        tile packed;
        int g = 0;
        for (; (g + 1) * schedule::group_rows <= rows; ++g) {
            const int r = g * schedule::group_rows;
            filter_short_group<schedule::group_rows>(centre + r, pair_of + r, weights, packed, g);
        }
        static_assert(schedule::group_rows == 4);
        const int r = g * schedule::group_rows;
        switch (rows - r) {
        case 1:
            filter_short_group<1>(centre + r, pair_of + r, weights, packed, g);
            break;
        case 2:
            filter_short_group<2>(centre + r, pair_of + r, weights, packed, g);
            break;
        case 3:
            filter_short_group<3>(centre + r, pair_of + r, weights, packed, g);
            break;
        default:
            break;
        }
        write_tile(packed, rows, count, {dst + x0 * rows, rows, (width - x0) * rows});
    }
}

// count floats (a whole number of registers) from src to dst, which do not
// overlap. A memcpy of this size becomes a string move, which took a
// quarter of a thin line's schedule; the empty statement keeps the compiler
// from making the loop one again.
inline void move_floats(const float* src, int count, float* dst)
{
    for (int i = 0; i < count; i += lanes) {
        vec v = load(src + i);
        keep(v);
        std::memcpy(dst + i, &v, sizeof v);
    }
}

// block_side elements of the signal from element first on, each index
// clamped to it.
inline void line_bytes(const std::uint8_t* line, index length, index first, std::uint8_t* bytes)
{
    for (int i = 0; i < schedule::block_side; ++i) {
        bytes[i] = line[clamp_to_edge(first + i, length)];
    }
}

// The blur of one line of length contiguous bytes into dst, edges
// repeated. Lane v follows the stretch from v * segment: a column pass over
// segment rows whose lanes are far apart in the line, reaching into the
// neighbouring stretches at their ends as the line does. A block of sixteen
// lanes' sixteen window rows is one transpose straight from the line where
// it lies inside, and consecutive chunks share their window's last rows.
inline void blur_line(const std::uint8_t* line, index length, const kernel& weights,
                      std::uint8_t* dst)
{
    constexpr int side = schedule::block_side;
    constexpr int shared = 2 * KERNEL_RADIUS;
    static_assert(schedule::stretches == chunk && shared % side == 0);
    static_assert(schedule::window_rows % side == 0);
    window source;
    const index segment = (length + schedule::stretches - 1) / schedule::stretches;
    for (index i0 = 0; i0 < segment; i0 += chunk) {
        const int rows = smaller(chunk, segment - i0);
        const int needed = window_rows_for(rows);
        // Every chunk but the last is whole, so the one before filled its
        // whole window.
        int from = 0;
        if (i0 > 0) {
            move_floats(source.rows[chunk], shared * chunk, source.rows[0]);
            from = shared;
        }
        for (int k0 = from; k0 < needed; k0 += side) {
            for (int v0 = 0; v0 < schedule::stretches; v0 += side) {
                alignas(16) std::uint8_t rows_by_lane[side][side];
                const index first = v0 * segment + i0 - KERNEL_RADIUS + k0;
                if (first >= 0 && first + (side - 1) * segment + side <= length) {
                    transpose_block(line + first, segment, rows_by_lane[0], side);
                } else {
                    alignas(16) std::uint8_t lanes_by_row[side][side];
                    for (int v = 0; v < side; ++v) {
                        line_bytes(line, length, first + v * segment, lanes_by_row[v]);
                    }
                    transpose_block(lanes_by_row[0], side, rows_by_lane[0], side);
                }
                for (int k = 0; k < side; ++k) {
                    convert_row(rows_by_lane[k], source.rows[k0 + k] + v0, side);
                }
            }
        }
        blur_chunk(source, rows, schedule::stretches, weights, {dst + i0, segment, length - i0});
    }
}

// Lines side by side (src holds length rows of lines bytes, byte c of row j
// being line c at j) made contiguous: line c goes to dst + c * length. With
// the count of lines known the compiler turns the loop into shuffles.
template <int lines>
static void split_lines(const std::uint8_t* src, index length, std::uint8_t* dst)
{
    for (index j = 0; j < length; ++j) {
#pragma GCC unroll 4
        for (int c = 0; c < lines; ++c) {
            dst[c * length + j] = src[j * lines + c];
        }
    }
}

inline void split_lines(const std::uint8_t* src, int lines, index length, std::uint8_t* dst)
{
    static_assert(schedule::few_lines == 4 && schedule::straddling_lines_below == 7);
    switch (lines) {
    case 2:
        split_lines<2>(src, length, dst);
        break;
    case 3:
        split_lines<3>(src, length, dst);
        break;
    case 5:
        split_lines<5>(src, length, dst);
        break;
    default:
        split_lines<6>(src, length, dst);
        break;
    }
}

// Whether lines of an image a few pixels wide or tall are separated and
// blurred one by one rather than side by side.
inline bool lines_apart(int lines)
{
    return lines < schedule::few_lines ||
           (lines > schedule::few_lines && lines < schedule::straddling_lines_below);
}

// The blur of a few lines (fewer than narrow) of length bytes each, side by
// side: src holds length rows of lines bytes, byte c of row j being line c
// at j. Line c's result goes to dst + c * line_stride, contiguous. Each line
// is cut into chunk / lines stretches and lane s * lines + c follows line c
// from s * segment, so every lane works, and a window row is one short
// piece of each stretch.
inline void blur_lines(const std::uint8_t* src, int lines, index length, const kernel& weights,
                       std::uint8_t* dst, index line_stride)
{
    constexpr int shared = 2 * KERNEL_RADIUS;
    const int per_line = chunk / lines;
    const int cols = per_line * lines;
    window source;
    const index segment = (length + per_line - 1) / per_line;
    for (index i0 = 0; i0 < segment; i0 += chunk) {
        const int rows = smaller(chunk, segment - i0);
        const int needed = window_rows_for(rows);
        // Every chunk but the last is whole, so the one before filled its
        // whole window.
        int from = 0;
        if (i0 > 0) {
            move_floats(source.rows[chunk], shared * chunk, source.rows[0]);
            from = shared;
        }
        for (int k = from; k < needed; ++k) {
            float* row = source.rows[k];
            for (int s = 0; s < per_line; ++s) {
                const index j = clamp_to_edge(s * segment + i0 - KERNEL_RADIUS + k, length);
                convert_row(src + j * lines, row + s * lines, lines);
            }
            for (int i = cols; i < chunk; ++i) {
                row[i] = 0.0f;
            }
        }
        blur_chunk(source, rows, cols, weights,
                   {dst + i0, segment, length - i0, lines, line_stride});
    }
}

// What a pass makes of a pixel whose every tap is the pixel itself: the
// pass across a single row or column, the same sums as filter_group's.
inline void blur_single_pixels(const std::uint8_t* src, index count, const kernel& weights,
                               std::uint8_t* dst)
{
    alignas(64) float values[256];
    for (int p = 0; p < 256; ++p) {
        values[p] = static_cast<float>(p);
    }
    alignas(64) std::uint8_t table[256];
    const vec centre_weight = broadcast(weights.weight[0]);
    for (int p0 = 0; p0 < 256; p0 += lanes) {
        const vec pixel = load(values + p0);
        const vec pair = add(pixel, pixel);
        vec sum = mul(pixel, centre_weight);
        for (int d = 1; d <= KERNEL_RADIUS; ++d) {
            sum = add(sum, mul(broadcast(weights.weight[d]), pair));
        }
        store_pixels(sum, table + p0);
    }
    for (index i = 0; i < count; ++i) {
        dst[i] = table[src[i]];
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
