/*
 * Makes sample images for the tests and runs the C entry on images that lie in memory in awkward
 * ways. The generators depend only on their arguments, each starting its own engine from the seed,
 * so equal calls give equal samples. blur_laid_out places a packed image in a guarded buffer as a
 * layout asks, calls gaussblur_blur_samples, packs the result again and compares the buffers with
 * copies taken before the call. Images pass through it as raw bytes in the machine's order.
 */
#include "sample_images.h"

#include <random>

namespace gaussblur {

std::vector<std::uint16_t> noise_uint16(std::size_t count, std::uint32_t seed)
{
    // mt19937's raw output is fixed by the language: the same noise on
    // every machine.
    std::mt19937 generator(seed);
    std::vector<std::uint16_t> samples(count);
    for (std::uint16_t& s : samples) {
        // The upper half of a 32-bit draw: 0x12345678 gives 0x1234.
        s = static_cast<std::uint16_t>(generator() >> 16);
    }
    return samples;
}

std::vector<std::int16_t> noise_int16(std::size_t count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<std::int16_t> samples(count);
    for (std::int16_t& s : samples) {
        // Moves 0..65535 down to -32768..32767. The inner cast makes the subtraction signed;
        // unsigned, it would wrap for draws below 32768.
        s = static_cast<std::int16_t>(static_cast<std::int32_t>(generator() >> 16) - 32768);
    }
    return samples;
}

// Reads each draw as a signed integer and divides it by 2^21: 0x80000000 gives -1024 and
// 0x00100000 gives 0.5.
std::vector<float> noise_float32(std::size_t count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<float> samples(count);
    for (float& s : samples) {
        // 22 bits of fraction; a power of two divides exactly.
        s = static_cast<float>(static_cast<std::int32_t>(generator())) / 2097152.0f;
    }
    return samples;
}

namespace {

template <typename T>
std::vector<T> alternating(std::size_t count, std::size_t row_samples, T low, T high)
{
    std::vector<T> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A checkerboard of row plus column: with rows of 3 the first is low, high, low and the
        // second starts high. Columns count samples, not pixels, so neighbouring channels differ
        // as well. row_samples must not be 0 unless count is.
        samples[i] = (i / row_samples + i % row_samples) % 2 == 0 ? low : high;
    }
    return samples;
}

} // namespace

std::vector<std::uint16_t> extremes_uint16(std::size_t count, std::size_t row_samples)
{
    return alternating<std::uint16_t>(count, row_samples, 0, 65535);
}

std::vector<std::int16_t> extremes_int16(std::size_t count, std::size_t row_samples)
{
    return alternating<std::int16_t>(count, row_samples, -32768, 32767);
}

std::vector<float> float_bits_noise(std::size_t count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<float> samples(count);
    for (float& s : samples) {
        s = float_of_bits(static_cast<std::uint32_t>(generator()));
    }
    return samples;
}

// Copies the bytes, since reading an integer through a float pointer would break the language's
// aliasing rules.
float float_of_bits(std::uint32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t bits_of(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The bound is repeated in the header's declaration, so a new row must change both. Odd paddings
// make the stride odd, so that alignment changes from row to row.
const layout layouts[7] = {
    {"packed", 0, false, false, 0},
    {"rows padded by 6 bytes", 6, false, false, 0},
    {"rows upside down", 0, true, false, 0},
    {"in place", 0, false, true, 0},
    {"in place, upside down, rows padded by 4 bytes", 4, true, true, 0},
    {"a byte off alignment, rows padded by 3 bytes", 3, false, false, 1},
    {"in place, upside down, 2 bytes off alignment, rows padded by a byte", 1, true, true, 2},
};

namespace {

// Bytes around the rows that no call may write.
constexpr std::size_t guard = 64;
constexpr std::uint8_t guard_byte = 0xA5;

// A buffer aligned for any sample with the rows placed in it as the
// layout says: the offset of the first row and its signed stride.
struct placed {
    std::vector<std::uint8_t> buffer;
    // An offset and not a pointer, so that a copy of placed finds its rows in its own buffer. The
    // snapshots below depend on that.
    std::ptrdiff_t first;
    std::ptrdiff_t stride;

    std::uint8_t* row(int y) { return buffer.data() + first + y * stride; }
};

placed place(const std::uint8_t* packed, std::size_t row_bytes, int height, const layout& where)
{
    const auto stride = static_cast<std::ptrdiff_t>(row_bytes + where.padding);
    placed p{std::vector<std::uint8_t>(2 * guard + stride * height + where.misalign, guard_byte), 0,
             stride};
    // vector's memory is aligned for any fundamental type; guard keeps that.
    const auto lowest = static_cast<std::ptrdiff_t>(guard + where.misalign);
    // Upside down, row 0 lies highest in memory and the stride leads back. With 10-byte rows,
    // padding 4, misalign 2 and height 3, lowest is 66 and the rows start at 94, 80 and 66.
    p.first = where.upside_down ? lowest + (height - 1) * stride : lowest;
    p.stride = where.upside_down ? -stride : stride;
    for (int y = 0; y < height; ++y) {
        std::memcpy(p.row(y), packed + y * row_bytes, row_bytes);
    }
    return p;
}

// Drops the padding and puts row 0 first again, so outputs of different layouts can be compared
// directly.
std::vector<std::uint8_t> packed_rows(placed& p, std::size_t row_bytes, int height)
{
    std::vector<std::uint8_t> out(row_bytes * height);
    for (int y = 0; y < height; ++y) {
        std::memcpy(out.data() + y * row_bytes, p.row(y), row_bytes);
    }
    return out;
}

// Whether every byte outside the rows is as it was before.
bool outside_as_before(placed after, placed before, std::size_t row_bytes, int height)
{
    // Both arguments are copies, so the rows can be blanked in each, leaving only guards and
    // padding to differ.
    for (int y = 0; y < height; ++y) {
        std::memset(after.row(y), 0, row_bytes);
        std::memset(before.row(y), 0, row_bytes);
    }
    return after.buffer == before.buffer;
}

} // namespace

call_result blur_laid_out(const std::uint8_t* packed, std::size_t bytes_per_sample, int width,
                          int height, int channels, int sample, float sigma, int threads,
                          const layout& where)
{
    const std::size_t row_bytes = static_cast<std::size_t>(width) * channels * bytes_per_sample;
    placed source = place(packed, row_bytes, height, where);
    const placed source_before = source;
    placed apart = place(packed, row_bytes, height, where);
    // Not the input: a call that writes nothing must not pass.
    for (int y = 0; y < height; ++y) {
        std::memset(apart.row(y), 0x5A, row_bytes);
    }
    placed& destination = where.in_place ? source : apart;
    // Taken after the fill and before the call, or the comparison below would see changes that the
    // call did not make.
    const placed destination_before = destination;
    call_result result{};
    result.code =
        gaussblur_blur_samples(source.row(0), source.stride, destination.row(0), destination.stride,
                               width, height, channels, sample, sigma, threads);
    // Gathered even when the call fails: where it wrote nothing this is the 0x5A fill, or the
    // input when in place.
    result.output = packed_rows(destination, row_bytes, height);
    result.outside_untouched =
        outside_as_before(destination, destination_before, row_bytes, height);
    // In place the source is meant to change, so this reports true; otherwise its guards and
    // padding are compared too.
    result.source_untouched = where.in_place || source.buffer == source_before.buffer;
    return result;
}

} // namespace gaussblur
