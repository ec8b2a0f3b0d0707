// The blur of interleaved channels on the caller's thread, part of the
// vector body (blur_body.h includes it at its end, in the path's namespace,
// under the same rules).
//
// A pass down the columns does not care which channel a column of bytes
// holds: the first pass runs over the rows' width * channels bytes as it
// would over a grey image that wide, into the band's transposed copy, where
// channel c of pixel p is row p * channels + c. The second pass of channel
// c then runs down every channels-th row of that copy into a plane of its
// own, and the band's planes are interleaved into the destination while
// they are still in the second-level cache. Bands go in strips of pixel
// columns, a strip's second pass a chunk behind its first, as blur_bands
// does for wide images, so that a band of a colour image stays in cache.
//
// In place, a band's second pass overwrites the rows above the next band
// that its first pass reads: their input is kept aside before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifndef GAUSSBLUR_PATH
#error "included by vector/blur_body.h"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

// Where the rows of a band's first pass come from: the source's, except,
// when it is overwritten, the KERNEL_RADIUS rows above the band y0, whose
// input is in above (rows of row_bytes each, the first row y0 -
// KERNEL_RADIUS).
struct band_source {
    const std::uint8_t* rows;
    index stride;
    index height;
    const std::uint8_t* above;
    index y0;
    index row_bytes;
};

inline const std::uint8_t* source_row(const band_source& from, index r)
{
    if (from.above != nullptr && r < from.y0) {
        return from.above + (r - (from.y0 - KERNEL_RADIUS)) * from.row_bytes;
    }
    return from.rows + r * from.stride;
}

// The source bytes of the strip after the one in hand, asked for a span of
// a chunk's columns at a time as that one's chunks go: span k, bytes k *
// chunk on from first, of rows rows stride apart, as far as bytes.
struct strip_ahead {
    const std::uint8_t* first;
    index stride;
    int rows;
    index bytes;
};

// The first pass of byte columns x_begin .. x_end - 1 of the band of rows
// rows from from.y0, into copy (a row of rows bytes per byte column, the
// first for column x_begin).
// clang-tidy does not see the writes through the columns that copy starts.
// NOLINTBEGIN(readability-non-const-parameter)
inline void vertical_interleaved(const band_source& from, int rows, const kernel& weights,
                                 index x_begin, index x_end, std::uint8_t* copy,
                                 const strip_ahead& ahead)
{
    window source;
    const int needed = window_rows_for(rows);
    for (index x0 = x_begin; x0 < x_end; x0 += chunk) {
        const int count = smaller(chunk, x_end - x0);
        // Inside the image, below the rows kept aside and a whole chunk
        // wide, the rows go through one loop of whole conversions.
        const index first = from.y0 - KERNEL_RADIUS;
        const bool inside = count == chunk && first >= 0 && first + needed <= from.height &&
                            (from.above == nullptr || first >= from.y0);
        index previous = -1;
        for (int k = 0; inside && k < needed; ++k) {
            convert_row(from.rows + (first + k) * from.stride + x0, source.rows[k], chunk);
        }
        for (int k = 0; !inside && k < needed; ++k) {
            const index r = clamp_to_edge(from.y0 - KERNEL_RADIUS + k, from.height);
            float* row = source.rows[k];
            if (r == previous) {
                std::memcpy(row, source.rows[k - 1], sizeof source.rows[k]);
                continue;
            }
            previous = r;
            convert_row(source_row(from, r) + x0, row, count);
            for (int i = count; i < chunk; ++i) {
                row[i] = 0.0f;
            }
        }
        const schedule::columns_out out{copy + (x0 - x_begin) * rows, rows, (x_end - x0) * rows};
        const index span = x0 - x_begin;
        if (span < ahead.bytes) {
            blur_chunk(source, rows, count, weights, out, ahead.first + span, ahead.stride,
                       ahead.rows);
        } else {
            blur_chunk(source, rows, count, weights, out);
        }
    }
}
// NOLINTEND(readability-non-const-parameter)

// rows rows of count pixels from channels planes (plane_bytes apart, rows
// plane_stride apart) into interleaved rows out_stride apart. With the
// count of channels known the compiler turns the loop into shuffles.
template <int channels>
static void interleave_rows(const std::uint8_t* planes, index plane_bytes, index plane_stride,
                            int rows, index count, std::uint8_t* out, index out_stride)
{
    constexpr int ahead = 4;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* from = planes + r * plane_stride;
        std::uint8_t* to = out + r * out_stride;
        if (r + ahead < rows) {
            std::uint8_t* later = to + ahead * out_stride;
            for (index i = 0; i < count * channels; i += 64) {
                __builtin_prefetch(later + i, 1);
            }
            __builtin_prefetch(later + count * channels - 1, 1);
        }
        if (channels == 1) {
            std::memcpy(to, from, static_cast<std::size_t>(count));
            continue;
        }
        for (index x = 0; x < count; ++x) {
#pragma GCC unroll 4
            for (int c = 0; c < channels; ++c) {
                to[x * channels + c] = from[c * plane_bytes + x];
            }
        }
    }
}

inline void interleave_rows(int channels, const std::uint8_t* planes, index plane_bytes,
                            index plane_stride, int rows, index count, std::uint8_t* out,
                            index out_stride)
{
    switch (channels) {
    case 1:
        interleave_rows<1>(planes, plane_bytes, plane_stride, rows, count, out, out_stride);
        break;
    case 2:
        interleave_rows<2>(planes, plane_bytes, plane_stride, rows, count, out, out_stride);
        break;
    case 3:
        interleave_rows<3>(planes, plane_bytes, plane_stride, rows, count, out, out_stride);
        break;
    default:
        interleave_rows<4>(planes, plane_bytes, plane_stride, rows, count, out, out_stride);
        break;
    }
}

// How the workspace of an image width pixels wide is laid out: the band's
// transposed copy of a strip and the columns kept from the strip before,
// the band's output planes of a strip, and two sets of rows kept for the
// band below (in place only).
struct interleaved_layout {
    index strip;        // pixels per strip
    index copy_bytes;   // the transposed copy
    index plane_stride; // bytes per row of an output plane
    index plane_bytes;  // bytes per output plane
    index planes_bytes; // all the planes
    index above_bytes;  // one set of kept rows
};

// A strip's second pass runs lag outputs behind its first, and reads
// KERNEL_RADIUS columns further back, which the copy keeps from the strip
// before.
inline constexpr index interleaved_lag = chunk;
inline constexpr index interleaved_kept = interleaved_lag + KERNEL_RADIUS;

inline index whole_lines(index bytes)
{
    return (bytes + 63) / 64 * 64;
}

inline interleaved_layout layout_for(index width, int channels)
{
    index strip = schedule::interleaved_strip[channels];
    if (width < 2 * strip) {
        strip = width;
    }
    interleaved_layout l{};
    l.strip = strip;
    l.copy_bytes = whole_lines(chunk * (strip + interleaved_kept) * channels);
    l.plane_stride = strip + interleaved_lag;
    l.plane_bytes = chunk * l.plane_stride;
    l.planes_bytes = whole_lines(channels * l.plane_bytes);
    l.above_bytes = whole_lines(KERNEL_RADIUS * width * channels);
    return l;
}

// What the strip of columns from x0 of the band from y0 reads of the
// source (nothing past the last band): a colour image's band and its
// window outgrow the second-level cache, and a window's rows are too many
// streams for the hardware to follow, so each strip asks for the next.
inline strip_ahead ahead_of(const interleaved_image& image, index strip, index y0, index x0)
{
    if (y0 >= image.height) {
        return {nullptr, 0, 0, 0};
    }
    const index top = y0 > KERNEL_RADIUS ? y0 - KERNEL_RADIUS : 0;
    const index end = y0 + chunk + KERNEL_RADIUS;
    const index bottom = end < image.height ? end : image.height;
    const index x1 = x0 + strip < image.width ? x0 + strip : image.width;
    return {image.source + top * image.source_stride + x0 * image.channels, image.source_stride,
            static_cast<int>(bottom - top), (x1 - x0) * image.channels};
}

std::size_t interleaved_workspace(index width, index height, int channels)
{
    (void)height;
    const interleaved_layout l = layout_for(width, channels);
    return static_cast<std::size_t>(l.copy_bytes + l.planes_bytes + 2 * l.above_bytes);
}

// The band of rows rows from from.y0, outputs x_begin .. x_end - 1 of each
// row: the first passes of the columns those read, in strips, each strip's
// second pass a lag behind its first. after is what to ask for while the
// last strip's first pass runs.
inline void interleaved_band(const interleaved_image& image, const band_source& from, int rows,
                             const interleaved_layout& l, const kernel& weights, index x_begin,
                             index x_end, std::uint8_t* copy, std::uint8_t* planes,
                             const strip_ahead& after)
{
    const index w = image.width;
    const int channels = image.channels;
    const index read_begin = x_begin > KERNEL_RADIUS ? x_begin - KERNEL_RADIUS : 0;
    const index read_end = x_end + KERNEL_RADIUS < w ? x_end + KERNEL_RADIUS : w;
    const index column_bytes = channels * rows;
    index first_column = read_begin; // the copy's first pixel column
    for (index x0 = read_begin; x0 < read_end; x0 += l.strip) {
        const index x1 = x0 + l.strip < read_end ? x0 + l.strip : read_end;
        if (x0 > read_begin) {
            std::memmove(copy, copy + (x0 - interleaved_kept - first_column) * column_bytes,
                         static_cast<std::size_t>(interleaved_kept * column_bytes));
            first_column = x0 - interleaved_kept;
        }
        vertical_interleaved(from, rows, weights, x0 * channels, x1 * channels,
                             copy + (x0 - first_column) * column_bytes,
                             x1 < read_end ? ahead_of(image, l.strip, from.y0, x1) : after);
        const index out_begin = x0 == read_begin ? x_begin : x0 - interleaved_lag;
        const index out_end = x1 == read_end ? x_end : x1 - interleaved_lag;
        if (out_end <= out_begin) {
            continue;
        }
        for (int c = 0; c < channels; ++c) {
            horizontal_rows(copy + c * rows, column_bytes, w, rows, weights,
                            planes + c * l.plane_bytes, l.plane_stride, out_end - out_begin,
                            out_begin, out_end, first_column);
        }
        interleave_rows(channels, planes, l.plane_bytes, l.plane_stride, rows, out_end - out_begin,
                        image.destination + from.y0 * image.destination_stride +
                            out_begin * channels,
                        image.destination_stride);
    }
}

void blur_interleaved(const interleaved_image& image, const kernel& weights,
                      std::uint8_t* workspace)
{
    const index w = image.width;
    const index h = image.height;
    const index row_bytes = w * image.channels;
    const interleaved_layout l = layout_for(w, image.channels);
    std::uint8_t* const copy = workspace;
    std::uint8_t* const planes = copy + l.copy_bytes;
    std::uint8_t* above = planes + l.planes_bytes;
    std::uint8_t* next_above = above + l.above_bytes;
    // Views that are not the same one share no byte.
    const bool in_place = image.source == image.destination;
    for (index y0 = 0; y0 < h; y0 += chunk) {
        const int rows = smaller(chunk, h - y0);
        band_source from{image.source, image.source_stride, h, nullptr, y0, row_bytes};
        if (in_place) {
            if (y0 > 0) {
                std::uint8_t* const kept = next_above;
                next_above = above;
                above = kept;
                from.above = above;
            }
            if (y0 + chunk < h) {
                for (int k = 0; k < KERNEL_RADIUS; ++k) {
                    const index r = y0 + chunk - KERNEL_RADIUS + k;
                    std::memcpy(next_above + k * row_bytes, image.source + r * image.source_stride,
                                static_cast<std::size_t>(row_bytes));
                }
            }
        }
        interleaved_band(image, from, rows, l, weights, 0, w, copy, planes,
                         ahead_of(image, l.strip, y0 + chunk, 0));
    }
}

void blur_interleaved_piece(const interleaved_image& image, const kernel& weights,
                            std::uint8_t* workspace, index y0, index x_begin, index x_end)
{
    const interleaved_layout l = layout_for(image.width, image.channels);
    const band_source from{image.source, image.source_stride,         image.height, nullptr,
                           y0,           image.width * image.channels};
    interleaved_band(image, from, smaller(chunk, image.height - y0), l, weights, x_begin, x_end,
                     workspace, workspace + l.copy_bytes, {nullptr, 0, 0, 0});
}

} // namespace gaussblur::GAUSSBLUR_PATH
