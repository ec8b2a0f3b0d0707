// Parameterised suites that run once per blur implementation compiled in,
// each case named after the implementation it checks, and the image sizes
// that cross every edge of the vector schedule.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blur_dispatch.h"
#include "gaussblur/filter.h"
#include "vector/schedule_constants.h"

namespace gaussblur {

inline const blur_implementation& implementation_at(std::size_t index)
{
    std::size_t count = 0;
    return blur_implementations(&count)[index];
}

// The parameter of such a suite: an index into the implementation table.
inline auto every_implementation()
{
    std::size_t count = 0;
    blur_implementations(&count);
    return testing::Range<std::size_t>(0, count);
}

inline std::string implementation_name(const testing::TestParamInfo<std::size_t>& info)
{
    return implementation_at(info.param).name;
}

// Weights that build_kernel never makes, taken in pairs (centre, others):
// huge, infinite, negative, NaN beside numbers, and one too large for a sum
// of subnormal pixels to stay normal.
inline constexpr float weights_no_kernel_has[] = {1e30f, INFINITY, -INFINITY, -1.0f,
                                                  NAN,   1e7f,     8.5e6f,    0.5f};

// The centre weight, then others at every third distance and a quarter of
// others at the rest, so that the weights rise and fall from the centre out.
inline kernel odd_kernel(float centre, float others)
{
    kernel weights{};
    weights.weight[0] = centre;
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        weights.weight[d] = d % 3 == 0 ? others : others * 0.25f;
    }
    return weights;
}

struct size_case {
    int width;
    int height;
    const char* crosses; // the schedule edge the size sits on, or why it is here
};

// Adds n - 1, n and n + 1 as the width and as the height: the second pass
// runs down the transposed image, so every edge of the schedule is met once
// along each dimension. The other dimension is odd and on no edge.
inline void around(std::vector<size_case>& all, int n, const char* crosses)
{
    for (int k = n - 1; k <= n + 1; ++k) {
        if (k >= 1) {
            all.push_back({k, 37, crosses});
            all.push_back({37, k, crosses});
        }
    }
}

inline std::vector<size_case> sizes()
{
    using namespace schedule;
    std::vector<size_case> all;
    for (int width = 1; width <= 80; ++width) {
        all.push_back({width, 1 + (width * 7) % 40, "every small width"});
    }
    for (int height = 1; height <= 40; ++height) {
        all.push_back({1 + (height * 13) % 80, height, "every small height, odd ones included"});
    }
    // A chunk is chunk x chunk outputs; the last one of a band, and of the
    // second pass down a band, is partial. Bands are chunk rows, and each
    // band's first pass runs one band ahead of the second.
    around(all, chunk, "chunk");
    around(all, 2 * chunk, "two chunks, two bands");
    around(all, 3 * chunk, "a band between two others");
    // A whole chunk's window inside the image is converted without the edge
    // rule; the second band's and chunk's windows end on the last row and
    // column here, or one before or after it.
    for (int k = 2 * chunk + KERNEL_RADIUS - 1; k <= 2 * chunk + KERNEL_RADIUS + 1; ++k) {
        all.push_back({k, k, "a whole chunk's window ending on the image's edge"});
    }
    // Rows are computed group_rows at a time; a partial group's extra rows
    // are computed and never stored.
    around(all, group_rows, "group rows");
    around(all, chunk + group_rows, "group rows in a second chunk");
    // A group is group_vectors registers across, for every register width
    // and count a path may have (4, 8 or 16 floats, one or two registers); a
    // chunk ends in a partial group.
    for (const int lanes : {4, 8, 16}) {
        for (const int vectors : {1, 2}) {
            around(all, lanes * vectors, "group width");
            around(all, chunk + lanes * vectors, "group width in a second chunk");
        }
    }
    // Below narrow columns (rows) each column (row) is a signal of its own;
    // below lined_up the long pass may run down lines side by side, and
    // below paired_below the short one adds each distinct pair once.
    around(all, narrow, "narrow");
    around(all, lined_up, "lines side by side");
    around(all, paired_below, "distinct pairs added once");
    around(all, separate_lines, "lines blurred apart, each a signal of its own");
    // Bytes leave a chunk transposed in blocks of block_side; the ragged
    // edges go on their own.
    around(all, block_side, "transposed block");
    around(all, chunk + block_side, "transposed block in a second chunk");
    // Wide rows with many chunks and a partial last group; a tall narrow
    // image whose second pass has many chunks.
    for (const size_case big :
         {size_case{1920, 3, "wide"}, size_case{2047, 2, "wide"}, size_case{2048, 17, "wide"},
          size_case{2049, 1, "wide"}, size_case{4113, 33, "wide"}, size_case{3, 700, "tall"},
          size_case{2 * chunk + 2, 3 * chunk + 8, "bands and chunks, both partial"}}) {
        all.push_back(big);
    }
    // Bands strips_from columns wide or wider go in strips of strip columns,
    // each strip's second pass a chunk behind its first, and every band but
    // a slab's first and last keeps the last columns of a strip for the next
    // one's second pass; from the fourth band on, bands take turns in two
    // copies. The last strip may be a column or a partial chunk.
    for (const int width :
         {strips_from - 1, strips_from, strips_from + 1, strips_from + strip + 70}) {
        all.push_back({width, 2 * chunk + 5, "strips"});
    }
    all.push_back({strips_from + strip + 70, 3 * chunk + 1, "strips, three bands"});
    all.push_back({strips_from + chunk - 1, 5 * chunk - 3, "strips, bands taking turns"});
    // A single row or column is cut into stretches; one longer than
    // stretches x chunk pixels spans more than one chunk of each stretch, and
    // its last stretch is shorter than the others or empty.
    constexpr int signal = stretches * chunk;
    for (const int length :
         {stretches - 1, stretches + 1, signal - 1, signal + 1, 2 * signal + 100}) {
        all.push_back({1, length, "single column in stretches"});
        all.push_back({length, 1, "single row in stretches"});
    }
    // Lines a few pixels apart cross a chunk of their stretches as well; the
    // shortest lengths that do are enough. Side by side, each count of lines
    // has a window filled by its own copy of the code.
    for (const int length : {signal - 1, signal + 1}) {
        for (int lines = 2; lines < lined_up; ++lines) {
            all.push_back({lines, length, "columns of a few lines in stretches"});
            all.push_back({length, lines, "rows of a few lines in stretches"});
        }
    }
    return all;
}

} // namespace gaussblur
