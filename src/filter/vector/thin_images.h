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

// Up to four output rows (rows of them; the group's others are zero) of
// vectors x lanes columns from their pair sums, added beforehand: in an
// image a few pixels tall most pairs are the same two edge pixels, so each
// pair that occurs is added once for every row and distance that has it.
// centre[i] is row i's pixels and pair[i][d - 1] its pair sum at distance
// d, each at column c. The sums, one per row and register, are independent
// chains held in step as in filter_group (filter_rows.h).
template <int rows, int vectors>
static void filter_pair_sums(const float* const* centre, const float* const (*pair)[KERNEL_RADIUS],
                             const kernel& weights, tile& out, int g, int c)
{
    static_assert(rows >= 1 && rows <= group_rows);
    // Hidden from the optimiser as in filter_group_from: hoisted out of the
    // caller's loop, the seventeen weights took the registers of the sums,
    // which then went through the stack at every distance.
    const float* weight_of = weights.weight;
    asm("" : "+r"(weight_of));
    vec sum[group_rows][vectors];
    const vec centre_weight = broadcast(weight_of[0]);
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 8
        for (int i = 0; i < group_rows; ++i) {
            sum[i][v] =
                i < rows ? mul(load(centre[i] + c + lanes * v), centre_weight) : broadcast(0.0f);
        }
    }
#pragma GCC unroll 16
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        const vec weight = broadcast(weight_of[d]);
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 8
            for (int i = 0; i < rows; ++i) {
                sum[i][v] = add(sum[i][v], mul(weight, load(pair[i][d - 1] + c + lanes * v)));
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 8
            for (int i = 0; i < rows; ++i) {
                keep(sum[i][v]);
            }
        }
    }
    store_group(sum, out, g, c);
}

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

// The two rows of an image 2 pixels tall, vectors x lanes columns from c:
// their pair at every distance is the sum of the two pixels, so each
// product is made once for both rows. Where the path has them, the
// multipliers add every second distance's product to the second row, and
// then carry as many operations as the adders (filter_rows.h).
template <int vectors>
static void filter_two_rows(const float* const* centre, const float* pair, const kernel& weights,
                            tile& out, int c)
{
    const float* weight_of = weights.weight;
    asm("" : "+r"(weight_of));
    vec sum[group_rows][vectors];
    const vec centre_weight = broadcast(weight_of[0]);
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 8
        for (int i = 0; i < group_rows; ++i) {
            sum[i][v] =
                i < 2 ? mul(load(centre[i] + c + lanes * v), centre_weight) : broadcast(0.0f);
        }
    }
#pragma GCC unroll 16
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        const vec weight = broadcast(weight_of[d]);
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) {
            const vec product = mul(weight, load(pair + c + lanes * v));
            sum[0][v] = add(sum[0][v], product);
            sum[1][v] = sums_on_multipliers && d % 2 == 0 ? add_on_multiplier(sum[1][v], product)
                                                          : add(sum[1][v], product);
        }
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) {
            keep(sum[0][v]);
            keep(sum[1][v]);
        }
    }
    store_group(sum, out, 0, c);
}

// A tile that holds its bytes row by row (vector/byte_tile.h).
template <typename Tile>
concept bytes_row_by_row = requires(const Tile& t)
{
    t.rows[0][0];
};

// blur_short_columns' cols columns of rows bytes end to end from dst,
// which has room bytes. Fewer rows than a block's side leave a column as
// one store, the next column overwriting the excess: from a tile of bytes,
// each block of sixteen columns is transposed into a buffer first; copied
// byte by byte, they took the greater part of the time of an image 2 pixels
// wide. Word tiles do as much in their own write_tile, which takes the
// columns of more rows too.
template <typename Tile>
static void write_short_columns(const Tile& t, int rows, int cols, std::uint8_t* dst, index room)
{
    if constexpr (bytes_row_by_row<Tile>) {
        if (rows >= schedule::block_side) {
            write_tile(t, rows, cols, {dst, rows, room});
            return;
        }
        constexpr int side = schedule::block_side;
        static_assert(transpose_pixels == side);
        for (int c0 = 0; c0 < cols; c0 += side) {
            alignas(16) std::uint8_t by_column[side][side];
            transpose_block(t.rows[0] + c0, schedule::chunk, by_column[0], side);
            const int last = smaller(side, cols - c0);
            for (int c = 0; c < last; ++c) {
                const index at = (c0 + c) * index{rows};
                if (at + side <= room) {
                    std::memcpy(dst + at, by_column[c], side);
                    continue;
                }
                for (int r = 0; r < rows && at + r < room; ++r) {
                    dst[at + r] = by_column[c][r];
                }
            }
        }
    } else {
        write_tile(t, rows, cols, {dst, rows, room});
    }
}

// The most distinct pairs that the rows of an image fewer than paired_below
// rows tall have at distances 1 to KERNEL_RADIUS, each tap beyond an edge the
// edge row, as blur_short_columns finds them (63, for 15 rows). Evaluated
// by the compiler alone, so no copy of it is built for any CPU.
consteval int most_distinct_pairs()
{
    int most = 0;
    for (int rows = 1; rows < schedule::paired_below; ++rows) {
        int low[schedule::paired_below * KERNEL_RADIUS] = {};
        int high[schedule::paired_below * KERNEL_RADIUS] = {};
        int pairs = 0;
        for (int r = 0; r < rows; ++r) {
            for (int d = 1; d <= KERNEL_RADIUS; ++d) {
                const int l = r - d < 0 ? 0 : r - d;
                const int h = r + d >= rows ? rows - 1 : r + d;
                int p = 0;
                while (p < pairs && (low[p] != l || high[p] != h)) {
                    ++p;
                }
                if (p == pairs) {
                    low[p] = l;
                    high[p] = h;
                    ++pairs;
                }
            }
        }
        most = pairs > most ? pairs : most;
    }
    return most;
}

// The pass down the columns of an image fewer than paired_below rows tall (rows
// rows of width bytes, stride apart), stored transposed into dst (width
// rows of rows bytes). Beyond an edge every tap is the edge pixel, so the
// rows have few distinct pairs: each chunk converts its rows once, adds
// each distinct pair once, and filters every row from those sums, with no
// partial group of rows computed in vain.
inline void blur_short_columns(const std::uint8_t* src, index stride, index width, int rows,
                               const kernel& weights, std::uint8_t* dst)
{
    constexpr int most_rows = schedule::paired_below - 1;
    // Sized for the pairs that occur, rather than every two rows: a third of
    // the stack less.
    constexpr int most_pairs = most_distinct_pairs();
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
    // Cleared once: the rows beyond the image's are transposed with the
    // others, never stored.
    tile packed{};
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
        if (rows == 2) {
            // As many sums as filter_short_group<2> keeps.
            constexpr int vectors = 4;
            static_assert(chunk % (lanes * vectors) == 0);
            for (int c = 0; c < chunk; c += lanes * vectors) {
                filter_two_rows<vectors>(centre, converted.pairs[0], weights, packed, c);
            }
            write_short_columns(packed, rows, count, dst + x0 * rows, (width - x0) * rows);
            continue;
        }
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
        write_short_columns(packed, rows, count, dst + x0 * rows, (width - x0) * rows);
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
            move_floats(source.rows[chunk], source.rows[0], shared * chunk);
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
    if (lines == schedule::separate_lines) {
        split_lines<schedule::separate_lines>(src, length, dst);
        return;
    }
    for (index j = 0; j < length; ++j) {
        for (int c = 0; c < lines; ++c) {
            dst[c * length + j] = src[j * lines + c];
        }
    }
}

// Whether lines of an image a few pixels wide or tall are separated and
// blurred one by one rather than side by side.
inline bool lines_apart(int lines)
{
    return lines == schedule::separate_lines;
}

// Whether the long pass of an image side pixels wide or tall (narrow or
// more) runs down its lines side by side rather than in bands. A band's
// chunk computes whole groups of registers across, so where side is a
// whole number of them none is computed in vain, and bands measured as
// fast or faster: on an AMD EPYC of family 26, lines took 1.06 times the
// bands' time at 24 and 32 pixels on AVX2, and 1.03 to 1.09 at 16 to 32 on
// SSE2, against 0.78 to 0.83 at 16 to 24 on AVX-512.
inline bool lines_side_by_side(index side)
{
    return side < schedule::lined_up && side % (lanes * group_vectors) != 0;
}

// Window rows from..needed - 1 of blur_lines' chunk from i0 of each
// stretch. A stretch's rows are consecutive pieces of src, so up to a
// window of them are converted as one run and the pieces then moved to
// their rows: converted piece by piece, lines floats at a time, they took
// the paths whose conversions go eight or sixteen bytes at a time through
// their scalar ends, a third of the time of an image 4 pixels wide on AVX2.
// Inlined into each caller, so that a count of lines known there is known
// here.
[[gnu::always_inline]] inline void fill_line_window(const std::uint8_t* src, int lines,
                                                    index length, index segment, index i0, int from,
                                                    int needed, window& source)
{
    const int per_line = chunk / lines;
    const int cols = per_line * lines;
    // Whole windows where they fit in 2 KiB of stack: runs of sixteen rows
    // took an image 2 pixels wide 1.07 times as long on AVX2.
    constexpr int run_floats = 512;
    const int run_rows =
        run_floats / lines < schedule::window_rows ? run_floats / lines : schedule::window_rows;
    alignas(64) float run[run_floats];
    for (int s = 0; s < per_line; ++s) {
        for (int k0 = from; k0 < needed; k0 += run_rows) {
            const int count = smaller(run_rows, needed - k0);
            const index first = s * segment + i0 - KERNEL_RADIUS + k0;
            if (first >= 0 && first + count <= length) {
                convert_row(src + first * lines, run, count * lines);
            } else {
                for (int k = 0; k < count; ++k) {
                    convert_row(src + clamp_to_edge(first + k, length) * lines, run + k * lines,
                                lines);
                }
            }
            if (lines < schedule::narrow) {
                for (int k = 0; k < count; ++k) {
                    std::memcpy(source.rows[k0 + k] + s * lines, run + k * lines,
                                sizeof(float) * static_cast<std::size_t>(lines));
                }
                continue;
            }
            // From narrow floats on, a piece moves as two copies of narrow
            // floats, the second ending on the piece's end and overlapping
            // the first: a copy of a length the compiler does not know was a
            // library call per piece, 7 % of an image 17 pixels wide on
            // AVX-512.
            constexpr int step = schedule::narrow;
            static_assert(schedule::lined_up - 1 <= 2 * step);
            for (int k = 0; k < count; ++k) {
                float* to = source.rows[k0 + k] + s * lines;
                const float* piece = run + k * lines;
                std::memcpy(to, piece, sizeof(float) * step);
                std::memcpy(to + lines - step, piece + lines - step, sizeof(float) * step);
            }
        }
    }
    for (int k = from; k < needed; ++k) {
        for (int i = cols; i < chunk; ++i) {
            source.rows[k][i] = 0.0f;
        }
    }
}

// The same, each count of lines below narrow its own copy, where pieces of
// a few floats are moved by the compiler's own instructions for their
// size; from narrow on, a piece is at least a register's floats, and one
// copy serves every count.
template <int lines = 2>
static void fill_window_of_lines(const std::uint8_t* src, int count, index length, index segment,
                                 index i0, int from, int needed, window& source)
{
    if constexpr (lines < schedule::narrow) {
        if (count == lines) {
            fill_line_window(src, lines, length, segment, i0, from, needed, source);
            return;
        }
        fill_window_of_lines<lines + 1>(src, count, length, segment, i0, from, needed, source);
    } else {
        fill_line_window(src, count, length, segment, i0, from, needed, source);
    }
}

// The blur of a few lines (fewer than lined_up, and not lines_apart) of
// length bytes each, side by side: src holds length rows of lines bytes,
// byte c of row j being line c at j. Line c's result goes to dst + c *
// line_stride, contiguous. Each line is cut into chunk / lines stretches
// and lane s * lines + c follows line c from s * segment, so every lane
// works, and a window row is one short piece of each stretch.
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
            move_floats(source.rows[chunk], source.rows[0], shared * chunk);
            from = shared;
        }
        fill_window_of_lines(src, lines, length, segment, i0, from, needed, source);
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
