// The plain passes for samples wider than a byte: the definition of every
// output sample, the same passes as blur_scalar.cpp's over bytes, with the
// per-type steps of sample_rules.h. Samples are read and written through
// memcpy, so that a caller's pointers and strides need no alignment.
#include "samples/sample_paths.h"

#include <cstring>

#include "edge_clamp.h"
#include "exact_build.h"
#include "samples/sample_rules.h"
#include "vector/schedule_constants.h"

namespace gaussblur {

namespace {

template <typename Sample> Sample load(const std::uint8_t* at)
{
    Sample value{};
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename Sample> void store(std::uint8_t* at, Sample value)
{
    std::memcpy(at, &value, sizeof value);
}

// One output from its centre and the samples at distance d on either side,
// fetched through neighbour(d).
template <typename Rule, typename Neighbour>
typename Rule::sample filter_sample(typename Rule::sample centre, const kernel& weights,
                                    Neighbour neighbour)
{
    float acc = Rule::centre(centre) * weights.weight[0];
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        acc = acc + weights.weight[d] * Rule::pair(neighbour(d), neighbour(-d));
    }
    return Rule::store(acc);
}

// The outputs x_begin .. x_end - 1 of rows y0 .. y1 - 1: the pass down the
// columns of those rows, over the columns that the pass along the rows then
// reads, into workspace (a row of width x channels samples per row), then
// that pass into the destination. Everything is read before anything is
// written, so a rectangle of the whole image may be blurred in place.
template <typename Rule>
void blur_rectangle(const interleaved_image& image, const kernel& weights, std::uint8_t* workspace,
                    std::ptrdiff_t y0, std::ptrdiff_t y1, std::ptrdiff_t x_begin,
                    std::ptrdiff_t x_end)
{
    using sample = typename Rule::sample;
    constexpr std::ptrdiff_t size = sizeof(sample);
    const std::ptrdiff_t width = image.width;
    const std::ptrdiff_t height = image.height;
    const int channels = image.channels;
    const std::ptrdiff_t row_bytes = width * channels * size;
    const std::ptrdiff_t first = x_begin > KERNEL_RADIUS ? x_begin - KERNEL_RADIUS : 0;
    const std::ptrdiff_t last = x_end + KERNEL_RADIUS < width ? x_end + KERNEL_RADIUS : width;
    // Every column of samples, whichever channel it holds, is one column of
    // that channel's plane.
    for (std::ptrdiff_t y = y0; y < y1; ++y) {
        for (std::ptrdiff_t x = first * channels; x < last * channels; ++x) {
            const auto neighbour = [&](int d) {
                const std::ptrdiff_t r = clamp_to_edge(y + d, height);
                return load<sample>(image.source + r * image.source_stride + x * size);
            };
            const sample centre = load<sample>(image.source + y * image.source_stride + x * size);
            store(workspace + (y - y0) * row_bytes + x * size,
                  filter_sample<Rule>(centre, weights, neighbour));
        }
    }
    for (std::ptrdiff_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = workspace + (y - y0) * row_bytes;
        std::uint8_t* out = image.destination + y * image.destination_stride;
        for (std::ptrdiff_t x = x_begin; x < x_end; ++x) {
            for (int c = 0; c < channels; ++c) {
                const auto neighbour = [&](int d) {
                    return load<sample>(row + (clamp_to_edge(x + d, width) * channels + c) * size);
                };
                const sample centre = load<sample>(row + (x * channels + c) * size);
                store(out + (x * channels + c) * size,
                      filter_sample<Rule>(centre, weights, neighbour));
            }
        }
    }
}

template <typename Rule>
void blur_whole(const interleaved_image& image, const kernel& weights, std::uint8_t* workspace)
{
    blur_rectangle<Rule>(image, weights, workspace, 0, image.height, 0, image.width);
}

template <typename Rule>
std::size_t whole_workspace(std::ptrdiff_t width, std::ptrdiff_t height, int channels)
{
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(channels) * sizeof(typename Rule::sample);
}

template <typename Rule>
void blur_piece(const interleaved_image& image, const kernel& weights, std::uint8_t* workspace,
                std::ptrdiff_t y0, std::ptrdiff_t x_begin, std::ptrdiff_t x_end)
{
    const std::ptrdiff_t y1 =
        y0 + schedule::chunk < image.height ? y0 + schedule::chunk : image.height;
    blur_rectangle<Rule>(image, weights, workspace, y0, y1, x_begin, x_end);
}

bool always_supported()
{
    return true;
}

// No packed entry: a plane is an image of one channel.
template <typename Rule> constexpr blur_implementation plain_row(const char* name)
{
    return {
        name, nullptr, always_supported, blur_whole<Rule>, whole_workspace<Rule>, blur_piece<Rule>};
}

constexpr blur_implementation plain_uint16 = plain_row<uint16_rule>("scalar uint16");
constexpr blur_implementation plain_int16 = plain_row<int16_rule>("scalar int16");
constexpr blur_implementation plain_float32 = plain_row<float32_rule>("scalar float32");

} // namespace

const blur_implementation* plain_sample_blur(sample_type sample)
{
    switch (sample) {
    case sample_type::uint16:
        return &plain_uint16;
    case sample_type::int16:
        return &plain_int16;
    case sample_type::float32:
        return &plain_float32;
    case sample_type::uint8:
        break;
    }
    return nullptr;
}

std::size_t sample_bytes(sample_type sample)
{
    switch (sample) {
    case sample_type::uint8:
        return 1;
    case sample_type::uint16:
    case sample_type::int16:
        return 2;
    case sample_type::float32:
        return 4;
    }
    return 0;
}

} // namespace gaussblur
