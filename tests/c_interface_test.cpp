// The C entries: each problem a call can have gets its own code and a
// message naming it, and nothing is written; views that share no byte are
// accepted however closely they lie.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gaussblur/filter.h"
#include "gaussblur/gaussblur.h"
#include "run_program.h"

namespace gaussblur {

namespace {

using bytes = std::vector<std::uint8_t>;

// An address that no call may touch: a refused view is never read.
std::uint8_t* nowhere(std::uintptr_t address)
{
    // The integer is only turned into a pointer value. Nothing here dereferences it, so a call
    // given it has to reject the view from its address, stride and size alone.
    return reinterpret_cast<std::uint8_t*>(address);
}

} // namespace

// Runs a table of calls, each expected to be refused, against the same two buffers and compares
// both with snapshots after every call. The codes met on the way are collected, so that the second
// half can check that they are negative and that no two share a message.
TEST(CInterface, EachProblemHasItsCodeAndMessageAndWritesNothing)
{
    // These sizes give rows of 90 bytes and views of 1800 bytes, the numbers behind the offsets in
    // the table.
    constexpr int width = 30;
    constexpr int height = 20;
    constexpr int channels = 3;
    constexpr std::ptrdiff_t row = width * channels;
    const bytes input = noise_image(static_cast<std::size_t>(row * height), 4);
    // One buffer holds both views where they must overlap.
    bytes shared(2 * input.size(), 0);
    std::memcpy(shared.data(), input.data(), input.size());
    bytes destination(input.size(), 0x77);
    // The snapshots must be taken before the first call, because the table's pointers lead into
    // the live buffers.
    const bytes untouched_shared = shared;
    const bytes untouched = destination;

    // One argument list with the result it must give. Sigma and the thread count are not part of
    // it, since every row is called with the same values.
    struct bad_call {
        const char* what;
        const std::uint8_t* source;
        std::ptrdiff_t source_stride;
        std::uint8_t* destination;
        std::ptrdiff_t destination_stride;
        std::int64_t width;
        std::int64_t height;
        int channels;
        int code;
        const char* named; // a word the message must hold
    };
    const std::uint8_t* in = shared.data();
    std::uint8_t* out = destination.data();
    // Starts 1800 bytes into the shared buffer, just past the source image, so a view placed here
    // does not meet the source rows.
    std::uint8_t* second = shared.data() + input.size();
    // 2 to the power 62 still fits the signed 64-bit parameter, but four channels of it make 2 to
    // the power 64, which wraps to 0 in 64 bits. A row size computed by plain multiplication would
    // then look smaller than any stride.
    const std::int64_t huge = std::int64_t{1} << 62;
    // Offsets are chosen to sit right at a limit. In the padding case the source rows cover bytes
    // 0 to 89, 180 to 269 and so on, while the destination starts at 90 + 1 - 2 = 89 and covers 89
    // to 178, so each pair of rows shares a single byte. From address 4096 with stride -4096, the
    // three rows start at 4096, 0 and below 0. The stride cases with a height of 1 show that the
    // stride is checked even when no second row follows.
    const bad_call calls[] = {
        {"null source", nullptr, row, out, row, width, height, channels,
         GAUSSBLUR_ERROR_NULL_POINTER, "null"},
        {"null destination", in, row, nullptr, row, width, height, channels,
         GAUSSBLUR_ERROR_NULL_POINTER, "null"},
        {"width 0", in, row, out, row, 0, height, channels, GAUSSBLUR_ERROR_SIZE_BELOW_ONE,
         "width"},
        {"height 0", in, row, out, row, width, 0, channels, GAUSSBLUR_ERROR_SIZE_BELOW_ONE,
         "height"},
        {"width -5", in, row, out, row, -5, height, channels, GAUSSBLUR_ERROR_SIZE_BELOW_ONE,
         "width"},
        {"height below every int", in, row, out, row, width, -huge, channels,
         GAUSSBLUR_ERROR_SIZE_BELOW_ONE, "height"},
        {"channels 0", in, row, out, row, width, height, 0, GAUSSBLUR_ERROR_CHANNELS, "channels"},
        {"channels 5", in, row, out, row, width, height, 5, GAUSSBLUR_ERROR_CHANNELS, "channels"},
        {"channels -1", in, row, out, row, width, height, -1, GAUSSBLUR_ERROR_CHANNELS, "channels"},
        {"source stride a byte short", in, row - 1, out, row, width, height, channels,
         GAUSSBLUR_ERROR_STRIDE_TOO_SMALL, "stride"},
        {"destination stride a byte short, negative", in, row, out + (height - 1) * row, -(row - 1),
         width, height, channels, GAUSSBLUR_ERROR_STRIDE_TOO_SMALL, "stride"},
        {"stride 0", in, 0, out, row, width, 1, channels, GAUSSBLUR_ERROR_STRIDE_TOO_SMALL,
         "stride"},
        {"a row wider than memory", in, row, out, row, huge, 1, 4, GAUSSBLUR_ERROR_STRIDE_TOO_SMALL,
         "stride"},
        {"destination one byte into the source", in, row, shared.data() + 1, row, width, height,
         channels, GAUSSBLUR_ERROR_OVERLAP, "overlap"},
        {"destination a row below the source", in, row, shared.data() + row, row, width, height,
         channels, GAUSSBLUR_ERROR_OVERLAP, "overlap"},
        {"the same rows upside down", in, row, shared.data() + (height - 1) * row, -row, width,
         height, channels, GAUSSBLUR_ERROR_OVERLAP, "overlap"},
        {"the same pointer with another stride", in, row, shared.data(), 2 * row, width, height / 2,
         channels, GAUSSBLUR_ERROR_OVERLAP, "overlap"},
        {"the source's last row is the destination's first", in, row,
         shared.data() + (height - 1) * row, row, width, height, channels, GAUSSBLUR_ERROR_OVERLAP,
         "overlap"},
        {"destination's rows in the source's padding, a byte into a row", in, 2 * row,
         shared.data() + row + 1 - 2, 2 * row, width, height, channels, GAUSSBLUR_ERROR_OVERLAP,
         "overlap"},
        {"rows upside down from just above address 0", nowhere(4096), -4096, second, row, 16, 3, 1,
         GAUSSBLUR_ERROR_BEYOND_ADDRESS_SPACE, "address space"},
        {"rows past the top of memory", nowhere(UINTPTR_MAX - 4095), 4096, out, row, 16, 3, 1,
         GAUSSBLUR_ERROR_BEYOND_ADDRESS_SPACE, "address space"},
        {"more rows than memory holds", in, row, out, row, width, huge, channels,
         GAUSSBLUR_ERROR_BEYOND_ADDRESS_SPACE, "address space"},
        {"the most negative stride", in, PTRDIFF_MIN, out, row, width, 2, channels,
         GAUSSBLUR_ERROR_BEYOND_ADDRESS_SPACE, "address space"},
    };
    // Several rows expect the same code; the set keeps one of each, which the count of messages
    // below relies on.
    std::set<int> codes;
    for (const bad_call& c : calls) {
        SCOPED_TRACE(c.what);
        const int code =
            gaussblur_blur(c.source, c.source_stride, c.destination, c.destination_stride, c.width,
                           c.height, c.channels, 3.0f, 2);
        EXPECT_EQ(code, c.code);
        EXPECT_NE(std::string(gaussblur_error_message(code)).find(c.named), std::string::npos)
            << gaussblur_error_message(code);
        // Whole buffers are compared, so a write outside the view shows as well. Nothing is
        // restored between rows: after a stray write the later rows fail too, and the first
        // failing trace is the one to look at.
        EXPECT_EQ(shared, untouched_shared);
        EXPECT_EQ(destination, untouched);
        codes.insert(code);
    }
    // The memory code is the one a call can only meet when the system
    // refuses it (view_memory_test.cpp).
    codes.insert(GAUSSBLUR_ERROR_NO_MEMORY);
    // Equal texts collapse into one entry, so the two sets have the same size only if every code
    // has a message of its own.
    std::set<std::string> messages;
    for (const int code : codes) {
        EXPECT_LT(code, 0);
        messages.insert(gaussblur_error_message(code));
    }
    EXPECT_EQ(messages.size(), codes.size()) << "two codes share a message";
    EXPECT_EQ(std::string(gaussblur_error_message(GAUSSBLUR_OK)), "success");
    // Values on both sides of zero that are not codes must still yield a readable string.
    EXPECT_EQ(std::string(gaussblur_error_message(-1000)), "unknown gaussblur error code");
    EXPECT_EQ(std::string(gaussblur_error_message(1)), "unknown gaussblur error code");
}

// Views that interleave without sharing a byte are two images: the left and
// right halves of one picture (or the even and odd rows of one buffer, the
// same thing). Each is blurred alone, and the other half left as it was.
TEST(CInterface, ViewsSideBySideInOneBufferAreNotAnOverlap)
{
    constexpr int width = 40;
    constexpr int height = 50;
    constexpr int channels = 2;
    // Half a picture row is 80 bytes and the stride is 160, so source and destination rows
    // alternate. Their address ranges interlock although no byte belongs to both, and a test of
    // the outer ranges alone would wrongly refuse the call.
    constexpr std::ptrdiff_t half = width * channels;
    const bytes left_half = noise_image(static_cast<std::size_t>(half * height), 8);
    struct arrangement {
        const char* what;
        std::ptrdiff_t source_offset;
        std::ptrdiff_t destination_offset;
        std::ptrdiff_t stride;
    };
    for (const arrangement a : {arrangement{"left to right half", 0, half, 2 * half},
                                arrangement{"right to left half", half, 0, 2 * half}}) {
        SCOPED_TRACE(a.what);
        // The filler marks the bytes outside the source half; the loop below then places the
        // source rows 160 bytes apart.
        bytes picture(static_cast<std::size_t>(2 * half * height), 0x33);
        for (int y = 0; y < height; ++y) {
            std::memcpy(picture.data() + a.source_offset + y * a.stride,
                        left_half.data() + y * half, half);
        }
        ASSERT_EQ(gaussblur_blur(picture.data() + a.source_offset, a.stride,
                                 picture.data() + a.destination_offset, a.stride, width, height,
                                 channels, 2.0f, threads_here(2)),
                  GAUSSBLUR_OK);
        // The reference blurs the same pixels from a packed buffer into a separate one on one
        // thread, so the comparison covers both the interleaved layout and the thread count.
        bytes expected(left_half.size());
        ASSERT_EQ(gaussblur_blur(left_half.data(), half, expected.data(), half, width, height,
                                 channels, 2.0f, 1),
                  GAUSSBLUR_OK);
        for (int y = 0; y < height; ++y) {
            // Only the 80 bytes of the destination half are compared here. Together with the
            // source check that follows, all 160 bytes of each picture row are accounted for.
            ASSERT_EQ(std::memcmp(picture.data() + a.destination_offset + y * a.stride,
                                  expected.data() + y * half, half),
                      0)
                << "row " << y;
            ASSERT_EQ(std::memcmp(picture.data() + a.source_offset + y * a.stride,
                                  left_half.data() + y * half, half),
                      0)
                << "the source changed in row " << y;
        }
    }
}

} // namespace gaussblur
