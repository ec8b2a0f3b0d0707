// When the system has no memory for the blur, the view entry says so and
// writes nothing. Linked with posix_memalign wrapped, so that the
// allocation the library makes can be refused on cue.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "gaussblur/gaussblur.h"

namespace {

bool refuse_memory = false;

} // namespace

extern "C" int __real_posix_memalign(void** memory, std::size_t alignment, std::size_t bytes);

extern "C" int __wrap_posix_memalign(void** memory, std::size_t alignment, std::size_t bytes)
{
    if (refuse_memory) {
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
    refuse_memory = true;
    const int code = gaussblur_blur(source.data(), width * 4, destination.data(), width * 4, width,
                                    height, 4, 3.0f, 1);
    refuse_memory = false;
    EXPECT_EQ(code, GAUSSBLUR_ERROR_NO_MEMORY) << gaussblur_error_message(code);
    EXPECT_EQ(destination, std::vector<std::uint8_t>(source.size(), 1));
    // And with memory the same call succeeds.
    EXPECT_EQ(gaussblur_blur(source.data(), width * 4, destination.data(), width * 4, width, height,
                             4, 3.0f, 1),
              GAUSSBLUR_OK);
    EXPECT_EQ(destination, source); // a uniform image stays uniform
}
