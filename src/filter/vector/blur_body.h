// The vector blur, compiled once per instruction set. A path's unit defines
// GAUSSBLUR_PATH, the name of its namespace, includes its operations and then
// this header, which defines GAUSSBLUR_PATH::blur_image, the slab entry of
// the threaded blur (blur_slab), the entry for interleaved channels
// (blur_interleaved, in vector/interleaved_bands.h) and everything they call
// in that namespace: every path's functions have names of their own,
// so no inline copy built for one instruction set can stand in for another's.
//
// The operations a path provides, in namespace gaussblur::GAUSSBLUR_PATH:
//   vec, lanes                  its register type and pixels per register;
//   group_vectors               registers across in a group of four rows;
//   load(p), broadcast(w)       aligned load of lanes floats, splat;
//   add(a, b), mul(a, b)        single-precision operations, never fused;
//   sums_on_multipliers,        whether half the running sums go through
//   add_on_multiplier(s, p)     the multipliers, and s + p there, bit for
//                               bit (vector/sums_on_adders.h where not);
//   keep(v)                     an empty statement that claims to change v;
//   store_pixels(v, out)        to_pixel on every lane, lanes bytes out;
//   convert_row(src, dst, n)    n bytes to n floats;
//   transpose_pixels,           the side of the square byte block that
//   transpose_block(src, ss, dst, ds)   moves row k of src to column k of dst;
//   tile, store_group(sum, t, g, c), write_tile(t, rows, cols, out)
//                               where a chunk's bytes are gathered and how
//                               they leave transposed (vector/byte_tile.h,
//                               or the path's own).
//
// What a pixel is stays in filter_group (filter_rows.h); this is the
// schedule: which pixels are computed when, where they are kept, and how
// borders are replicated. A pair of floats converted from bytes adds exactly
// to the float of their integer sum, so source rows are converted once.
//
// Both passes are one routine, a column pass over a chunk of at most 64 x 64
// outputs that stores its result transposed. The image is cut into bands of
// 64 rows; the first pass blurs a band down its columns into the band's own
// rows of scratch, transposed (width rows of band-height bytes), and the
// second pass runs the same routine down that buffer, which is the
// horizontal pass, storing back into the band's rows of the image. A
// one-pixel-wide or one-pixel-tall image is a single signal: its lanes are
// cut from far-apart stretches of it, and its other pass reads only one
// pixel per output, so it is a table of 256 bytes. Every index is
// pointer-wide: the largest image has 2^31 - 1 pixels.
//
// Nothing here may use a library template or inline function: a shared
// inline copy could be built for the wrong CPU. Out-of-line functions of the
// library are compiled for every CPU and may be called; the border rule,
// needed once per window row of a few pixels, is edge_clamp.h's, which every
// unit inlines as its own copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blur_passes.h"
#include "blur_paths.h"
#include "edge_clamp.h"
#include "gaussblur/filter.h"
#include "interleaved_image.h"
#include "slab_step.h"
#include "vector/filter_rows.h"
#include "vector/schedule_constants.h"

namespace gaussblur::GAUSSBLUR_PATH {

using index = std::ptrdiff_t;
using schedule::chunk;

// Source rows as floats, chunk floats apart; row k is source row r0 - 16 + k
// for a chunk whose first output row is r0.
struct window {
    alignas(64) float rows[schedule::window_rows][chunk];
};

inline int smaller(index a, index b)
{
    return static_cast<int>(a < b ? a : b);
}

// Rows that a chunk of rows outputs reads: whole groups and the radius on
// either side.
inline int window_rows_for(int rows)
{
    constexpr int group = schedule::group_rows;
    return (rows + group - 1) / group * group + 2 * KERNEL_RADIUS;
}

// Blurs rows outputs (at most chunk) of cols columns (at most chunk) from
// the window, and stores each column's rows bytes where out says, as far as
// its room: the rest of a column would lie outside the destination.
// Meanwhile it asks for the bytes of ahead_rows rows from ahead (stride
// apart, a chunk's columns each), a few per group of rows. The requests sit
// in this body: made from a function of their own, GCC 12 dropped them as
// having no effect.
inline void blur_chunk(const window& source, int rows, int cols, const kernel& weights,
                       const schedule::columns_out& out, const std::uint8_t* ahead = nullptr,
                       index stride = 0, int ahead_rows = 0)
{
    tile packed;
    const int used_groups = (rows + schedule::group_rows - 1) / schedule::group_rows;
    const int per_group = (ahead_rows + used_groups - 1) / used_groups;
    for (int g = 0; g < used_groups; ++g) {
        for (int r = g * per_group; r < (g + 1) * per_group && r < ahead_rows; ++r) {
            __builtin_prefetch(ahead + r * stride);
            __builtin_prefetch(ahead + r * stride + chunk - 1);
        }
        const float* at = source.rows[g * schedule::group_rows];
        int c = 0;
        for (; c + lanes * (group_vectors - 1) < cols; c += lanes * group_vectors) {
            filter_group<group_vectors>(at + c, weights, packed, g, c);
        }
        if (c < cols) {
            filter_group<1>(at + c, weights, packed, g, c);
        }
    }
    write_tile(packed, rows, cols, out);
}

// Window rows from..needed - 1 of a chunk whose first output row is r0: rows
// of src (n rows of count bytes, stride apart, the first of them row
// origin), edge rows repeated. A
// repeated edge row is copied from the one before rather than converted
// again: an image a few rows tall has little else in its window.
inline void fill_window(const std::uint8_t* src, index stride, index n, int count, index r0,
                        int from, int needed, window& source, index origin = 0)
{
    index previous = from == 0 ? -1 : clamp_to_edge(r0 - KERNEL_RADIUS + from - 1, n);
    for (int k = from; k < needed; ++k) {
        const index r = clamp_to_edge(r0 - KERNEL_RADIUS + k, n);
        float* row = source.rows[k];
        if (r == previous) {
            std::memcpy(row, source.rows[k - 1], sizeof source.rows[k]);
            continue;
        }
        previous = r;
        convert_row(src + (r - origin) * stride, row, count);
        for (int i = count; i < chunk; ++i) {
            row[i] = 0.0f;
        }
    }
}

// The vertical pass of columns x_begin .. x_end - 1 of the band of rows rows
// from y0, into band (a row of rows bytes per column, the first for column
// x_begin). With fetch_ahead it asks for the rows that the next band's
// window adds to this one's as it goes.
inline void vertical_columns(const std::uint8_t* image, index width, index height, index y0,
                             int rows, const kernel& weights, index x_begin, index x_end,
                             std::uint8_t* band, bool fetch_ahead)
{
    window source;
    const index first_new = y0 + chunk + KERNEL_RADIUS;
    const int new_rows = fetch_ahead && first_new < height ? smaller(chunk, height - first_new) : 0;
    for (index x0 = x_begin; x0 < x_end; x0 += chunk) {
        const int count = smaller(chunk, x_end - x0);
        fill_window(image + x0, width, height, count, y0, 0, window_rows_for(rows), source);
        std::uint8_t* const out = band + (x0 - x_begin) * rows;
        const index room = (x_end - x0) * rows;
        if (new_rows > 0) {
            blur_chunk(source, rows, count, weights, {out, rows, room},
                       image + first_new * width + x0, width, new_rows);
        } else {
            blur_chunk(source, rows, count, weights, {out, rows, room});
        }
    }
}

// The vertical pass of the band of rows rows from y0, into band (width
// rows of rows bytes).
inline void vertical_band(const std::uint8_t* image, index width, index height, index y0, int rows,
                          const kernel& weights, std::uint8_t* band, bool fetch_ahead)
{
    vertical_columns(image, width, height, y0, rows, weights, 0, width, band, fetch_ahead);
}

// The horizontal pass of a band of band_height rows from its transposed
// copy (a row of band_height bytes per column, copy_stride apart, the first
// for column origin; width columns in all), outputs x_begin .. x_end - 1 of
// each row into out (output x_begin of the band's first row; rows
// out_stride apart, the last with row_room bytes from out on). Consecutive
// chunks go down the copy, so a chunk's first rows are the last ones of the
// chunk before, which are moved rather than converted again.
inline void horizontal_rows(const std::uint8_t* copy, index copy_stride, index width,
                            int band_height, const kernel& weights, std::uint8_t* out,
                            index out_stride, index row_room, index x_begin, index x_end,
                            index origin)
{
    constexpr int shared = 2 * KERNEL_RADIUS;
    static_assert(schedule::window_rows - chunk == shared && chunk >= shared);
    window source;
    for (index x0 = x_begin; x0 < x_end; x0 += chunk) {
        const int outputs = smaller(chunk, x_end - x0);
        // Every chunk but the last is whole, so the one before filled its
        // whole window.
        int from = 0;
        if (x0 > x_begin) {
            std::memcpy(source.rows[0], source.rows[chunk], sizeof source.rows[0] * shared);
            from = shared;
        }
        fill_window(copy, copy_stride, width, band_height, x0, from, window_rows_for(outputs),
                    source, origin);
        const index done = x0 - x_begin;
        blur_chunk(source, outputs, band_height, weights,
                   {out + done, out_stride, (band_height - 1) * out_stride + row_room - done});
    }
}

// The horizontal pass of that band, from its transposed copy back into the
// image rows y0 ..., outputs x_begin .. x_end - 1 of each row; the copy's
// first row is column origin.
inline void horizontal_band(const std::uint8_t* band, index width, index y0, int band_height,
                            const kernel& weights, std::uint8_t* image, index x_begin, index x_end,
                            index origin)
{
    horizontal_rows(band, band_height, width, band_height, weights, image + y0 * width + x_begin,
                    width, width - x_begin, x_begin, x_end, origin);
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

// The bands of rows y0 .. y1 - 1 (y0 on a band edge, y1 on one or at h).
// A band's second pass overwrites rows that the first passes of the bands
// beside it read, so each band's first pass runs ahead by one band. Across
// the edges of a slab the bands beside belong to other slabs: the first
// passes of the slab's first and last bands are its edges step, which every
// slab finishes before any starts the rest (edges and rest say which steps
// this call does).
inline void blur_bands(std::uint8_t* image, std::uint8_t* scratch, index w, index h, index y0,
                       index y1, const kernel& weights, bool edges, bool rest)
{
    const auto band_rows = [h](index y) {
        return smaller(chunk, h - y);
    };
    const index last = (y1 - 1) / chunk * chunk;
    const bool last_done_early = last != y0 && y1 < h;
    const auto in_own_rows = [=](index y) {
        return y == y0 || (y == last && last_done_early);
    };
    // A wide band's passes go in strips of columns, all bands of one strip
    // before the next, so that what a band's passes touch stays in the
    // second-level cache. A strip's second pass stops a chunk short of its
    // end, where its window would need the next strip's columns.
    const index strip = w >= schedule::strips_from ? schedule::strip : w;
    constexpr index lag = chunk;
    constexpr index kept = lag + KERNEL_RADIUS;
    // Where band y's transposed copy goes. The slab's first band, and its
    // last when done before the barrier, keep their own rows of scratch,
    // whole. The others take turns in the rows of the slab's second and
    // third bands, a strip at a time, after the last kept columns of the
    // strip before; so a copy is written over lines still in cache rather
    // than over lines that must first come from memory. Each keeps its last
    // kept columns for the next strip in its own rows, after the copies.
    const auto copy_of = [=](index y) {
        if (in_own_rows(y)) {
            return scratch + y * w;
        }
        const index turn = ((y - y0) / chunk - 1) % 2;
        return scratch + (y0 + chunk * (1 + turn)) * w;
    };
    const auto kept_of = [=](index y) {
        return scratch + y * w + (strip + kept) * band_rows(y);
    };
    // From a few megapixels on the rows that the next band's first pass
    // reads first are asked for early.
    const bool ahead = w * h >= schedule::fetch_ahead_from;
    if (edges) {
        vertical_band(image, w, h, y0, band_rows(y0), weights, copy_of(y0), ahead);
        if (last_done_early) {
            vertical_band(image, w, h, last, band_rows(last), weights, copy_of(last), false);
        }
    }
    if (!rest) {
        return;
    }
    for (index x0 = 0; x0 < w; x0 += strip) {
        const index x1 = x0 + strip < w ? x0 + strip : w;
        const index first_column = x0 == 0 ? 0 : x0 - kept;
        for (index y = y0; y < y1; y += chunk) {
            const index next = y + chunk;
            if (next < y1 && !in_own_rows(next)) {
                const int rows = band_rows(next);
                std::uint8_t* copy = copy_of(next);
                if (x0 > 0) {
                    std::memcpy(copy, kept_of(next), kept * rows);
                }
                vertical_columns(image, w, h, next, rows, weights, x0, x1,
                                 copy + (x0 - first_column) * rows, ahead && next + chunk < y1);
                if (x1 < w) {
                    std::memcpy(kept_of(next), copy + (x1 - kept - first_column) * rows,
                                kept * rows);
                }
            }
            const bool own = in_own_rows(y);
            horizontal_band(copy_of(y), w, y, band_rows(y), weights, image, x0 == 0 ? 0 : x0 - lag,
                            x1 == w ? w : x1 - lag, own ? 0 : first_column);
        }
    }
}

void blur_image(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                const kernel& weights)
{
    const index w = width;
    const index h = height;
    if (width == 1) {
        blur_line(image, h, weights, scratch);
        blur_single_pixels(scratch, h, weights, image);
        return;
    }
    if (height == 1) {
        blur_single_pixels(image, w, weights, scratch);
        blur_line(scratch, w, weights, image);
        return;
    }
    // Fewer columns than a register's lanes: the columns are made lines of
    // their own and blurred one by one, and the pass across the rows runs
    // down those lines, storing the image's rows transposed.
    if (width < schedule::narrow) {
        if (lines_apart(width)) {
            split_lines(image, width, h, scratch);
            for (int c = 0; c < width; ++c) {
                blur_line(scratch + c * h, h, weights, image + c * h);
            }
            blur_short_columns(image, h, h, width, weights, scratch);
            std::memcpy(image, scratch, static_cast<std::size_t>(w * h));
            return;
        }
        blur_lines(image, width, h, weights, scratch, h);
        blur_short_columns(scratch, h, h, width, weights, image);
        return;
    }
    // Fewer rows than a register's lanes: the pass down the columns stores
    // them transposed, and the rows are made lines again and blurred one by
    // one.
    if (height < schedule::narrow) {
        blur_short_columns(image, w, w, height, weights, scratch);
        if (!lines_apart(height)) {
            blur_lines(scratch, height, w, weights, image, w);
            return;
        }
        split_lines(scratch, height, w, image);
        for (int r = 0; r < height; ++r) {
            blur_line(image + r * w, w, weights, scratch + r * w);
        }
        std::memcpy(image, scratch, static_cast<std::size_t>(w * h));
        return;
    }
    blur_bands(image, scratch, w, h, 0, h, weights, true, true);
}

void blur_slab(std::uint8_t* image, std::uint8_t* scratch, int width, int height, int y0, int y1,
               const kernel& weights, slab_step step)
{
    if (width < schedule::narrow || height < schedule::narrow) {
        // Not cut into bands: such an image is only ever one slab.
        if (step == slab_step::rest) {
            GAUSSBLUR_PATH::blur_image(image, scratch, width, height, weights);
        }
        return;
    }
    blur_bands(image, scratch, width, height, y0, y1, weights, step == slab_step::edges,
               step == slab_step::rest);
}

// A piece of a threaded blur: its band's first pass, of its columns, into
// their place in the band's transposed copy, which is the band's own rows of
// scratch; or the second pass of its columns from that copy, whose every
// column the first passes have then written.
void blur_piece(std::uint8_t* image, std::uint8_t* scratch, int width, int height, int y0, int y1,
                int x0, int x1, const kernel& weights, blur_pass pass)
{
    const index w = width;
    const int rows = y1 - y0;
    std::uint8_t* const copy = scratch + y0 * w;
    if (pass == blur_pass::down_columns) {
        vertical_columns(image, w, height, y0, rows, weights, x0, x1, copy + x0 * index{rows},
                         w * height >= schedule::fetch_ahead_from);
        return;
    }
    horizontal_band(copy, w, y0, rows, weights, image, x0, x1, 0);
}

} // namespace gaussblur::GAUSSBLUR_PATH

// The interleaved entries, in the same namespace under the same rules.
#include "vector/interleaved_bands.h"
