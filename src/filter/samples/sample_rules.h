// What each sample type adds to the arithmetic of the blur (the table of
// docs/samples.md): how a centre and a pair of samples become the floats
// the kernel multiplies, and how a sum is stored. The order of the
// products and sums is the plain loops' own, the same for every type.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace gaussblur {

// Truncation toward zero, with NaN and anything outside the 32-bit range
// the most negative integer, as x86's conversion gives: a C++ cast of
// those is undefined.
inline std::int32_t truncate_to_int32(float acc)
{
    std::int32_t value = INT32_MIN;
    if (acc >= -2147483648.0f && acc < 2147483648.0f) {
        value = static_cast<std::int32_t>(acc);
    }
    return value;
}

// An integer sample type of the range lowest .. highest: the pair is added
// as integers, exactly, and converted once.
template <typename Sample, std::int32_t lowest, std::int32_t highest> struct integer_rule {
    using sample = Sample;

    static float centre(sample value) { return static_cast<float>(value); }

    static float pair(sample a, sample b)
    {
        return static_cast<float>(std::int32_t{a} + std::int32_t{b});
    }

    static sample store(float acc)
    {
        const std::int32_t value = truncate_to_int32(acc);
        if (value < lowest) {
            return static_cast<sample>(lowest);
        }
        if (value > highest) {
            return static_cast<sample>(highest);
        }
        return static_cast<sample>(value);
    }
};

using uint16_rule = integer_rule<std::uint16_t, 0, 65535>;
using int16_rule = integer_rule<std::int16_t, -32768, 32767>;

// Floats are added as floats, each sum rounded, and stored as they are,
// but for NaN: its sign and payload depend on the CPU that made it, so
// every NaN is stored as the one quiet NaN.
struct float32_rule {
    using sample = float;

    static float centre(sample value) { return value; }

    static float pair(sample a, sample b) { return a + b; }

    static sample store(float acc)
    {
        if (std::isnan(acc)) {
            const std::uint32_t quiet_nan = 0x7FC00000u;
            std::memcpy(&acc, &quiet_nan, sizeof acc);
        }
        return acc;
    }
};

} // namespace gaussblur
