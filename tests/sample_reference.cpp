// Read against the table of docs/samples.md, line by line: each pass is
// the centre times weight 0, then for d = 1 to 16 the sum so far plus
// weight d times the pair at distance d, an index beyond an edge taking
// the edge's sample; then the stored value.
#include "sample_reference.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace gaussblur {

namespace {

template <typename T> float pair_of(T a, T b)
{
    if constexpr (std::is_same_v<T, float>) {
        return a + b;
    } else {
        const long long exact = static_cast<long long>(a) + static_cast<long long>(b);
        return static_cast<float>(exact);
    }
}

template <typename T> T stored(float acc)
{
    if constexpr (std::is_same_v<T, float>) {
        if (std::isnan(acc)) {
            const std::uint32_t canonical = 0x7FC00000;
            float nan = 0;
            std::memcpy(&nan, &canonical, sizeof nan);
            return nan;
        }
        return acc;
    } else {
        // NaN and sums outside the 32-bit integers are its most negative.
        long long truncated = INT_MIN;
        if (!std::isnan(acc) && acc >= -2147483648.0f && acc < 2147483648.0f) {
            truncated = static_cast<long long>(std::trunc(acc));
        }
        const long long low = std::numeric_limits<T>::min();
        const long long high = std::numeric_limits<T>::max();
        return static_cast<T>(std::clamp(truncated, low, high));
    }
}

// One pass over every channel's plane: along the rows when across, else
// down the columns.
template <typename T>
std::vector<T> one_pass(const std::vector<T>& in, int width, int height, int channels,
                        const kernel& weights, bool across)
{
    std::vector<T> out(in.size());
    const auto at = [&](int y, int x, int c) {
        y = std::clamp(y, 0, height - 1);
        x = std::clamp(x, 0, width - 1);
        return in[(static_cast<std::size_t>(y) * width + x) * channels + c];
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                float acc = static_cast<float>(at(y, x, c)) * weights.weight[0];
                for (int d = 1; d <= KERNEL_RADIUS; ++d) {
                    const T before = across ? at(y, x - d, c) : at(y - d, x, c);
                    const T after = across ? at(y, x + d, c) : at(y + d, x, c);
                    // A float add is commutative but for the payload of a
                    // NaN, which the store replaces: either order is the
                    // definition's.
                    const float product = weights.weight[d] * pair_of<T>(before, after);
                    acc = acc + product;
                }
                out[(static_cast<std::size_t>(y) * width + x) * channels + c] = stored<T>(acc);
            }
        }
    }
    return out;
}

template <typename T>
std::vector<T> both_passes(const std::vector<T>& image, int width, int height, int channels,
                           const kernel& weights)
{
    const std::vector<T> down = one_pass(image, width, height, channels, weights, false);
    return one_pass(down, width, height, channels, weights, true);
}

} // namespace

std::vector<std::uint16_t> reference_blur(const std::vector<std::uint16_t>& image, int width,
                                          int height, int channels, const kernel& weights)
{
    return both_passes(image, width, height, channels, weights);
}

std::vector<std::int16_t> reference_blur(const std::vector<std::int16_t>& image, int width,
                                         int height, int channels, const kernel& weights)
{
    return both_passes(image, width, height, channels, weights);
}

std::vector<float> reference_blur(const std::vector<float>& image, int width, int height,
                                  int channels, const kernel& weights)
{
    return both_passes(image, width, height, channels, weights);
}

} // namespace gaussblur
