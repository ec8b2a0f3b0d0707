// Every row of the samples' tables of paths against the plain loops, row
// 0, which define each type's blur: on every size that crosses an edge of
// the vector schedule, every channel count, apart and in place, through the
// threaded schedule's pieces, with each type's extremes and, for floats,
// random bits (NaN payloads, infinities, subnormals and sums that overflow).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fp_environment.h"
#include "gaussblur/filter.h"
#include "implementation_cases.h"
#include "run_program.h"
#include "sample_images.h"
#include "samples/sample_paths.h"
#include "threads/piece_schedule.h"
#include "vector/schedule_constants.h"

namespace gaussblur {

namespace {

struct sample_case {
    const char* name;
    sample_type sample;
    std::size_t bytes;
    // width x height x channels samples, as bytes
    std::vector<std::uint8_t> (*make)(std::size_t count, std::size_t row_samples,
                                      std::uint32_t seed);
};

const sample_case sample_cases[] = {
    {"uint16 noise", sample_type::uint16, 2,
     [](std::size_t count, std::size_t, std::uint32_t seed) {
         return bytes_of(noise_uint16(count, seed));
     }},
    {"uint16 extremes", sample_type::uint16, 2,
     [](std::size_t count, std::size_t row, std::uint32_t) {
         return bytes_of(extremes_uint16(count, row));
     }},
    {"int16 noise", sample_type::int16, 2,
     [](std::size_t count, std::size_t, std::uint32_t seed) {
         return bytes_of(noise_int16(count, seed));
     }},
    {"int16 extremes", sample_type::int16, 2,
     [](std::size_t count, std::size_t row, std::uint32_t) {
         return bytes_of(extremes_int16(count, row));
     }},
    {"float32 noise", sample_type::float32, 4,
     [](std::size_t count, std::size_t, std::uint32_t seed) {
         return bytes_of(noise_float32(count, seed));
     }},
    {"float32 random bits", sample_type::float32, 4,
     [](std::size_t count, std::size_t, std::uint32_t seed) {
         return bytes_of(float_bits_noise(count, seed));
     }},
};

// An image's rows padded by a few bytes and a byte off any sample's
// alignment, so that no load or store may assume either.
struct laid_out {
    std::vector<std::uint8_t> memory;
    std::ptrdiff_t stride;
    std::uint8_t* first() { return memory.data() + 1; }
};

laid_out lay_out(const std::vector<std::uint8_t>& packed, std::size_t row_bytes, int height)
{
    laid_out image{std::vector<std::uint8_t>(1 + (row_bytes + 3) * height, 0xA5),
                   static_cast<std::ptrdiff_t>(row_bytes + 3)};
    for (int y = 0; y < height; ++y) {
        std::memcpy(image.first() + y * image.stride, packed.data() + y * row_bytes, row_bytes);
    }
    return image;
}

std::vector<std::uint8_t> packed_rows(laid_out& image, std::size_t row_bytes, int height)
{
    std::vector<std::uint8_t> packed(row_bytes * height);
    for (int y = 0; y < height; ++y) {
        std::memcpy(packed.data() + y * row_bytes, image.first() + y * image.stride, row_bytes);
    }
    return packed;
}

// The path's whole blur on the caller's thread, from source into a fresh
// image or in place.
std::vector<std::uint8_t> blur_whole(const blur_implementation& path,
                                     const std::vector<std::uint8_t>& input, int width, int height,
                                     int channels, std::size_t bytes, const kernel& weights,
                                     bool in_place)
{
    const std::size_t row_bytes = static_cast<std::size_t>(width) * channels * bytes;
    laid_out source = lay_out(input, row_bytes, height);
    laid_out destination = in_place ? source : lay_out(input, row_bytes, height);
    std::uint8_t* to = in_place ? source.first() : destination.first();
    const interleaved_image image{source.first(), source.stride, to,      source.stride,
                                  width,          height,        channels};
    std::vector<std::uint8_t> workspace(path.interleaved_workspace(width, height, channels) + 64);
    auto* aligned = reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(workspace.data()) + 63) / 64 * 64);
    const fp_environment caller = enter_default_fp_environment();
    path.interleaved(image, weights, aligned);
    restore_fp_environment(caller);
    return packed_rows(in_place ? source : destination, row_bytes, height);
}

// The same through the threaded schedule's pieces.
std::vector<std::uint8_t> blur_pieces(const blur_implementation& path,
                                      const std::vector<std::uint8_t>& input, int width, int height,
                                      int channels, std::size_t bytes, const kernel& weights,
                                      int threads, bool in_place)
{
    const std::size_t row_bytes = static_cast<std::size_t>(width) * channels * bytes;
    laid_out source = lay_out(input, row_bytes, height);
    laid_out destination = lay_out(input, row_bytes, height);
    std::uint8_t* to = in_place ? source.first() : destination.first();
    const interleaved_image image{source.first(), source.stride, to,      source.stride,
                                  width,          height,        channels};
    const fp_environment caller = enter_default_fp_environment();
    const bool blurred = blur_interleaved_on_threads(path, image, weights, threads, bytes);
    restore_fp_environment(caller);
    EXPECT_TRUE(blurred);
    return packed_rows(in_place ? source : destination, row_bytes, height);
}

class SamplePaths : public testing::TestWithParam<std::size_t> {};

TEST_P(SamplePaths, MatchThePlainLoopsBitForBit)
{
    std::size_t count = 0;
    const blur_implementation& candidate =
        sample_implementations(sample_type::uint16, &count)[GetParam()];
    if (!candidate.cpu_supports()) {
        GTEST_SKIP() << "this CPU cannot run the " << candidate.name << " blur";
    }
    if (GetParam() == 0) {
        GTEST_SKIP() << "the plain loops are the blur the other rows are held to";
    }
    const float sigmas[] = {3.0f, 0.6f, 8.0f};
    const int threads = threads_here(3);
    std::uint32_t seed = 1;
    int turn = 0;
    for (const size_case s : sizes()) {
#if defined(GAUSSBLUR_SLOW_TEST_BUILD)
        // Under the sanitizers and emulators the largest images take minutes
        // on the plain loops; the native builds run them all.
        if (static_cast<std::int64_t>(s.width) * s.height > 40000) {
            continue;
        }
#endif
        for (const sample_case& kind : sample_cases) {
            const blur_implementation& plain = sample_implementations(kind.sample, &count)[0];
            const blur_implementation& path =
                sample_implementations(kind.sample, &count)[GetParam()];
            // Every channel count on every size and type would take minutes
            // under the emulators; in turn, each meets every size class.
            const int channels = 1 + turn++ % 4;
            const kernel weights = build_kernel(sigmas[turn % 3]);
            const std::vector<std::uint8_t> input =
                kind.make(static_cast<std::size_t>(s.width) * s.height * channels,
                          static_cast<std::size_t>(s.width) * channels, seed++);
            SCOPED_TRACE(std::string(path.name) + ", " + kind.name + ", " +
                         std::to_string(s.width) + " x " + std::to_string(s.height) + " x " +
                         std::to_string(channels) + " (" + s.crosses + ")");
            const std::vector<std::uint8_t> expected =
                blur_whole(plain, input, s.width, s.height, channels, kind.bytes, weights, false);
            ASSERT_EQ(
                blur_whole(path, input, s.width, s.height, channels, kind.bytes, weights, false),
                expected);
            ASSERT_EQ(
                blur_whole(path, input, s.width, s.height, channels, kind.bytes, weights, true),
                expected);
            if (threads > 1 && s.width >= schedule::narrow && s.height >= schedule::narrow) {
                ASSERT_EQ(blur_pieces(path, input, s.width, s.height, channels, kind.bytes, weights,
                                      threads, turn % 2 == 0),
                          expected);
            }
        }
    }
}

// Sums that no kernel of build_kernel forms: negative, NaN, infinite and
// beyond each type's range, which each path's narrowing must take as the
// plain loops do (truncation to the most negative integer, then the clamp),
// whether a chunk's samples leave through a transpose (one channel) or one
// by one (three).
TEST_P(SamplePaths, NarrowLikeThePlainLoopsForWeightsNoKernelHas)
{
    std::size_t count = 0;
    const blur_implementation& candidate =
        sample_implementations(sample_type::uint16, &count)[GetParam()];
    if (!candidate.cpu_supports()) {
        GTEST_SKIP() << "this CPU cannot run the " << candidate.name << " blur";
    }
    if (GetParam() == 0) {
        GTEST_SKIP() << "the plain loops are the blur the other rows are held to";
    }
    constexpr int width = schedule::chunk + 13;
    constexpr int height = schedule::chunk - 11;
    int turn = 0;
    for (const sample_case& kind : sample_cases) {
        const blur_implementation& plain = sample_implementations(kind.sample, &count)[0];
        const blur_implementation& path = sample_implementations(kind.sample, &count)[GetParam()];
        for (const float centre : weights_no_kernel_has) {
            for (const float others : weights_no_kernel_has) {
                const kernel weights = odd_kernel(centre, others);
                const int channels = turn++ % 2 == 0 ? 1 : 3;
                const std::vector<std::uint8_t> input =
                    kind.make(static_cast<std::size_t>(width) * height * channels,
                              static_cast<std::size_t>(width) * channels, 7);
                ASSERT_EQ(
                    blur_whole(path, input, width, height, channels, kind.bytes, weights, false),
                    blur_whole(plain, input, width, height, channels, kind.bytes, weights, false))
                    << path.name << ", " << kind.name << ", " << channels << " channels, centre "
                    << centre << ", others " << others;
            }
        }
    }
}

std::string sample_path_name(const testing::TestParamInfo<std::size_t>& info)
{
    return implementation_at(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Samples, SamplePaths, every_implementation(), sample_path_name);

} // namespace

} // namespace gaussblur
