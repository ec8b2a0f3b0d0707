// The vector blur, compiled once per instruction set. A path's unit defines
// GAUSSBLUR_PATH, the name of its namespace, includes its operations and then
// this header, which defines GAUSSBLUR_PATH::blur_image, the entry for
// interleaved channels (blur_interleaved, in vector/interleaved_bands.h)
// and everything they call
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
//   subnormal_pixels,           whether the byte body's windows hold each
//   window_row(src, dst, n),    pixel as a subnormal (filter_rows.h), n bytes
//   subnormal_sums(at, w, sum)  into such a row, and the sums of a group of
//                               four rows one register across from such a
//                               window (vector/pixels_as_floats.h where not);
//   transpose_pixels,           the side of the square byte block that
//   transpose_block(src, ss, dst, ds)   moves row k of src to column k of dst;
//   tile, store_group(sum, t, g, c), write_tile(t, rows, cols, out)
//                               where a chunk's bytes are gathered and how
//                               they leave transposed (vector/byte_tile.h,
//                               vector/word_tile.h, or the path's own).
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
#include "vector/filter_rows.h"
#include "vector/move_floats.h"
#include "vector/schedule_constants.h"

namespace gaussblur::GAUSSBLUR_PATH {

using index = std::ptrdiff_t;
using schedule::chunk;

// Source rows as floats, chunk floats apart; row k is source row r0 - 16 + k
// for a chunk whose first output row is r0.
struct window {
    alignas(64) float rows[schedule::window_rows][chunk];
    scaled_weights scaled;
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

// Group g of cols columns from the subnormal pixels at at, into out's tile.
template <typename Tile>
static void subnormal_group(const window& source, const float* at, int cols, Tile& out, int g)
{
    const vec scale = broadcast(subnormal_sum_scale);
    for (int c = 0; c < cols; c += lanes) {
        vec sum[schedule::group_rows][1];
        subnormal_sums(at + c, source.scaled.lanes_of[0], sum);
        for (auto& row_sum : sum) {
            row_sum[0] = mul(row_sum[0], scale);
        }
        store_group(sum, out, g, c);
    }
}

// Blurs rows outputs (at most chunk) of cols columns (at most chunk) from
// the window, and stores each column's rows bytes where out says, as far as
// its room: the rest of a column would lie outside the destination.
// Meanwhile it asks for the bytes of ahead_rows rows from ahead (stride
// apart, a chunk's columns each), a few per group of rows. The requests sit
// in this body: made from a function of their own, GCC 12 dropped them as
// having no effect. With subnormal the window holds window_row's pixels.
template <bool subnormal = false>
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
        if constexpr (subnormal) {
            subnormal_group(source, at, cols, packed, g);
            continue;
        }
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
// origin), as subnormal pixels (window_row) or floats, edge rows repeated.
// A repeated edge row is copied from the one before rather than converted
// again: an image a few rows tall has little else in its window.
inline void fill_window(const std::uint8_t* src, index stride, index n, int count, index r0,
                        int from, int needed, window& source, index origin, bool subnormal)
{
    const auto fill_row = [subnormal](const std::uint8_t* bytes, float* row, int length) {
        if (subnormal) {
            window_row(bytes, row, length);
        } else {
            convert_row(bytes, row, length);
        }
    };
    // Inside the image and a whole chunk wide, the rows go through one
    // loop of whole conversions, without the edge rule's per-row steps.
    const index first = r0 - KERNEL_RADIUS + from;
    if (count == chunk && first >= 0 && first + (needed - from) <= n) {
        const std::uint8_t* at = src + (first - origin) * stride;
        for (int k = from; k < needed; ++k, at += stride) {
            fill_row(at, source.rows[k], chunk);
        }
        return;
    }
    index previous = from == 0 ? -1 : clamp_to_edge(r0 - KERNEL_RADIUS + from - 1, n);
    for (int k = from; k < needed; ++k) {
        const index r = clamp_to_edge(r0 - KERNEL_RADIUS + k, n);
        float* row = source.rows[k];
        if (r == previous) {
            std::memcpy(row, source.rows[k - 1], sizeof source.rows[k]);
            continue;
        }
        previous = r;
        fill_row(src + (r - origin) * stride, row, count);
        // 0.0f is the subnormal pixel 0 as well.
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
    const bool subnormal = subnormal_pixels && suits_subnormal_pixels(weights);
    if (subnormal) {
        scale_weights(weights, source.scaled);
    }
    for (index x0 = x_begin; x0 < x_end; x0 += chunk) {
        const int count = smaller(chunk, x_end - x0);
        fill_window(image + x0, width, height, count, y0, 0, window_rows_for(rows), source, 0,
                    subnormal);
        std::uint8_t* const out = band + (x0 - x_begin) * rows;
        const index room = (x_end - x0) * rows;
        const schedule::columns_out columns = {out, rows, room};
        const std::uint8_t* const ahead = new_rows > 0 ? image + first_new * width + x0 : nullptr;
        if (subnormal) {
            blur_chunk<true>(source, rows, count, weights, columns, ahead, width, new_rows);
        } else {
            blur_chunk(source, rows, count, weights, columns, ahead, width, new_rows);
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
    const bool subnormal = subnormal_pixels && suits_subnormal_pixels(weights);
    if (subnormal) {
        scale_weights(weights, source.scaled);
    }
    for (index x0 = x_begin; x0 < x_end; x0 += chunk) {
        const int outputs = smaller(chunk, x_end - x0);
        // Every chunk but the last is whole, so the one before filled its
        // whole window.
        int from = 0;
        if (x0 > x_begin) {
            move_floats(source.rows[chunk], source.rows[0], chunk * shared);
            from = shared;
        }
        fill_window(copy, copy_stride, width, band_height, x0, from, window_rows_for(outputs),
                    source, origin, subnormal);
        const index done = x0 - x_begin;
        std::uint8_t* const first = out + done;
        const schedule::columns_out columns = {first, out_stride,
                                               (band_height - 1) * out_stride + row_room - done};
        if (subnormal) {
            blur_chunk<true>(source, outputs, band_height, weights, columns);
        } else {
            blur_chunk(source, outputs, band_height, weights, columns);
        }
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

} // namespace gaussblur::GAUSSBLUR_PATH

// The thin images' passes, in the same namespace under the same rules.
#include "vector/thin_images.h"

namespace gaussblur::GAUSSBLUR_PATH {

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
    // A little wider or taller: the pass along the short side is a single
    // band's, stored transposed, and the long pass runs down lines side by
    // side where a band's chunks would compute columns in vain.
    if (lines_side_by_side(width)) {
        blur_lines(image, width, h, weights, scratch, h);
        if (width < schedule::paired_below) {
            blur_short_columns(scratch, h, h, width, weights, image);
        } else {
            // The lines' outputs are the band's image, the image its copy.
            // NOLINTNEXTLINE(readability-suspicious-call-argument)
            vertical_band(scratch, h, w, 0, width, weights, image, false);
        }
        return;
    }
    if (lines_side_by_side(height)) {
        if (height < schedule::paired_below) {
            blur_short_columns(image, w, w, height, weights, scratch);
        } else {
            vertical_band(image, w, h, 0, height, weights, scratch, false);
        }
        blur_lines(scratch, height, w, weights, image, w);
        return;
    }
    blur_bands(image, scratch, w, h, 0, h, weights, true, true);
}

} // namespace gaussblur::GAUSSBLUR_PATH

// The interleaved entries, in the same namespace under the same rules.
#include "vector/interleaved_bands.h"
