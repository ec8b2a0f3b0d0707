// The vector blur of samples wider than a byte (uint16, int16, float32),
// compiled once per instruction set in a unit of its own: the unit defines
// GAUSSBLUR_PATH (the path's name with _samples, so that nothing here is
// shared with the byte body's unit), includes the path's operations and
// its sample operations, then this header.
//
// The arithmetic is filter_group's (filter_rows.h), the byte body's own:
// for the integer types a pair of samples converted to floats adds exactly
// to the float of their integer sum (|a + b| < 2^24), and for float32 the
// pair sum is the float add, as the definition says. Samples are widened
// to floats where a window row is filled and narrowed where a chunk's sums
// are stored. The operations a path adds for that (arch/*/sample_ops_*.h):
//   store_sums(p, v)                 aligned store of lanes floats;
//   widen_uint16(p), widen_int16(p), widen_float32(p)
//                                    lanes samples at p, any alignment;
//   narrow_float(acc, out)           the bits, any NaN the quiet NaN;
//   narrow_integer(acc, lo, hi, out) truncation (NaN and out of range the
//                                    most negative integer), clamped,
//                                    on the paths without the pair tile;
// and where a path transposes blocks of words (transposes_samples), for
// 16-bit samples, which then never go through narrow_integer:
//   store_pairs<Kind>(p, r0, r1)     two rows of sums narrowed, a word
//                                    per column (pair_tile below);
//   write_pair_block<Kind>(...)      a block of those words transposed,
//                                    each column's rows in one store.
//
// The schedule is the byte body's in outline: bands of a chunk's rows, the
// pass down the columns over the band's interleaved samples into a copy
// stored transposed (a row of the band's samples per sample column), then
// the same pass down each channel's rows of that copy, which is the pass
// along the image's rows, stored transposed back. The copy holds samples
// of the image's type, the definition's intermediate. In place, each band's
// first pass runs a band ahead of the second, whose writes reach only rows
// that no later first pass reads; apart, each band's two passes run in
// turn.
//
// As in blur_body.h, nothing here may use a library template or inline
// function: a shared inline copy could be built for the wrong CPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blur_dispatch.h"
#include "edge_clamp.h"
#include "gaussblur/filter.h"
#include "interleaved_image.h"
#include "vector/filter_rows.h"
#include "vector/move_floats.h"
#include "vector/schedule_constants.h"

namespace gaussblur::GAUSSBLUR_PATH {

using sample_index = std::ptrdiff_t;

// Window rows of floats, schedule::chunk apart, as the byte body's.
struct sample_window {
    alignas(64) float rows[schedule::window_rows][schedule::chunk];
};

// A chunk's sums, row by row, before they are narrowed.
struct sample_tile {
    alignas(64) float sums[schedule::chunk][schedule::chunk];
};

template <int vectors>
static void store_group(vec (&sum)[schedule::group_rows][vectors], sample_tile& t, int g, int c)
{
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 4
        for (int i = 0; i < schedule::group_rows; ++i) {
            store_sums(t.sums[g * schedule::group_rows + i] + c + lanes * v, sum[i][v]);
        }
    }
}

// The three types: their size, how lanes of them widen, how a sum is
// stored. Integer types keep the clamp's bounds. The two 16-bit types
// differ only in these, so they are one template.
template <typename Sample, std::int32_t low, std::int32_t high,
          vec (*widen_lanes)(const std::uint8_t*)>
struct sixteen_bit_samples {
    static constexpr std::ptrdiff_t size = 2;
    static constexpr bool integer = true;
    static constexpr std::int32_t lowest = low;
    static constexpr std::int32_t highest = high;
    static vec widen(const std::uint8_t* p) { return widen_lanes(p); }
    static float widen_one(const std::uint8_t* p)
    {
        Sample value = 0;
        std::memcpy(&value, p, sizeof value);
        return static_cast<float>(value);
    }
};

using uint16_samples = sixteen_bit_samples<std::uint16_t, 0, 65535, widen_uint16>;
using int16_samples = sixteen_bit_samples<std::int16_t, -32768, 32767, widen_int16>;

struct float32_samples {
    static constexpr std::ptrdiff_t size = 4;
    static constexpr bool integer = false;
    static constexpr std::int32_t lowest = 0;
    static constexpr std::int32_t highest = 0;
    static vec widen(const std::uint8_t* p) { return widen_float32(p); }
    static float widen_one(const std::uint8_t* p)
    {
        float value = 0;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
};

inline int fewer(sample_index a, sample_index b)
{
    return static_cast<int>(a < b ? a : b);
}

// count samples from src into a window row, the rest of its last register
// zero: the arithmetic reads whole registers, and what was left there could
// be a subnormal, which costs time. Zeroing the rest of the row instead was
// a string store per row: a 480 x 270 uint16 image, whose last chunk and
// band are short, took 1.30 times uint8's time with it and 1.17 without.
template <typename Kind> static void widen_row(const std::uint8_t* src, float* row, int count)
{
    int i = 0;
    for (; i + lanes <= count; i += lanes) {
        store_sums(row + i, Kind::widen(src + i * Kind::size));
    }
    if (i < count) {
        store_sums(row + i, broadcast(0.0f));
        for (; i < count; ++i) {
            row[i] = Kind::widen_one(src + i * Kind::size);
        }
    }
}

// Window rows from .. needed - 1 of a chunk whose first output row is r0:
// lines of n (line r at src + (r - origin) * stride, count samples), edge
// lines repeated, a repeated one copied from the row before. Inside the
// lines the rows go through one loop of widenings without the edge rule's
// steps (a whole chunk's width in whole registers), as in the byte body's
// fill_window: a 1920 x 1080 uint16 image took 6 % less time on an AMD
// EPYC of family 26.
template <typename Kind>
static void fill_sample_window(const std::uint8_t* src, sample_index stride, sample_index n,
                               int count, sample_index r0, int from, int needed,
                               sample_window& source, sample_index origin)
{
    const sample_index first = r0 - KERNEL_RADIUS + from;
    if (first >= 0 && first + (needed - from) <= n) {
        const std::uint8_t* at = src + (first - origin) * stride;
        if (count < schedule::chunk) {
            for (int k = from; k < needed; ++k, at += stride) {
                widen_row<Kind>(at, source.rows[k], count);
            }
            return;
        }
        for (int k = from; k < needed; ++k, at += stride) {
#pragma GCC unroll 16
            for (int i = 0; i < schedule::chunk; i += lanes) {
                store_sums(source.rows[k] + i, Kind::widen(at + i * Kind::size));
            }
        }
        return;
    }
    sample_index previous = from == 0 ? -1 : clamp_to_edge(first - 1, n);
    for (int k = from; k < needed; ++k) {
        const sample_index r = clamp_to_edge(r0 - KERNEL_RADIUS + k, n);
        if (r == previous) {
            std::memcpy(source.rows[k], source.rows[k - 1], sizeof source.rows[k]);
            continue;
        }
        previous = r;
        widen_row<Kind>(src + (r - origin) * stride, source.rows[k], count);
    }
}

// Where a chunk's sums go: tile row i, column j to base + i * row_step +
// j * column_step.
struct sample_out {
    std::uint8_t* base;
    sample_index row_step;
    sample_index column_step;
};

// Where a path transposes blocks of its lanes (transposes_samples) and a
// column's samples are consecutive, the blocks leave through its
// write_sample_block<Kind>; named only there, the call is looked up when
// the template is instantiated (a template name that ordinary lookup does
// not find), so the other paths need no such function.
template <typename Kind>
static void write_sample_tile(const sample_tile& t, int rows, int cols, const sample_out& out)
{
    if constexpr (transposes_samples) {
        if (out.row_step == Kind::size) {
            for (int i = 0; i < rows; i += lanes) {
                for (int j = 0; j < cols; j += lanes) {
                    write_sample_block<Kind>(
                        t.sums[i] + j, fewer(lanes, rows - i), fewer(lanes, cols - j),
                        out.base + i * Kind::size + j * out.column_step, out.column_step);
                }
            }
            return;
        }
    }
    // Narrowed first, then written a column at a time: a column's samples
    // go to one row of the destination, where tile row by tile row each
    // sample went to another row's line. Four float channels of a 1920 x
    // 1080 image, whose rows are 30720 bytes apart and so fall into two
    // sets of the first-level cache, took 10.8 times uint8's time so on an
    // AMD EPYC of family 26.
    alignas(64) std::int32_t narrowed[schedule::chunk][schedule::chunk];
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; j += lanes) {
            if constexpr (Kind::integer) {
                narrow_integer(load(t.sums[i] + j), Kind::lowest, Kind::highest, narrowed[i] + j);
            } else {
                narrow_float(load(t.sums[i] + j), narrowed[i] + j);
            }
        }
    }
    for (int j = 0; j < cols; ++j) {
        std::uint8_t* at = out.base + j * out.column_step;
        for (int i = 0; i < rows; ++i) {
            if constexpr (Kind::size == 2) {
                const auto value = static_cast<std::uint16_t>(narrowed[i][j]);
                std::memcpy(at + i * out.row_step, &value, sizeof value);
            } else {
                std::memcpy(at + i * out.row_step, &narrowed[i][j], sizeof narrowed[i][j]);
            }
        }
    }
}

// A chunk's 16-bit samples, narrowed where a group's sums are stored: word
// c of pair p holds column c's samples of rows 2p and 2p + 1, the first in
// the word's first two bytes. On the paths that transpose blocks of words
// a column's rows then leave as whole registers, twice the rows of a
// register of floats, and the sums never go through memory as floats.
template <typename Kind> struct pair_tile {
    alignas(64) std::uint32_t words[schedule::chunk / 2][schedule::chunk];
};

template <int vectors, typename Kind>
static void store_group(vec (&sum)[schedule::group_rows][vectors], pair_tile<Kind>& t, int g, int c)
{
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 2
        for (int h = 0; h < schedule::group_rows / 2; ++h) {
            store_pairs<Kind>(t.words[g * schedule::group_rows / 2 + h] + c + lanes * v,
                              sum[2 * h][v], sum[2 * h + 1][v]);
        }
    }
}

// Tile row i, column j of a pair tile to out (as write_sample_tile); where
// the column's samples are consecutive, blocks of lanes columns by lanes
// pairs leave through the path's write_pair_block. Named only in these
// templates, as write_sample_block is.
template <typename Kind>
static void write_pair_tile(const pair_tile<Kind>& t, int rows, int cols, const sample_out& out)
{
    if (out.row_step == Kind::size) {
        for (int i = 0; i < rows; i += 2 * lanes) {
            for (int j = 0; j < cols; j += lanes) {
                write_pair_block<Kind>(
                    t.words[i / 2] + j, fewer(2 * lanes, rows - i), fewer(lanes, cols - j),
                    out.base + i * Kind::size + j * out.column_step, out.column_step);
            }
        }
        return;
    }
    // Already narrowed, so written a column at a time, as write_sample_tile
    // does: a column's samples go along one row of the destination, where
    // tile row by tile row each went to another row's line. Four uint16
    // channels of a 1920 x 1080 image, rows 15360 bytes apart and so in a
    // few sets of the first-level cache, took 5.3 times four uint8
    // channels' time so on an AMD EPYC of family 26 (23.1 against 10.1 ms).
    for (int j = 0; j < cols; ++j) {
        std::uint8_t* at = out.base + j * out.column_step;
        for (int i = 0; i < rows; ++i) {
            const auto value = static_cast<std::uint16_t>(t.words[i / 2][j] >> (16 * (i % 2)));
            std::memcpy(at + i * out.row_step, &value, sizeof value);
        }
    }
}

template <typename Tile>
static void filter_chunk(const sample_window& source, int outputs, int columns,
                         const kernel& weights, Tile& sums)
{
    const int used_groups = (outputs + schedule::group_rows - 1) / schedule::group_rows;
    for (int g = 0; g < used_groups; ++g) {
        const float* at = source.rows[g * schedule::group_rows];
        int c = 0;
        for (; c + lanes * (group_vectors - 1) < columns; c += lanes * group_vectors) {
            filter_group<group_vectors>(at + c, weights, sums, g, c);
        }
        if (c < columns) {
            filter_group<1>(at + c, weights, sums, g, c);
        }
    }
}

// outputs rows (at most a chunk) of columns columns from the window. The
// paths that transpose blocks of words narrow 16-bit sums into a pair tile.
template <typename Kind>
static void blur_sample_chunk(const sample_window& source, int outputs, int columns,
                              const kernel& weights, const sample_out& out)
{
    if constexpr (transposes_samples && Kind::size == 2) {
        pair_tile<Kind> pairs;
        filter_chunk(source, outputs, columns, weights, pairs);
        write_pair_tile<Kind>(pairs, outputs, columns, out);
    } else {
        sample_tile sums;
        filter_chunk(source, outputs, columns, weights, sums);
        write_sample_tile<Kind>(sums, outputs, columns, out);
    }
}

// A whole chunk of floats from window rows a chunk of floats apart, the
// first at columns: the copy's own columns, read as the window's rows.
template <typename Kind>
static void blur_copy_chunk(const float* columns, const kernel& weights, const sample_out& out)
{
    sample_tile sums;
    for (int g = 0; g < schedule::groups; ++g) {
        const float* at = columns + g * schedule::group_rows * schedule::chunk;
        for (int c = 0; c < schedule::chunk; c += lanes * group_vectors) {
            filter_group<group_vectors>(at + c, weights, sums, g, c);
        }
    }
    write_sample_tile<Kind>(sums, schedule::chunk, schedule::chunk, out);
}

inline int sample_window_rows(int rows)
{
    constexpr int group = schedule::group_rows;
    return (rows + group - 1) / group * group + 2 * KERNEL_RADIUS;
}

// The first pass of the band of rows rows from y0: sample columns s_begin
// .. s_end - 1 of the interleaved rows into copy, a row of rows samples
// per sample column, the first for s_begin.
// clang-tidy does not see the writes through the columns that copy starts.
// NOLINTBEGIN(readability-non-const-parameter)
template <typename Kind>
static void vertical_samples(const interleaved_image& image, sample_index y0, int rows,
                             const kernel& weights, sample_index s_begin, sample_index s_end,
                             std::uint8_t* copy)
{
    sample_window source;
    const int needed = sample_window_rows(rows);
    for (sample_index s0 = s_begin; s0 < s_end; s0 += schedule::chunk) {
        const int count = fewer(schedule::chunk, s_end - s0);
        fill_sample_window<Kind>(image.source + s0 * Kind::size, image.source_stride, image.height,
                                 count, y0, 0, needed, source, 0);
        // The rows that the next band's window adds, the same columns, are
        // asked for now: a window's rows are too many streams for the
        // hardware to follow, and a wide image's next rows are not in cache.
        const sample_index ahead_from = y0 + schedule::chunk + KERNEL_RADIUS;
        for (sample_index r = ahead_from; r < ahead_from + schedule::chunk && r < image.height;
             ++r) {
            const std::uint8_t* at = image.source + r * image.source_stride + s0 * Kind::size;
            for (sample_index b = 0; b < count * Kind::size; b += 64) {
                __builtin_prefetch(at + b);
            }
        }
        const sample_out out{copy + (s0 - s_begin) * rows * Kind::size, Kind::size,
                             rows * Kind::size};
        blur_sample_chunk<Kind>(source, rows, count, weights, out);
    }
}
// NOLINTEND(readability-non-const-parameter)

// The second pass of that band: outputs x_begin .. x_end - 1 of channel c
// of each row from the copy, whose first sample column is pixel first's
// channel 0, into the destination's rows from y0. Every chunk but the
// last is whole, so the next one's first window rows are the last ones of
// this one's, moved rather than widened again where the window held them.
template <typename Kind>
static void horizontal_samples(const interleaved_image& image, sample_index y0, int rows,
                               const kernel& weights, sample_index x_begin, sample_index x_end,
                               int c, const std::uint8_t* copy, sample_index first)
{
    constexpr int shared = 2 * KERNEL_RADIUS;
    static_assert(schedule::window_rows - schedule::chunk == shared);
    const int channels = image.channels;
    const sample_index column_bytes = rows * Kind::size;
    sample_window source;
    bool window_filled = false;
    for (sample_index x0 = x_begin; x0 < x_end; x0 += schedule::chunk) {
        const int outputs = fewer(schedule::chunk, x_end - x0);
        const int needed = sample_window_rows(outputs);
        const sample_out out{image.destination + y0 * image.destination_stride +
                                 (x0 * channels + c) * Kind::size,
                             channels * Kind::size, image.destination_stride};
        // Floats need no widening, and a whole band's copy of one channel
        // holds its columns a chunk of floats apart and aligned, as the
        // window holds its rows: a chunk whose window lies inside the copy
        // reads them there.
        if constexpr (!Kind::integer) {
            const sample_index left = x0 - KERNEL_RADIUS;
            if (channels == 1 && rows == schedule::chunk && outputs == schedule::chunk &&
                left >= first && left + needed <= image.width) {
                const auto* columns =
                    reinterpret_cast<const float*>(copy + (left - first) * column_bytes);
                blur_copy_chunk<Kind>(columns, weights, out);
                window_filled = false;
                continue;
            }
        }
        int from = 0;
        if (window_filled) {
            move_floats(source.rows[schedule::chunk], source.rows[0], schedule::chunk * shared);
            from = shared;
        }
        fill_sample_window<Kind>(copy + c * column_bytes, channels * column_bytes, image.width,
                                 rows, x0, from, needed, source, first);
        window_filled = true;
        blur_sample_chunk<Kind>(source, outputs, rows, weights, out);
    }
}

inline sample_index band_copy_bytes(sample_index width, int channels, sample_index rows,
                                    sample_index size)
{
    return (width * channels * rows * size + 63) / 64 * 64;
}

// Both passes of the band from y0 for outputs x_begin .. x_end - 1: the
// first over the columns those read.
template <typename Kind>
static void first_pass(const interleaved_image& image, sample_index y0, const kernel& weights,
                       sample_index x_begin, sample_index x_end, std::uint8_t* copy)
{
    const int rows = fewer(schedule::chunk, image.height - y0);
    const sample_index read_begin = x_begin > KERNEL_RADIUS ? x_begin - KERNEL_RADIUS : 0;
    const sample_index read_end =
        x_end + KERNEL_RADIUS < image.width ? x_end + KERNEL_RADIUS : image.width;
    vertical_samples<Kind>(image, y0, rows, weights, read_begin * image.channels,
                           read_end * image.channels, copy);
}

template <typename Kind>
static void second_pass(const interleaved_image& image, sample_index y0, const kernel& weights,
                        sample_index x_begin, sample_index x_end, const std::uint8_t* copy)
{
    const int rows = fewer(schedule::chunk, image.height - y0);
    const sample_index read_begin = x_begin > KERNEL_RADIUS ? x_begin - KERNEL_RADIUS : 0;
    for (int c = 0; c < image.channels; ++c) {
        horizontal_samples<Kind>(image, y0, rows, weights, x_begin, x_end, c, copy, read_begin);
    }
}

// In place, two band copies in turn: a band's second pass runs after the
// next band's first, so that no row is written before every read of it.
// Apart, each band's second pass follows its own first, from one copy
// that the caches still hold rather than one a band older: on an AMD EPYC
// of family 26 a 1920 x 1080 float32 image took 6 % less time, uint16 3 %.
template <typename Kind>
static void blur_samples_whole(const interleaved_image& image, const kernel& weights,
                               std::uint8_t* workspace)
{
    const sample_index w = image.width;
    if (image.source != image.destination) {
        for (sample_index y0 = 0; y0 < image.height; y0 += schedule::chunk) {
            first_pass<Kind>(image, y0, weights, 0, w, workspace);
            second_pass<Kind>(image, y0, weights, 0, w, workspace);
        }
        return;
    }
    const sample_index bytes = band_copy_bytes(w, image.channels, schedule::chunk, Kind::size);
    std::uint8_t* copies[2] = {workspace, workspace + bytes};
    int turn = 0;
    for (sample_index y0 = 0; y0 < image.height; y0 += schedule::chunk) {
        first_pass<Kind>(image, y0, weights, 0, w, copies[turn]);
        if (y0 > 0) {
            second_pass<Kind>(image, y0 - schedule::chunk, weights, 0, w, copies[1 - turn]);
        }
        turn = 1 - turn;
    }
    const sample_index last = (image.height - 1) / schedule::chunk * schedule::chunk;
    second_pass<Kind>(image, last, weights, 0, w, copies[1 - turn]);
}

template <typename Kind>
static void blur_samples_piece(const interleaved_image& image, const kernel& weights,
                               std::uint8_t* workspace, sample_index y0, sample_index x_begin,
                               sample_index x_end)
{
    first_pass<Kind>(image, y0, weights, x_begin, x_end, workspace);
    second_pass<Kind>(image, y0, weights, x_begin, x_end, workspace);
}

} // namespace gaussblur::GAUSSBLUR_PATH

// The thin images' passes, in the same namespace under the same rules.
#include "vector/thin_samples.h"

namespace gaussblur::GAUSSBLUR_PATH {

template <typename Kind>
static std::size_t samples_workspace(sample_index width, sample_index height, int channels)
{
    const sample_index rows = height < schedule::chunk ? height : schedule::chunk;
    const sample_index copies = height > schedule::chunk ? 2 : 1;
    const auto bands =
        static_cast<std::size_t>(copies * band_copy_bytes(width, channels, rows, Kind::size));
    const std::size_t thin = thin_samples_workspace<Kind>(width, height, channels);
    return thin > bands ? thin : bands;
}

void blur_uint16(const interleaved_image& image, const kernel& weights, std::uint8_t* workspace)
{
    if (!blur_thin_samples<uint16_samples>(image, weights, workspace)) {
        blur_samples_whole<uint16_samples>(image, weights, workspace);
    }
}
void blur_int16(const interleaved_image& image, const kernel& weights, std::uint8_t* workspace)
{
    if (!blur_thin_samples<int16_samples>(image, weights, workspace)) {
        blur_samples_whole<int16_samples>(image, weights, workspace);
    }
}
void blur_float32(const interleaved_image& image, const kernel& weights, std::uint8_t* workspace)
{
    if (!blur_thin_samples<float32_samples>(image, weights, workspace)) {
        blur_samples_whole<float32_samples>(image, weights, workspace);
    }
}

std::size_t workspace_uint16(sample_index width, sample_index height, int channels)
{
    return samples_workspace<uint16_samples>(width, height, channels);
}
std::size_t workspace_int16(sample_index width, sample_index height, int channels)
{
    return samples_workspace<int16_samples>(width, height, channels);
}
std::size_t workspace_float32(sample_index width, sample_index height, int channels)
{
    return samples_workspace<float32_samples>(width, height, channels);
}

void piece_uint16(const interleaved_image& image, const kernel& weights, std::uint8_t* workspace,
                  sample_index y0, sample_index x_begin, sample_index x_end)
{
    blur_samples_piece<uint16_samples>(image, weights, workspace, y0, x_begin, x_end);
}
void piece_int16(const interleaved_image& image, const kernel& weights, std::uint8_t* workspace,
                 sample_index y0, sample_index x_begin, sample_index x_end)
{
    blur_samples_piece<int16_samples>(image, weights, workspace, y0, x_begin, x_end);
}
void piece_float32(const interleaved_image& image, const kernel& weights, std::uint8_t* workspace,
                   sample_index y0, sample_index x_begin, sample_index x_end)
{
    blur_samples_piece<float32_samples>(image, weights, workspace, y0, x_begin, x_end);
}

} // namespace gaussblur::GAUSSBLUR_PATH
