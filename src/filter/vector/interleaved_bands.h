// The blur of interleaved channels on the caller's thread, part of the
// vector body (blur_body.h includes it at its end, in the path's namespace,
// under the same rules). Beside blur_body.h's operations it needs the
// path's pack_rows(r0, r1, r2, r3): to_pixel of four rows of sums, row by
// row in each 128-bit lane (byte 4 i + c of a lane is row i's column c).
//
// A pass down the columns does not care which channel a column of bytes
// holds: the first pass runs over the rows' width * channels bytes as it
// would over a grey image that wide, into the band's transposed copy. For
// one to three channels, channel c of pixel p is row p * channels + c of
// that copy; the second pass of channel c then runs down every
// channels-th row of it into a plane of its own, and the band's planes are
// interleaved into the destination while they are still in the
// second-level cache. Four channels need neither planes nor transposes:
// see quads_out below. Bands go in strips of pixel columns, a strip's
// second pass a chunk behind its first, as blur_bands does for wide
// images, so that a band of a colour image stays in cache.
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

// Four channels: a group's four rows of four consecutive columns, packed
// row by row (pack_rows), are sixteen bytes, a quad, already in the order
// that each pass wants. Down the columns the four columns are a pixel's
// channels and the rows the band's: the band's copy holds each pixel's
// rows one after another, each row's four channels together, in whole
// quads. Along the rows, from that copy, a chunk's columns are the four
// channels of a quarter of the band's rows and its rows are pixels: a quad
// is four pixels of one image row, as the destination holds them. So each
// quad is stored where it belongs, with no plane per channel, no
// interleaving and no transpose. On the EPYC of docs/speed.md that took
// RGBA 1920 x 1080 from 1.01 to 0.95 times four grey planes on SSE2, from
// 1.05 to 0.96 on AVX2 and from 1.05 to 1.03 on AVX-512.
static_assert(schedule::group_rows == 4 && lanes % 4 == 0);

struct quads_out {
    std::uint8_t* base; // quad j of group g at base + j * stride + 16 * g
    index stride;
    int count; // quads stored per group, the rest lie past the outputs
    int bytes; // bytes stored from base + j * stride on, at most
};

inline constexpr int quad_bytes = 16;

// The few quads at the ragged edges of the outputs, out of the way of the
// stores of whole ones.
[[gnu::noinline, gnu::cold]] static void store_some_quads(const std::uint8_t* packed,
                                                          std::uint8_t* at, index stride, int quads,
                                                          std::size_t bytes)
{
    for (int k = 0; k < quads; ++k) {
        std::memcpy(at + k * stride, packed + k * quad_bytes, bytes);
    }
}

// Quads j .. j + lanes / 4 - 1 of group g from the packed rows' bytes,
// those inside the outputs: whole, each one store of a part of the
// register.
template <typename Packed>
static inline void store_quads(const Packed& rows, const quads_out& out, int g, int j)
{
    constexpr int quads = lanes / 4;
    // Read before any store, which could alias them.
    const index stride = out.stride;
    const int count = out.count;
    const index start = index{quad_bytes} * g;
    const index left = out.bytes - start;
    const auto* const packed = reinterpret_cast<const std::uint8_t*>(&rows);
    std::uint8_t* const at = out.base + j * stride + start;
    if (j + quads <= count && left >= quad_bytes) {
#pragma GCC unroll 4
        for (int k = 0; k < quads; ++k) {
            std::memcpy(at + k * stride, packed + k * quad_bytes, quad_bytes);
        }
        return;
    }
    store_some_quads(packed, at, stride, smaller(quads, count - j),
                     static_cast<std::size_t>(left < quad_bytes ? left : quad_bytes));
}

template <int vectors>
static void store_group(vec (&sum)[schedule::group_rows][vectors], quads_out& out, int g, int c)
{
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) {
        store_quads(pack_rows(sum[0][v], sum[1][v], sum[2][v], sum[3][v]), out, g,
                    (c + lanes * v) / 4);
    }
}

// blur_chunk's loop, storing quads; the requests for ahead's rows sit in
// this body for the same reason as there. With subnormal the window holds
// window_row's pixels.
template <bool subnormal = false>
inline void blur_chunk_quads(const window& source, int rows, int cols, const kernel& weights,
                             quads_out out, const std::uint8_t* ahead = nullptr, index stride = 0,
                             int ahead_rows = 0)
{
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
            subnormal_group(source, at, cols, out, g);
            continue;
        }
        for (; c + lanes * (group_vectors - 1) < cols; c += lanes * group_vectors) {
            filter_group<group_vectors>(at + c, weights, out, g, c);
        }
        if (c < cols) {
            filter_group<1>(at + c, weights, out, g, c);
        }
    }
}

// The first pass of byte columns x_begin .. x_end - 1 of the band of rows
// rows from from.y0, into copy: a row of rows bytes per byte column, the
// first for column x_begin, or with quad_stride, four channels' quads, a
// row of quad_stride bytes per pixel, the first for pixel x_begin / 4.
// clang-tidy does not see the writes through the columns that copy starts.
// NOLINTBEGIN(readability-non-const-parameter)
inline void vertical_interleaved(const band_source& from, int rows, const kernel& weights,
                                 index x_begin, index x_end, std::uint8_t* copy,
                                 const strip_ahead& ahead, index quad_stride)
{
    window source;
    const int needed = window_rows_for(rows);
    const bool subnormal = subnormal_pixels && suits_subnormal_pixels(weights);
    if (subnormal) {
        scale_weights(weights, source.scaled);
    }
    // Captured by default: where subnormal_pixels is false, subnormal is a
    // constant, and clang warns of its capture by name as unused.
    const auto fill_row = [=](const std::uint8_t* bytes, float* row, int length) {
        if (subnormal) {
            window_row(bytes, row, length);
        } else {
            convert_row(bytes, row, length);
        }
    };
    for (index x0 = x_begin; x0 < x_end; x0 += chunk) {
        const int count = smaller(chunk, x_end - x0);
        // Inside the image, below the rows kept aside and a whole chunk
        // wide, the rows go through one loop of whole conversions.
        const index first = from.y0 - KERNEL_RADIUS;
        const bool inside = count == chunk && first >= 0 && first + needed <= from.height &&
                            (from.above == nullptr || first >= from.y0);
        index previous = -1;
        for (int k = 0; inside && k < needed; ++k) {
            fill_row(from.rows + (first + k) * from.stride + x0, source.rows[k], chunk);
        }
        for (int k = 0; !inside && k < needed; ++k) {
            const index r = clamp_to_edge(from.y0 - KERNEL_RADIUS + k, from.height);
            float* row = source.rows[k];
            if (r == previous) {
                std::memcpy(row, source.rows[k - 1], sizeof source.rows[k]);
                continue;
            }
            previous = r;
            fill_row(source_row(from, r) + x0, row, count);
            // 0.0f is the subnormal pixel 0 as well.
            for (int i = count; i < chunk; ++i) {
                row[i] = 0.0f;
            }
        }
        const index span = x0 - x_begin;
        const bool asks = span < ahead.bytes;
        const std::uint8_t* const next = asks ? ahead.first + span : nullptr;
        const int next_rows = asks ? ahead.rows : 0;
        if (quad_stride > 0) {
            const quads_out quads{copy + span / 4 * quad_stride, quad_stride, count / 4,
                                  static_cast<int>(quad_stride)};
            if (subnormal) {
                blur_chunk_quads<true>(source, rows, count, weights, quads, next, ahead.stride,
                                       next_rows);
            } else {
                blur_chunk_quads(source, rows, count, weights, quads, next, ahead.stride,
                                 next_rows);
            }
            continue;
        }
        const schedule::columns_out out{copy + span * rows, rows, (x_end - x0) * rows};
        if (subnormal) {
            blur_chunk<true>(source, rows, count, weights, out, next, ahead.stride, next_rows);
        } else {
            blur_chunk(source, rows, count, weights, out, next, ahead.stride, next_rows);
        }
    }
}
// NOLINTEND(readability-non-const-parameter)

// The pass along the rows of a band of rows rows of four channels from its
// copy of quads (pixel p's at copy + (p - origin) * quad_stride; width
// pixels in all), outputs x_begin .. x_end - 1 of each row into out
// (output x_begin of the band's first row, rows out_stride apart). The
// channels of a quarter of a chunk's rows are a chunk's columns; its
// consecutive chunks go along those rows, each sharing window rows with the
// one before as horizontal_rows's do. clang-tidy does not see the writes
// through the quads that out starts.
// NOLINTBEGIN(readability-non-const-parameter)
inline void horizontal_quads(const std::uint8_t* copy, index quad_stride, index width, int rows,
                             const kernel& weights, std::uint8_t* out, index out_stride,
                             index x_begin, index x_end, index origin)
{
    constexpr int shared = 2 * KERNEL_RADIUS;
    constexpr int rows_per_chunk = chunk / 4;
    window source;
    const bool subnormal = subnormal_pixels && suits_subnormal_pixels(weights);
    if (subnormal) {
        scale_weights(weights, source.scaled);
    }
    for (int y = 0; y < rows; y += rows_per_chunk) {
        const int columns = 4 * smaller(rows_per_chunk, rows - y);
        for (index x0 = x_begin; x0 < x_end; x0 += chunk) {
            const int outputs = smaller(chunk, x_end - x0);
            int from = 0;
            if (x0 > x_begin) {
                move_floats(source.rows[chunk], source.rows[0], chunk * shared);
                from = shared;
            }
            fill_window(copy + 4 * y, quad_stride, width, columns, x0, from,
                        window_rows_for(outputs), source, origin, subnormal);
            const quads_out quads{out + y * out_stride + (x0 - x_begin) * 4, out_stride,
                                  columns / 4, 4 * outputs};
            if (subnormal) {
                blur_chunk_quads<true>(source, outputs, columns, weights, quads);
            } else {
                blur_chunk_quads(source, outputs, columns, weights, quads);
            }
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
// the band's output planes of a strip (none for four channels), and two
// sets of rows kept for the band below (in place only).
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
    l.planes_bytes = channels == 4 ? 0 : whole_lines(channels * l.plane_bytes);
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
    // Four channels' copy holds quads, a pixel's rows in whole groups.
    const index quad_stride =
        channels == 4
            ? index{quad_bytes} * ((rows + schedule::group_rows - 1) / schedule::group_rows)
            : 0;
    const index column_bytes = channels == 4 ? quad_stride : channels * rows;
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
                             x1 < read_end ? ahead_of(image, l.strip, from.y0, x1) : after,
                             quad_stride);
        const index out_begin = x0 == read_begin ? x_begin : x0 - interleaved_lag;
        const index out_end = x1 == read_end ? x_end : x1 - interleaved_lag;
        if (out_end <= out_begin) {
            continue;
        }
        if (channels == 4) {
            horizontal_quads(copy, quad_stride, w, rows, weights,
                             image.destination + from.y0 * image.destination_stride +
                                 out_begin * channels,
                             image.destination_stride, out_begin, out_end, first_column);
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
