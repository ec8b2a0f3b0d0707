// The sizes that shape the vector schedule (blur_body.h). They are shared
// with the tests, whose image sizes are derived from them so that every edge
// of the schedule is crossed whatever the constants are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gaussblur/filter.h"

namespace gaussblur::schedule {

// Output rows and columns of one chunk, and the rows of a band: 64 rows of
// a 1920-pixel image, transposed, stay in the second-level cache (bands of
// 64 to 128 rows measured alike, 16 to 32 much slower), and a chunk's float
// rows in the first-level cache.
inline constexpr int chunk = 64;
// Source rows that a chunk reads: its own and the radius on either side.
inline constexpr int window_rows = chunk + 2 * KERNEL_RADIUS;
// Output rows computed together: their pair sums share source rows, so
// each distance loads two new rows for four pairs.
inline constexpr int group_rows = 4;
inline constexpr int groups = chunk / group_rows;
static_assert(chunk % group_rows == 0);
// A single row or column is cut into this many stretches, one per lane of a
// chunk's columns.
inline constexpr int stretches = chunk;
// An image fewer columns (or rows) wide than this blurs each column (or row)
// as a signal in stretches, so that no lane of a 16-float register idles.
inline constexpr int narrow = 16;
static_assert(narrow <= chunk);
// Lines of an image fewer than narrow pixels wide or tall are blurred side
// by side, each cut into chunk / lines stretches, except this many: 64 / 3
// stretches leave a lane idle and make window rows of pieces of three
// floats, and side by side they took up to 1.14 times as long on an AMD
// EPYC of family 26, so each is blurred as a signal of its own.
inline constexpr int separate_lines = 3;
static_assert(separate_lines > 1 && separate_lines < narrow);
// Images narrow to fewer than lined_up columns (or rows) wide blur their
// long pass as lines side by side too, rather than in bands: a band's
// chunk holds as many columns as the image is wide, computed in whole
// groups of registers, so an image 17 pixels wide computed 32 columns for
// 17 on AVX-512; lines side by side fill a chunk's columns.
inline constexpr int lined_up = 33;
static_assert(lined_up > narrow && lined_up <= chunk);
// The pass across an image fewer than paired_below pixels wide or tall
// adds each distinct pair of its rows once (vector/thin_images.h) rather
// than going through a band's window, most of which repeats the edge rows:
// an image 17 pixels wide took 0.96 times the band's time on AVX-512 so,
// 0.94 on AVX2.
// 80 pairs of a chunk's floats, 20 KiB of stack, at 17 rows.
inline constexpr int paired_below = 18;
static_assert(paired_below >= narrow && paired_below <= lined_up);
// Bands at least strips_from columns wide are blurred in strips of strip
// columns: a band of 8000 columns (96 window rows, 64 rows of copy written
// and read back, 64 rows of output: about 288 bytes a column) outgrows a
// second-level cache of 2 MiB, a strip of 1024 does not.
inline constexpr int strip = 1024;
inline constexpr int strips_from = 2 * strip;
static_assert(strip % chunk == 0 && strip >= 2 * chunk);
// The interleaved entry cuts a band of c interleaved channels into strips
// of interleaved_strip[c] pixels, about strip bytes of each row, once the
// image is two strips wide. A table rather than a function: an inline
// function shared by the paths' units could be built for the wrong CPU.
inline constexpr int interleaved_strip[5] = {0, strip / chunk* chunk, strip / 2 / chunk* chunk,
                                             strip / 3 / chunk* chunk, strip / 4 / chunk* chunk};
static_assert(interleaved_strip[4] >= 2 * chunk);
// From this many pixels on, a band's first pass asks for the rows that the
// next band's adds to its window before it needs them: a smaller image's
// rows come from cache anyway.
inline constexpr std::int64_t fetch_ahead_from = std::int64_t{1} << 21;
// The side of the square byte block of the transposes.
inline constexpr int block_side = 16;
static_assert(chunk % block_side == 0);

// Where a chunk's columns go. Column c holds consecutive outputs of one line
// (a column of the pass): its rows go to base + (c % lines) * line_stride +
// (c / lines) * stride, as far as extent - (c / lines) * stride bytes allow.
// One line per stretch (lines 1) is the common case: column c at base +
// c * stride. A plain aggregate, so every path's code can take it.
struct columns_out {
    std::uint8_t* base;
    std::ptrdiff_t stride;
    std::ptrdiff_t extent;
    int lines = 1;
    std::ptrdiff_t line_stride = 0;
};

} // namespace gaussblur::schedule
