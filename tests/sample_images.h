// Images of 16-bit and float samples for the tests: noise over each type's
// range, the C entry called on a packed image laid out in memory as a
// caller might hold it, and samples compared bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gaussblur/gaussblur.h"

namespace gaussblur {

template <typename T> constexpr int sample_code_of();
template <> constexpr int sample_code_of<std::uint16_t>()
{
    return GAUSSBLUR_UINT16;
}
template <> constexpr int sample_code_of<std::int16_t>()
{
    return GAUSSBLUR_INT16;
}
template <> constexpr int sample_code_of<float>()
{
    return GAUSSBLUR_FLOAT32;
}

// Every value of the type's range about equally often; floats of every
// sign with fractions, within +-1024.
std::vector<std::uint16_t> noise_uint16(std::size_t count, std::uint32_t seed);
std::vector<std::int16_t> noise_int16(std::size_t count, std::uint32_t seed);
std::vector<float> noise_float32(std::size_t count, std::uint32_t seed);

// Each type's lowest and highest values alternating along rows of
// row_samples samples, shifted by one from row to row.
std::vector<std::uint16_t> extremes_uint16(std::size_t count, std::size_t row_samples);
std::vector<std::int16_t> extremes_int16(std::size_t count, std::size_t row_samples);
// Floats of random bits: every sign, exponent and NaN payload.
std::vector<float> float_bits_noise(std::size_t count, std::uint32_t seed);

template <typename T> std::vector<T> noise_of(std::size_t count, std::uint32_t seed)
{
    if constexpr (sample_code_of<T>() == GAUSSBLUR_UINT16) {
        return noise_uint16(count, seed);
    } else if constexpr (sample_code_of<T>() == GAUSSBLUR_INT16) {
        return noise_int16(count, seed);
    } else {
        return noise_float32(count, seed);
    }
}

float float_of_bits(std::uint32_t bits);
std::uint32_t bits_of(float value);

// Where and how an image lies in memory for a call.
struct layout {
    const char* name;
    std::size_t padding;  // bytes after each row, any number
    bool upside_down;     // a negative stride
    bool in_place;        // the destination is the source
    std::size_t misalign; // bytes the first row lies past an address aligned for any sample
};

// The layouts of the tests: padded, upside down, in place and off the
// samples' alignment, alone and together.
extern const layout layouts[7];

// What a call through gaussblur_blur_samples did to a packed image of
// width x height pixels of channels samples of bytes_per_sample bytes.
struct call_result {
    int code;
    std::vector<std::uint8_t> output; // packed, as the input
    bool outside_untouched;           // no byte beyond the destination's rows was written
    bool source_untouched;            // the source is as it was (when not in place)
};

call_result blur_laid_out(const std::uint8_t* packed, std::size_t bytes_per_sample, int width,
                          int height, int channels, int sample, float sigma, int threads,
                          const layout& where);

template <typename T> std::vector<std::uint8_t> bytes_of(const std::vector<T>& samples)
{
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(T));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// The first sample whose bits differ, as text, or empty where all agree.
template <typename T>
std::string first_difference(const std::vector<std::uint8_t>& got, const std::vector<T>& expected)
{
    if (got.size() != expected.size() * sizeof(T)) {
        return "sizes differ: " + std::to_string(got.size()) + " bytes, not " +
               std::to_string(expected.size() * sizeof(T));
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        T value{};
        std::memcpy(&value, got.data() + i * sizeof(T), sizeof(T));
        std::uint8_t wanted[sizeof(T)];
        std::memcpy(wanted, &expected[i], sizeof(T));
        if (std::memcmp(got.data() + i * sizeof(T), wanted, sizeof(T)) != 0) {
            if constexpr (sizeof(T) == 4) {
                return "sample " + std::to_string(i) + ": bits " + std::to_string(bits_of(value)) +
                       ", not " + std::to_string(bits_of(expected[i]));
            } else {
                return "sample " + std::to_string(i) + ": " + std::to_string(value) + ", not " +
                       std::to_string(expected[i]);
            }
        }
    }
    return "";
}

} // namespace gaussblur
