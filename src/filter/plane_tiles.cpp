// Moved here from the Python package, which cut its planes so; the
// schedule is the same.
#include "plane_tiles.h"

#include <algorithm>
#include <cstring>

namespace gaussblur {
namespace {

constexpr std::int64_t context = 2 * KERNEL_RADIUS;
constexpr std::int64_t band_pixels = std::int64_t{1} << 28;

std::int64_t integer_sqrt(std::int64_t n)
{
    std::int64_t root = 0;
    for (std::int64_t step = std::int64_t{1} << 31; step > 0; step >>= 1) {
        if ((root + step) * (root + step) <= n) {
            root += step;
        }
    }
    return root;
}

strided_plane offset(strided_plane view, std::int64_t y, std::int64_t x)
{
    view.data += static_cast<std::ptrdiff_t>(y) * view.row_stride +
                 static_cast<std::ptrdiff_t>(x) * view.column_stride;
    return view;
}

strided_plane packed(std::uint8_t* data, std::int64_t width)
{
    return {data, static_cast<std::ptrdiff_t>(width), 1};
}

bool is_packed(strided_plane view, std::int64_t width)
{
    return view.column_stride == 1 && view.row_stride == width;
}

bool same_plane(strided_plane a, strided_plane b)
{
    return a.data == b.data && a.row_stride == b.row_stride && a.column_stride == b.column_stride;
}

// One channel out of interleaved pixels or into them: with the spacing
// known the compiler turns the loop into shuffles.
template <int from_step, int to_step>
void copy_row(const std::uint8_t* from, std::uint8_t* to, std::int64_t width)
{
    for (std::int64_t x = 0; x < width; ++x) {
        to[x * to_step] = from[x * from_step];
    }
}

void copy_row(const std::uint8_t* from, std::ptrdiff_t from_step, std::uint8_t* to,
              std::ptrdiff_t to_step, std::int64_t width)
{
    if (to_step == 1 && from_step >= 2 && from_step <= 4) {
        (from_step == 2   ? copy_row<2, 1>
         : from_step == 3 ? copy_row<3, 1>
                          : copy_row<4, 1>)(from, to, width);
        return;
    }
    if (from_step == 1 && to_step >= 2 && to_step <= 4) {
        (to_step == 2   ? copy_row<1, 2>
         : to_step == 3 ? copy_row<1, 3>
                        : copy_row<1, 4>)(from, to, width);
        return;
    }
    for (std::int64_t x = 0; x < width; ++x) {
        *to = *from;
        from += from_step;
        to += to_step;
    }
}

// Copies a height x width plane; source and destination are the same view
// or share no byte.
void copy_plane(strided_plane source, strided_plane destination, std::int64_t height,
                std::int64_t width)
{
    if (same_plane(source, destination)) {
        return;
    }
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* from = offset(source, y, 0).data;
        std::uint8_t* to = offset(destination, y, 0).data;
        if (source.column_stride == 1 && destination.column_stride == 1) {
            std::memcpy(to, from, static_cast<std::size_t>(width));
            continue;
        }
        copy_row(from, source.column_stride, to, destination.column_stride, width);
    }
}

// A plane whose destination is packed is blurred where it lands, band by
// band if need be, with no tile of its own.
bool blurs_in_destination(const tile_plan& plan, bool destination_packed)
{
    return !plan.columns_cut && destination_packed;
}

// Bands of full rows blurred in a packed destination that already holds the
// input. Each band's call reads its 16 rows of context on either side and
// overwrites them: above, the previous band's output, which is set aside and
// put back, with the input those rows had before it, kept from the previous
// band; below, the input the next band reads, set aside and put back.
void blur_bands_in_place(std::uint8_t* plane, std::int64_t height, std::int64_t width,
                         const kernel& weights, int threads, const tile_plan& plan,
                         std::uint8_t* workspace)
{
    const auto row_bytes = static_cast<std::size_t>(width);
    const auto context_bytes = static_cast<std::size_t>(KERNEL_RADIUS) * row_bytes;
    std::uint8_t* scratch = workspace;
    std::uint8_t* input_above = scratch + static_cast<std::size_t>(plan.rows_in) * row_bytes;
    std::uint8_t* output_above = input_above + context_bytes;
    std::uint8_t* input_below = output_above + context_bytes;
    auto row = [&](std::int64_t y) {
        return plane + static_cast<std::size_t>(y) * row_bytes;
    };
    auto rows = [&](std::int64_t from, std::int64_t to) {
        return static_cast<std::size_t>(to - from) * row_bytes;
    };

    for (std::int64_t y0 = 0; y0 < height; y0 += plan.rows_out) {
        // Rows above y0 hold their output, rows from y0 on their input.
        const std::int64_t y1 = std::min(height, y0 + plan.rows_out);
        const std::int64_t top = std::max<std::int64_t>(0, y0 - KERNEL_RADIUS);
        const std::int64_t bottom = std::min(height, y1 + KERNEL_RADIUS);
        std::memcpy(output_above, row(top), rows(top, y0));
        std::memcpy(row(top), input_above, rows(top, y0));
        const std::int64_t kept = std::max<std::int64_t>(0, y1 - KERNEL_RADIUS);
        std::memcpy(input_above, row(kept), rows(kept, y1));
        std::memcpy(input_below, row(y1), rows(y1, bottom));
        blur_image_parallel(row(top), scratch, static_cast<int>(width),
                            static_cast<int>(bottom - top), weights, threads);
        std::memcpy(row(top), output_above, rows(top, y0));
        std::memcpy(row(y1), input_below, rows(y1, bottom));
    }
}

} // namespace

tile_plan plan_tiles(std::int64_t height, std::int64_t width, std::int64_t pixel_limit)
{
    tile_plan plan{height, width, height, width, false, false};
    if (height * width <= pixel_limit) {
        return plan;
    }
    // Past the limit, bands need not be as large as it allows: a quarter of
    // a gigapixel keeps every thread busy and the two band buffers small,
    // while the repeated context rows stay well under one per cent.
    pixel_limit = std::min(pixel_limit, band_pixels);
    if (width * (context + 1) <= pixel_limit) {
        // Full rows: only the cuts between bands need context.
        plan.rows_in = pixel_limit / width;
        plan.rows_out = plan.rows_in - context;
        plan.rows_cut = true;
        return plan;
    }
    // Rows too long for a band of full rows: square-ish tiles keep the
    // repeated context small.
    plan.rows_in = std::min(height, std::max(context + 1, integer_sqrt(pixel_limit)));
    if (plan.rows_in < height) {
        plan.rows_cut = true;
        plan.rows_out = plan.rows_in - context;
    }
    plan.columns_in = pixel_limit / plan.rows_in;
    plan.columns_out = plan.columns_in - context;
    plan.columns_cut = true;
    return plan;
}

std::size_t plane_tiles_workspace(const tile_plan& plan, std::int64_t height, std::int64_t width,
                                  bool source_is_destination, bool destination_packed)
{
    const auto tile = static_cast<std::size_t>(plan.rows_in * plan.columns_in);
    if (blurs_in_destination(plan, destination_packed)) {
        // The scratch buffer, and for bands the three sets of context rows.
        return tile + (plan.rows_cut ? static_cast<std::size_t>(3 * KERNEL_RADIUS * width) : 0);
    }
    std::size_t bytes = 2 * tile; // scratch and tile
    if (source_is_destination && plan.rows_cut && !plan.columns_cut) {
        bytes += static_cast<std::size_t>(KERNEL_RADIUS * width);
    }
    if (source_is_destination && plan.columns_cut) {
        bytes += static_cast<std::size_t>(height * width);
    }
    return bytes;
}

void blur_plane_in_tiles(strided_plane source, strided_plane destination, std::int64_t height,
                         std::int64_t width, const kernel& weights, int threads,
                         const tile_plan& plan, bool source_is_destination, std::uint8_t* workspace)
{
    if (blurs_in_destination(plan, is_packed(destination, width))) {
        copy_plane(source, destination, height, width);
        if (plan.rows_cut) {
            blur_bands_in_place(destination.data, height, width, weights, threads, plan, workspace);
        } else {
            blur_image_parallel(destination.data, workspace, static_cast<int>(width),
                                static_cast<int>(height), weights, threads);
        }
        return;
    }
    const auto tile_bytes = static_cast<std::size_t>(plan.rows_in * plan.columns_in);
    std::uint8_t* scratch = workspace;
    std::uint8_t* tile = scratch + tile_bytes;
    std::uint8_t* spare = tile + tile_bytes;

    // Tiles cut across rows and columns would each overwrite context that
    // the tiles beside and below still read: those planes are read from a
    // copy. Bands of full rows overwrite only the rows above the next band,
    // which are kept aside before the band is blurred.
    if (source_is_destination && plan.columns_cut) {
        const strided_plane copy = packed(spare, width);
        copy_plane(source, copy, height, width);
        source = copy;
        source_is_destination = false;
    }
    const bool carries_rows = source_is_destination && plan.rows_cut;
    const strided_plane carry = packed(spare, width);

    for (std::int64_t y0 = 0; y0 < height; y0 += plan.rows_out) {
        const std::int64_t y1 = std::min(height, y0 + plan.rows_out);
        const std::int64_t top = plan.rows_cut ? std::max<std::int64_t>(0, y0 - KERNEL_RADIUS) : 0;
        const std::int64_t bottom = plan.rows_cut ? std::min(height, y1 + KERNEL_RADIUS) : height;
        for (std::int64_t x0 = 0; x0 < width; x0 += plan.columns_out) {
            const std::int64_t x1 = std::min(width, x0 + plan.columns_out);
            const std::int64_t left =
                plan.columns_cut ? std::max<std::int64_t>(0, x0 - KERNEL_RADIUS) : 0;
            const std::int64_t right =
                plan.columns_cut ? std::min(width, x1 + KERNEL_RADIUS) : width;
            const std::int64_t tile_width = right - left;
            const std::int64_t tile_height = bottom - top;
            const strided_plane tile_view = packed(tile, tile_width);

            if (carries_rows && y0 > 0) {
                // Rows top..y0 of the source are already the previous band's
                // output; their input was kept aside.
                copy_plane(carry, tile_view, y0 - top, tile_width);
                copy_plane(offset(source, y0, left), offset(tile_view, y0 - top, 0), bottom - y0,
                           tile_width);
            } else {
                copy_plane(offset(source, top, left), tile_view, tile_height, tile_width);
            }
            if (carries_rows) {
                const std::int64_t kept = std::max<std::int64_t>(0, y1 - KERNEL_RADIUS);
                copy_plane(offset(tile_view, kept - top, 0), carry, y1 - kept, tile_width);
            }
            blur_image_parallel(tile, scratch, static_cast<int>(tile_width),
                                static_cast<int>(tile_height), weights, threads);
            copy_plane(offset(tile_view, y0 - top, x0 - left), offset(destination, y0, x0), y1 - y0,
                       x1 - x0);
        }
    }
}

} // namespace gaussblur
