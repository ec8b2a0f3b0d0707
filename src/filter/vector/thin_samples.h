// The blur of single-channel sample images a few pixels wide or tall, part
// of the sample body (vector/sample_body.h includes it after the routines
// it calls, in the path's namespace, under the same rules). The design is
// the byte body's for such images (vector/thin_images.h): the long pass runs
// down the lines side by side, each cut into stretches, one per lane, so
// that every lane works; the short pass is a single band's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifndef GAUSSBLUR_PATH
#error "included by vector/sample_body.h"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

// How lines lines of length samples are cut: per_line stretches each, of
// segment samples (the last shorter or empty), lane s * lines + c following
// line c from s * segment.
struct sample_stretches {
    int lines;
    int per_line;
    sample_index segment;
};

inline sample_stretches stretches_of(int lines, sample_index length)
{
    const int per_line = schedule::chunk / lines;
    return {lines, per_line, (length + per_line - 1) / per_line};
}

// Rows k0 .. k0 + count - 1 of stretch s's lanes from a run of count
// rows of lines floats. Each count of lines is its own copy, so that a
// piece moves through the compiler's own instructions for its size: a copy
// of a length it does not know is a library call, a tenth of an image 2
// samples wide on AVX2.
template <int lines = 1>
static void move_pieces(int count_lines, const float* run, int count, sample_window& source, int k0,
                        int s)
{
    if constexpr (lines < schedule::narrow) {
        if (count_lines == lines) {
            for (int k = 0; k < count; ++k) {
                std::memcpy(source.rows[k0 + k] + s * lines, run + k * lines,
                            sizeof(float) * lines);
            }
            return;
        }
        move_pieces<lines + 1>(count_lines, run, count, source, k0, s);
    }
}

// A chunk's outputs of the pass down lines: lane j's, consecutive, from
// samples + j * chunk samples on.
struct lane_outputs {
    alignas(64) std::uint8_t samples[schedule::chunk * schedule::chunk * 4];
};

// The pass down lines lines of length samples, sample p of line c at src +
// p * position_step + c * line_step. Each chunk's outputs go to
// emit(outputs, i0, rows): rows outputs of every lane from position i0 of
// its stretch on, while they are in cache.
template <typename Kind, typename Emit>
static void blur_sample_lines(const std::uint8_t* src, sample_index position_step,
                              sample_index line_step, sample_index length,
                              const sample_stretches& cut, const kernel& weights, const Emit& emit)
{
    const int lines = cut.lines;
    const int cols = cut.per_line * lines;
    // A stretch's window rows, where the lines lie side by side, are one run
    // of samples, widened at once and then moved piece by piece to their
    // rows: widened sample by sample, across the stretches row by row, they
    // took 0.46 of an image 2 samples wide on AVX2.
    const bool side_by_side = line_step == Kind::size && position_step == lines * Kind::size;
    constexpr int run_floats = 512;
    const int run_rows =
        run_floats / lines < schedule::window_rows ? run_floats / lines : schedule::window_rows;
    // Room for the last register that widen_row stores.
    alignas(64) float run[run_floats + schedule::narrow];
    sample_window source;
    for (sample_index i0 = 0; i0 < cut.segment; i0 += schedule::chunk) {
        const int rows = fewer(schedule::chunk, cut.segment - i0);
        const int needed = sample_window_rows(rows);
        for (int s = 0; s < cut.per_line; ++s) {
            for (int k0 = 0; k0 < needed; k0 += run_rows) {
                const int count = fewer(run_rows, needed - k0);
                const sample_index first = s * cut.segment + i0 - KERNEL_RADIUS + k0;
                if (side_by_side && first >= 0 && first + count <= length) {
                    widen_row<Kind>(src + first * position_step, run, count * lines);
                } else {
                    for (int k = 0; k < count; ++k) {
                        const std::uint8_t* at =
                            src + clamp_to_edge(first + k, length) * position_step;
                        for (int c = 0; c < lines; ++c) {
                            run[k * lines + c] = Kind::widen_one(at + c * line_step);
                        }
                    }
                }
                move_pieces(lines, run, count, source, k0, s);
            }
        }
        // The lanes beyond the stretches are computed with the others: zero,
        // so that no subnormal left there costs time.
        for (int k = 0; k < needed; ++k) {
            for (int i = cols; i < schedule::chunk; ++i) {
                source.rows[k][i] = 0.0f;
            }
        }
        lane_outputs done;
        blur_sample_chunk<Kind>(source, rows, cols, weights,
                                {done.samples, Kind::size, schedule::chunk * Kind::size});
        emit(done, i0, rows);
    }
}

// The pass down columns columns (at most a chunk) of an image of n rows,
// fewer than narrow, stride apart from src, into out. Beyond an edge every
// tap is the edge row, so the window is a table of the n rows, each
// widened once, rather than rows of floats: filled as a band's, most of a
// window was copies of the edge rows, a fifth of an image 2 samples wide on
// AVX2. The sums are filter_group's own, through the same routine.
// The rows of an image 1 or 2 samples tall, vectors x lanes columns from
// c: their pair at every distance is the sum of the two samples (of the
// sample and itself), so each product is made once for both rows, as in the
// byte body's filter_two_rows, and no group of four rows is computed for
// one or two.
template <int rows, int vectors, typename Tile>
static void filter_one_pair(const float* const* window_row, const kernel& weights, Tile& out, int c)
{
    static_assert(rows == 1 || rows == 2);
    const float* weight_of = weights.weight;
    asm("" : "+r"(weight_of));
    const float* const first = window_row[KERNEL_RADIUS];
    const float* const second = window_row[KERNEL_RADIUS + rows - 1];
    vec sum[schedule::group_rows][vectors];
    vec pair[vectors];
    const vec centre_weight = broadcast(weight_of[0]);
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) {
        const vec a = load(first + c + lanes * v);
        const vec b = load(second + c + lanes * v);
        sum[0][v] = mul(a, centre_weight);
        sum[1][v] = rows == 2 ? mul(b, centre_weight) : broadcast(0.0f);
        sum[2][v] = broadcast(0.0f);
        sum[3][v] = broadcast(0.0f);
        pair[v] = add(a, b);
    }
#pragma GCC unroll 16
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        const vec weight = broadcast(weight_of[d]);
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) {
            const vec product = mul(weight, pair[v]);
#pragma GCC unroll 2
            for (int i = 0; i < rows; ++i) {
                sum[i][v] = sums_on_multipliers && d % 2 == 0
                                ? add_on_multiplier(sum[i][v], product)
                                : add(sum[i][v], product);
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 2
            for (int i = 0; i < rows; ++i) {
                keep(sum[i][v]);
            }
        }
    }
    store_group(sum, out, 0, c);
}

template <int rows, typename Tile>
static void filter_pair_rows(const float* const* window_row, int columns, const kernel& weights,
                             Tile& sums)
{
    // Four registers across, as the byte body's filter_two_rows.
    constexpr int vectors = 4;
    static_assert(lanes * vectors <= schedule::chunk);
    int c = 0;
    for (; c + lanes * (vectors - 1) < columns; c += lanes * vectors) {
        filter_one_pair<rows, vectors>(window_row, weights, sums, c);
    }
    for (; c < columns; c += lanes) {
        filter_one_pair<rows, 1>(window_row, weights, sums, c);
    }
}

// The last rows rows (1 to 3) of an image of a few rows, group g, their
// window rows at window_row[k] (row g * 4 - 16 + k): only those rows' sums,
// filter_group's own, where a group of four computed one to three rows in
// vain.
template <int rows, int vectors, typename Tile>
static void filter_last_group(const float* const* window_row, const kernel& weights, Tile& out,
                              int g, int c)
{
    const float* weight_of = weights.weight;
    asm("" : "+r"(weight_of));
    vec sum[schedule::group_rows][vectors];
    const vec centre_weight = broadcast(weight_of[0]);
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 4
        for (int i = 0; i < schedule::group_rows; ++i) {
            sum[i][v] =
                i < rows ? mul(load(window_row[KERNEL_RADIUS + i] + c + lanes * v), centre_weight)
                         : broadcast(0.0f);
        }
    }
#pragma GCC unroll 16
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        const vec weight = broadcast(weight_of[d]);
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 4
            for (int i = 0; i < rows; ++i) {
                const vec below = load(window_row[KERNEL_RADIUS + i - d] + c + lanes * v);
                const vec above = load(window_row[KERNEL_RADIUS + i + d] + c + lanes * v);
                const vec product = mul(weight, add(below, above));
                sum[i][v] = sums_on_multipliers && d % 2 == 0
                                ? add_on_multiplier(sum[i][v], product)
                                : add(sum[i][v], product);
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) {
#pragma GCC unroll 4
            for (int i = 0; i < rows; ++i) {
                keep(sum[i][v]);
            }
        }
    }
    store_group(sum, out, g, c);
}

template <int rows, typename Tile>
static void filter_last_rows(const float* const* window_row, int columns, const kernel& weights,
                             Tile& sums, int g)
{
    // About as many sums as a group of four rows keeps.
    constexpr int wanted = 4 * group_vectors / rows;
    constexpr int vectors = wanted >= 4 ? 4 : (wanted >= 2 ? 2 : 1);
    static_assert(lanes * vectors <= schedule::chunk);
    int c = 0;
    for (; c + lanes * (vectors - 1) < columns; c += lanes * vectors) {
        filter_last_group<rows, vectors>(window_row, weights, sums, g, c);
    }
    for (; c < columns; c += lanes) {
        filter_last_group<rows, 1>(window_row, weights, sums, g, c);
    }
}

template <typename Kind, typename Tile>
static void filter_few_rows(const float* const* window_row, int n, int columns,
                            const kernel& weights, Tile& sums)
{
    if (n == 1) {
        filter_pair_rows<1>(window_row, columns, weights, sums);
        return;
    }
    if (n == 2) {
        filter_pair_rows<2>(window_row, columns, weights, sums);
        return;
    }
    const int whole_groups = n / schedule::group_rows;
    for (int g = 0; g < whole_groups; ++g) {
        const float* const* at = window_row + g * schedule::group_rows;
        int c = 0;
        for (; c + lanes * (group_vectors - 1) < columns; c += lanes * group_vectors) {
            filter_group_from<group_vectors>([at, c](int k) { return at[k] + c; }, weights, sums, g,
                                             c);
        }
        if (c < columns) {
            filter_group_from<1>([at, c](int k) { return at[k] + c; }, weights, sums, g, c);
        }
    }
    static_assert(schedule::group_rows == 4);
    const float* const* at = window_row + whole_groups * schedule::group_rows;
    switch (n - whole_groups * schedule::group_rows) {
    case 1:
        filter_last_rows<1>(at, columns, weights, sums, whole_groups);
        break;
    case 2:
        filter_last_rows<2>(at, columns, weights, sums, whole_groups);
        break;
    case 3:
        filter_last_rows<3>(at, columns, weights, sums, whole_groups);
        break;
    default:
        break;
    }
}

template <typename Kind>
static void blur_few_rows(const std::uint8_t* src, sample_index stride, int n, int columns,
                          const kernel& weights, const sample_out& out)
{
    alignas(64) float rows[schedule::narrow][schedule::chunk];
    for (int r = 0; r < n; ++r) {
        widen_row<Kind>(src + r * stride, rows[r], columns);
        for (int i = (columns + lanes - 1) / lanes * lanes; i < schedule::chunk; ++i) {
            rows[r][i] = 0.0f;
        }
    }
    const float* window_row[schedule::window_rows];
    for (int k = 0; k < schedule::window_rows; ++k) {
        window_row[k] = rows[clamp_to_edge(k - KERNEL_RADIUS, n)];
    }
    if constexpr (transposes_samples && Kind::size == 2) {
        pair_tile<Kind> pairs;
        filter_few_rows<Kind>(window_row, n, columns, weights, pairs);
        write_pair_tile<Kind>(pairs, n, columns, out);
    } else {
        sample_tile sums;
        filter_few_rows<Kind>(window_row, n, columns, weights, sums);
        write_sample_tile<Kind>(sums, n, columns, out);
    }
}

// The workspace of a thin single-channel image: for a short one the
// transposed outputs of its short pass, for a narrow one in place a copy of
// the source. Zero where the image is no thin one.
template <typename Kind>
static std::size_t thin_samples_workspace(sample_index width, sample_index height, int channels)
{
    if (channels != 1 || (width >= schedule::narrow && height >= schedule::narrow)) {
        return 0;
    }
    return static_cast<std::size_t>((width * height * Kind::size + 63) / 64 * 64);
}

// A single-channel image fewer than narrow pixels wide or tall, blurred
// whole; false for any other. It may be blurred in place.
template <typename Kind>
static bool blur_thin_samples(const interleaved_image& image, const kernel& weights,
                              std::uint8_t* workspace)
{
    const sample_index w = image.width;
    const sample_index h = image.height;
    if (image.channels != 1 || (w >= schedule::narrow && h >= schedule::narrow)) {
        return false;
    }
    const sample_index dst_stride = image.destination_stride;
    if (w < schedule::narrow) {
        // The columns are the lines. A chunk's outputs of stretch s of every
        // column are then a short image of their own, width lines of chunk
        // samples, which the short pass blurs down its columns into the
        // destination's rows at once. In place, a later chunk's window
        // would read rows already written, so the source is copied first.
        const std::uint8_t* src = image.source;
        sample_index src_stride = image.source_stride;
        if (src == image.destination) {
            for (sample_index r = 0; r < h; ++r) {
                std::memcpy(workspace + r * w * Kind::size, src + r * src_stride,
                            static_cast<std::size_t>(w * Kind::size));
            }
            src = workspace;
            src_stride = w * Kind::size;
        }
        const sample_stretches cut = stretches_of(static_cast<int>(w), h);
        const auto across = [&](const lane_outputs& done, sample_index i0, int rows) {
            for (int s = 0; s < cut.per_line; ++s) {
                const sample_index first = s * cut.segment + i0;
                if (first >= h) {
                    break;
                }
                const sample_out to{image.destination + first * dst_stride, Kind::size, dst_stride};
                blur_few_rows<Kind>(done.samples + s * w * schedule::chunk * Kind::size,
                                    schedule::chunk * Kind::size, static_cast<int>(w),
                                    fewer(rows, h - first), weights, to);
            }
        };
        blur_sample_lines<Kind>(src, src_stride, Kind::size, h, cut, weights, across);
        return true;
    }
    // The short pass first, a single band's, transposed: a row of height
    // samples per column, in the workspace; then the rows are the lines,
    // each chunk's outputs copied to their rows.
    std::uint8_t* const transposed = workspace;
    for (sample_index x0 = 0; x0 < w; x0 += schedule::chunk) {
        const sample_out to{transposed + x0 * h * Kind::size, Kind::size, h * Kind::size};
        blur_few_rows<Kind>(image.source + x0 * Kind::size, image.source_stride,
                            static_cast<int>(h), fewer(schedule::chunk, w - x0), weights, to);
    }
    const sample_stretches cut = stretches_of(static_cast<int>(h), w);
    const auto out = [&](const lane_outputs& done, sample_index i0, int rows) {
        for (int s = 0; s < cut.per_line; ++s) {
            const sample_index first = s * cut.segment + i0;
            if (first >= w) {
                break;
            }
            const sample_index count = fewer(rows, w - first);
            for (sample_index r = 0; r < h; ++r) {
                std::uint8_t* to = image.destination + r * dst_stride + first * Kind::size;
                const std::uint8_t* from =
                    done.samples + (s * h + r) * schedule::chunk * Kind::size;
                // A whole chunk's copy is of a length the compiler knows, so
                // no library call: those took a fifth of an image 15 samples
                // tall on AVX2.
                if (count == schedule::chunk) {
                    std::memcpy(to, from, schedule::chunk * Kind::size);
                } else {
                    std::memcpy(to, from, static_cast<std::size_t>(count * Kind::size));
                }
            }
        }
    };
    blur_sample_lines<Kind>(transposed, h * Kind::size, Kind::size, w, cut, weights, out);
    return true;
}

} // namespace gaussblur::GAUSSBLUR_PATH
