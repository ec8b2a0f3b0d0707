// When the system has no memory for the blur, the view entry says so and
// writes nothing, or makes do with less where it can. Linked with
// posix_memalign wrapped, so that the allocations the library makes can be
// refused on cue.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gaussblur/gaussblur.h"

namespace {

// Allocations of this many bytes or more are refused.
std::size_t refused_from = SIZE_MAX;

} // namespace

extern "C" int __real_posix_memalign(void** memory, std::size_t alignment, std::size_t bytes);

extern "C" int __wrap_posix_memalign(void** memory, std::size_t alignment, std::size_t bytes)
{
    if (bytes >= refused_from) {
        return ENOMEM;
    }
    return __real_posix_memalign(memory, alignment, bytes);
}

TEST(ViewMemory, RefusedMemoryIsReportedAndNothingIsWritten)
{
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "WebAssembly takes working memory at the heap's break, not from "
                    "posix_memalign; the JavaScript tests refuse it there";
#endif
    // Larger than any buffer an earlier call could have left to be reused.
    // One thread: under qemu-i386 a thread of the guest's never starts.
    constexpr int width = 700;
    constexpr int height = 500;
    const std::vector<std::uint8_t> source(width * height * 4, 9);
    std::vector<std::uint8_t> destination(source.size(), 1);
    refused_from = 0;
    const int code = gaussblur_blur(source.data(), width * 4, destination.data(), width * 4, width,
                                    height, 4, 3.0f, 1);
    refused_from = SIZE_MAX;
    EXPECT_EQ(code, GAUSSBLUR_ERROR_NO_MEMORY) << gaussblur_error_message(code);
    EXPECT_EQ(destination, std::vector<std::uint8_t>(source.size(), 1));
    // And with memory the same call succeeds.
    EXPECT_EQ(gaussblur_blur(source.data(), width * 4, destination.data(), width * 4, width, height,
                             4, 3.0f, 1),
              GAUSSBLUR_OK);
    EXPECT_EQ(destination, source); // a uniform image stays uniform
}

// In place on several threads the blur would take a copy of the whole
// image; refused that, it goes a channel at a time through buffers of a
// plane's size, to the same bytes.
TEST(ViewMemory, InPlaceOnThreadsWithoutRoomForACopyStillBlurs)
{
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "WebAssembly takes working memory at the heap's break, not from "
                    "posix_memalign";
#endif
#ifdef GAUSSBLUR_NO_THREADS_HERE
    GTEST_SKIP() << "under qemu-i386 a thread this program starts never runs, and the case "
                    "needs two";
#endif
    constexpr int width = 700;
    constexpr int height = 500;
    constexpr int channels = 4;
    constexpr int row = width * channels;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(row) * height);
    std::uint32_t state = 1;
    for (std::uint8_t& p : image) {
        state = state * 1664525u + 1013904223u;
        p = static_cast<std::uint8_t>(state >> 24);
    }
    std::vector<std::uint8_t> expected(image.size());
    ASSERT_EQ(
        gaussblur_blur(image.data(), row, expected.data(), row, width, height, channels, 3.0f, 1),
        GAUSSBLUR_OK);
    // Less than the image, more than a plane's two buffers (half of it).
    refused_from = image.size() * 3 / 4;
    const int code =
        gaussblur_blur(image.data(), row, image.data(), row, width, height, channels, 3.0f, 2);
    refused_from = SIZE_MAX;
    ASSERT_EQ(code, GAUSSBLUR_OK) << gaussblur_error_message(code);
    EXPECT_EQ(image, expected);
}

// Refused every buffer larger than one thread's, a call on several threads
// takes fewer, or one, and gives the one thread's bytes: it never fails
// where the same call on one thread would succeed.
TEST(ViewMemory, AThreadedCallNeedsNoMoreMemoryThanOneThread)
{
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "WebAssembly takes working memory at the heap's break, not from "
                    "posix_memalign";
#endif
#ifdef GAUSSBLUR_NO_THREADS_HERE
    GTEST_SKIP() << "under qemu-i386 a thread this program starts never runs";
#endif
    struct memory_case {
        int width;
        int height;
        int channels;
        bool in_place;
    };
    // One thread's band workspace is under 1 MiB at these widths; the copy
    // of the image that the pieces in place read, a plane's buffers and
    // eight threads' workspaces are each more.
    constexpr std::size_t refused = std::size_t{1} << 20;
    for (const memory_case c :
         {memory_case{4000, 4000, 1, true}, memory_case{4000, 4000, 1, false},
          memory_case{1000, 700, 4, true}, memory_case{1000, 700, 3, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.channels
                                        << (c.in_place ? " in place" : " into a new buffer"));
        const int row = c.width * c.channels;
        std::vector<std::uint8_t> image(static_cast<std::size_t>(row) * c.height);
        std::uint32_t state = 7;
        for (std::uint8_t& p : image) {
            state = state * 1664525u + 1013904223u;
            p = static_cast<std::uint8_t>(state >> 24);
        }
        std::vector<std::uint8_t> expected(image.size());
        ASSERT_EQ(gaussblur_blur(image.data(), row, expected.data(), row, c.width, c.height,
                                 c.channels, 3.0f, 1),
                  GAUSSBLUR_OK);
        std::vector<std::uint8_t> output(image.size());
        std::uint8_t* destination = c.in_place ? image.data() : output.data();
        refused_from = refused;
        const int code = gaussblur_blur(image.data(), row, destination, row, c.width, c.height,
                                        c.channels, 3.0f, 8);
        refused_from = SIZE_MAX;
        EXPECT_EQ(code, GAUSSBLUR_OK) << gaussblur_error_message(code);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination));
    }
}

// 16-bit and float samples refused their working memory, on one thread or
// several, in place or apart: the code, and nothing written.
TEST(ViewMemory, SamplesRefusedMemoryAreReportedAndNothingIsWritten)
{
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "WebAssembly takes working memory at the heap's break, not from "
                    "posix_memalign; the JavaScript tests refuse it there";
#endif
    // A thread's band of rows alone is larger than any buffer an earlier
    // test could have left to be reused.
    constexpr int width = 6000;
    constexpr int height = 100;
    constexpr int channels = 2;
#ifdef GAUSSBLUR_NO_THREADS_HERE
    const int thread_counts[] = {1};
#else
    const int thread_counts[] = {1, 3};
#endif
    for (const int sample : {GAUSSBLUR_UINT16, GAUSSBLUR_INT16, GAUSSBLUR_FLOAT32}) {
        const int bytes = sample == GAUSSBLUR_FLOAT32 ? 4 : 2;
        const std::ptrdiff_t row = std::ptrdiff_t{width} * channels * bytes;
        const std::vector<std::uint8_t> source(static_cast<std::size_t>(row) * height, 9);
        for (const int threads : thread_counts) {
            for (const bool in_place : {false, true}) {
                SCOPED_TRACE("sample " + std::to_string(sample) + ", " + std::to_string(threads) +
                             " threads" + (in_place ? ", in place" : ""));
                std::vector<std::uint8_t> image = source;
                std::vector<std::uint8_t> destination(source.size(), 1);
                std::uint8_t* to = in_place ? image.data() : destination.data();
                refused_from = 0;
                const int code = gaussblur_blur_samples(image.data(), row, to, row, width, height,
                                                        channels, sample, 3.0f, threads);
                refused_from = SIZE_MAX;
                EXPECT_EQ(code, GAUSSBLUR_ERROR_NO_MEMORY) << gaussblur_error_message(code);
                EXPECT_EQ(image, source);
                EXPECT_EQ(destination, std::vector<std::uint8_t>(source.size(), 1));
            }
        }
    }
}
