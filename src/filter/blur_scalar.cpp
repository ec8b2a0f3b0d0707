// The reference passes, written as plainly as the arithmetic they define.
#include <climits>
#include <cstddef>

#include "blur_passes.h"
#include "edge_clamp.h"
#include "exact_build.h"
#include "vector/schedule_constants.h"

namespace gaussblur {

// Computes each blurred byte in two passes, down the columns and then along the rows, with the
// first pass stored as rounded bytes in a scratch or workspace buffer that the second one reads.
// Both the packed and the interleaved loops hand filter_pixel a lambda that fetches the byte at a
// signed distance, with the index clamped at the image's edges, and to_pixel turns the sum into a
// byte. A first pass must finish the rows it covers before the second starts on them.
int clamp_index(std::int64_t i, int n)
{
    return static_cast<int>(clamp_to_edge(i, n));
}

std::uint8_t to_pixel(float acc)
{
    // Written out because a C++ cast of NaN or of an out-of-range value is
    // undefined. x86's vector conversion gives the same result everywhere;
    // NEON's on every sum a pass can form (arch/arm/ops_neon.h).
    int value = INT_MIN;
    // NaN fails both comparisons and keeps INT_MIN, so it ends as 0. So does a sum of 3e9, which
    // is not clamped to 255, while 300.0 converts and becomes 255. The upper bound is strict
    // because 2^31 itself does not fit an int.
    if (acc >= -2147483648.0f && acc < 2147483648.0f) {
        value = static_cast<int>(acc);
    }
    if (value < 0) {
        return 0;
    }
    if (value > 255) {
        return 255;
    }
    return static_cast<std::uint8_t>(value);
}

namespace {

// One output pixel from its centre and the pixels at distance d on either
// side, fetched through neighbour(d, sign).
template <typename Neighbour>
std::uint8_t filter_pixel(int centre, const kernel& weights, Neighbour neighbour)
{
    float acc = static_cast<float>(centre) * weights.weight[0];
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        // The two bytes are added as integers, at most 510, so the pair is exact before its single
        // multiplication.
        const int pair = neighbour(d) + neighbour(-d);
        // Float addition is not associative: adding the pairs in another order, or the centre
        // last, could change the stored byte.
        acc = acc + weights.weight[d] * static_cast<float>(pair);
    }
    return to_pixel(acc);
}

} // namespace

void blur_vertical(const std::uint8_t* src, std::uint8_t* dst, int width, int height,
                   const kernel& weights)
{
    blur_vertical_rows(src, dst, width, height, 0, height, weights);
}

void blur_vertical_rows(const std::uint8_t* src, std::uint8_t* dst, int width, int height, int y0,
                        int y1, const kernel& weights)
{
    for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto neighbour = [&](int d) {
                // The clamp is against height, not y1, so rows next to a band still contribute and
                // the band's bytes match those of a full pass.
                return static_cast<int>(src[clamp_index(std::int64_t{y} + d, height) * width + x]);
            };
            dst[y * width + x] = filter_pixel(src[y * width + x], weights, neighbour);
        }
    }
}

void blur_horizontal(const std::uint8_t* src, std::uint8_t* dst, int width, int height,
                     const kernel& weights)
{
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = src + y * width;
        for (int x = 0; x < width; ++x) {
            const auto neighbour = [&](int d) {
                return static_cast<int>(row[clamp_index(std::int64_t{x} + d, width)]);
            };
            dst[y * width + x] = filter_pixel(row[x], weights, neighbour);
        }
    }
}

void blur_image_scalar(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                       const kernel& weights)
{
    blur_vertical(image, scratch, width, height, weights);
    // This overwrites image, which is possible only because the column pass has read all of it by
    // now.
    blur_horizontal(scratch, image, width, height, weights);
}

void blur_interleaved_scalar(const interleaved_image& image, const kernel& weights,
                             std::uint8_t* workspace)
{
    const std::ptrdiff_t width = image.width;
    const std::ptrdiff_t height = image.height;
    const int channels = image.channels;
    const std::ptrdiff_t row_bytes = width * channels;
    // Every column of bytes, whichever channel it holds, is one column of
    // that channel's plane.
    for (std::ptrdiff_t y = 0; y < height; ++y) {
        for (std::ptrdiff_t x = 0; x < row_bytes; ++x) {
            const auto neighbour = [&](int d) {
                const std::ptrdiff_t r = clamp_to_edge(y + d, height);
                return static_cast<int>(image.source[r * image.source_stride + x]);
            };
            // Workspace rows are packed at row_bytes, without the source's stride. As the whole
            // first pass lands here before any output is written, destination may be the source.
            workspace[y * row_bytes + x] =
                filter_pixel(image.source[y * image.source_stride + x], weights, neighbour);
        }
    }
    for (std::ptrdiff_t y = 0; y < height; ++y) {
        const std::uint8_t* row = workspace + y * row_bytes;
        std::uint8_t* out = image.destination + y * image.destination_stride;
        for (std::ptrdiff_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const auto neighbour = [&](int d) {
                    // Clamping the pixel index before scaling by channels keeps the tap in its own
                    // channel: with 3 channels, x = 0, d = -2 and c = 1 it reads byte 1.
                    return static_cast<int>(row[clamp_to_edge(x + d, width) * channels + c]);
                };
                out[x * channels + c] = filter_pixel(row[x * channels + c], weights, neighbour);
            }
        }
    }
}

std::size_t interleaved_workspace_scalar(std::ptrdiff_t width, std::ptrdiff_t height, int channels)
{
    return static_cast<std::size_t>(width * height * channels);
}

void blur_interleaved_piece_scalar(const interleaved_image& image, const kernel& weights,
                                   std::uint8_t* workspace, std::ptrdiff_t y0,
                                   std::ptrdiff_t x_begin, std::ptrdiff_t x_end)
{
    const std::ptrdiff_t width = image.width;
    const std::ptrdiff_t height = image.height;
    const int channels = image.channels;
    const std::ptrdiff_t row_bytes = width * channels;
    // The last band is cut at the image's height when fewer than schedule::chunk rows remain.
    const std::ptrdiff_t y1 = y0 + schedule::chunk < height ? y0 + schedule::chunk : height;
    // The pass along the rows reads KERNEL_RADIUS pixels on each side, the
    // edge pixel beyond the image's edges.
    const std::ptrdiff_t first = x_begin > KERNEL_RADIUS ? x_begin - KERNEL_RADIUS : 0;
    // With a radius of 16 and a wide enough image, outputs 100 to 199 need first-pass columns 84
    // to 215.
    const std::ptrdiff_t last = x_end + KERNEL_RADIUS < width ? x_end + KERNEL_RADIUS : width;
    for (std::ptrdiff_t y = y0; y < y1; ++y) {
        for (std::ptrdiff_t x = first * channels; x < last * channels; ++x) {
            const auto neighbour = [&](int d) {
                // Taps reach rows above and below the band in the source, so those rows must still
                // hold unblurred pixels.
                const std::ptrdiff_t r = clamp_to_edge(y + d, height);
                return static_cast<int>(image.source[r * image.source_stride + x]);
            };
            // Rows count from the band's start, but columns keep their place in the full image
            // row, so the second pass can index and clamp as if the whole row were there.
            workspace[(y - y0) * row_bytes + x] =
                filter_pixel(image.source[y * image.source_stride + x], weights, neighbour);
        }
    }
    for (std::ptrdiff_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = workspace + (y - y0) * row_bytes;
        std::uint8_t* out = image.destination + y * image.destination_stride;
        for (std::ptrdiff_t x = x_begin; x < x_end; ++x) {
            for (int c = 0; c < channels; ++c) {
                const auto neighbour = [&](int d) {
                    return static_cast<int>(row[clamp_to_edge(x + d, width) * channels + c]);
                };
                out[x * channels + c] = filter_pixel(row[x * channels + c], weights, neighbour);
            }
        }
    }
}

} // namespace gaussblur
