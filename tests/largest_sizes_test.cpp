// The largest legal images, 2147483647 pixels in a single row or a single
// column: every index of every path must reach the far end of the buffers
// without overflowing. Each case holds two buffers of 2 GiB, so these tests
// run one at a time (see CMakeLists.txt), and skip where the machine has too
// little memory available for them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blur_dispatch.h"
#include "blur_passes.h"
#include "gaussblur/filter.h"
#include "image_buffer.h"
#include "run_program.h"

namespace gaussblur {

namespace {

using image = std::vector<std::uint8_t>;

constexpr int largest = 2147483647;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

struct shape {
    int width;
    int height;
};

constexpr shape largest_shapes[] = {{largest, 1}, {1, largest}};

// What a case needs free: its two buffers (the tool's, or the test's own)
// and room for the rest of the process and the machine.
constexpr double gib = 1024.0 * 1024.0 * 1024.0;
constexpr double needed_bytes = 2.0 * largest + 0.5 * gib;

// Why this machine cannot hold a case, or empty if it can. CI's machines
// can, and never skip; a machine that does not report MemAvailable tries.
std::string too_little_memory()
{
    const char* ci = std::getenv("CI");
    if (ci != nullptr && *ci != '\0') {
        return "";
    }
    std::ifstream meminfo("/proc/meminfo");
    const std::string field = "MemAvailable:";
    std::string line;
    while (std::getline(meminfo, line)) {
        if (line.compare(0, field.size(), field) == 0) {
            // In kB, which the kernel means as KiB.
            const double available =
                static_cast<double>(std::strtoll(line.c_str() + field.size(), nullptr, 10)) *
                1024.0;
            if (available >= needed_bytes) {
                return "";
            }
            char reason[200];
            (void)std::snprintf(reason, sizeof reason,
                                "needs %.1f GiB of memory available for two 2 GiB buffers, and "
                                "/proc/meminfo has MemAvailable %.1f GiB",
                                needed_bytes / gib, available / gib);
            return reason;
        }
    }
    return "";
}

// Noise at either end of a short image and zeros between: two passes reach
// 32 pixels, so the first and last `kept` outputs depend on the ends alone,
// and a huge image with the same ends and zeros between must give them too.
constexpr int end_bytes = 100;
constexpr int kept = end_bytes + KERNEL_RADIUS;
constexpr int short_length = 2 * end_bytes + 4 * KERNEL_RADIUS;

image short_image()
{
    image pixels(short_length, 0);
    const image noise = noise_image(2 * end_bytes, 77);
    std::copy(noise.begin(), noise.begin() + end_bytes, pixels.begin());
    std::copy(noise.begin() + end_bytes, noise.end(), pixels.end() - end_bytes);
    return pixels;
}

TEST(LargestImages, TheToolBlursThemThrough)
{
    if (sanitized) {
        GTEST_SKIP() << "2 GiB images are too slow and large under the sanitizers";
    }
    if (const std::string reason = too_little_memory(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    std::size_t count = 0;
    if (&active_blur() == &blur_implementations(&count)[0]) {
        GTEST_SKIP() << "the tool would blur with the plain loops, which take minutes here";
    }
    const image ends = short_image();
    for (const shape s : largest_shapes) {
        const std::string dir = make_temp_dir();
        // A sparse input: only its ends take disk space.
        const std::string input = dir + "/big.gray";
        const int fd = open(input.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, largest), 0);
        ASSERT_EQ(pwrite(fd, ends.data(), kept, 0), kept);
        ASSERT_EQ(pwrite(fd, ends.data() + short_length - kept, kept, largest - kept), kept);
        close(fd);
        ASSERT_EQ(symlink("/dev/null", (input + ".out.gray").c_str()), 0);
        const program_result result =
            run_gaussblur({std::to_string(s.width), std::to_string(s.height), "3", "big.gray"},
                          {.directory = dir});
        EXPECT_EQ(result.status, 0) << s.width << "x" << s.height << ": " << result.err;
        EXPECT_NE(result.out.find("1 images"), std::string::npos) << result.out;
        remove_tree(dir);
    }
}

// The plain loops would take minutes at this size; they index with the
// clamped row times the width, which cannot exceed the pixel count.
TEST(LargestImages, EveryVectorPathGetsBothEndsRight)
{
    if (sanitized) {
        GTEST_SKIP() << "2 GiB images are too slow and large under the sanitizers";
    }
    if (sizeof(void*) < 8) {
        GTEST_SKIP() << "two buffers of 2 GiB do not fit in a 32-bit address space";
    }
    if (const std::string reason = too_little_memory(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const kernel weights = build_kernel(3.0f);
    const image ends = short_image();
    const auto size = static_cast<std::size_t>(largest);
    std::uint8_t* pixels = allocate_image_buffer(size);
    std::uint8_t* scratch = allocate_image_buffer(size);
    ASSERT_NE(pixels, nullptr);
    ASSERT_NE(scratch, nullptr);
    std::size_t count = 0;
    const blur_implementation* all = blur_implementations(&count);
    for (const shape s : largest_shapes) {
        image expected = ends;
        image short_scratch(expected.size());
        blur_image_scalar(expected.data(), short_scratch.data(), s.width == 1 ? 1 : short_length,
                          s.width == 1 ? short_length : 1, weights);
        for (std::size_t i = 1; i < count; ++i) {
            if (!all[i].cpu_supports()) {
                continue;
            }
            std::memset(pixels, 0, size);
            std::memcpy(pixels, ends.data(), kept);
            std::memcpy(pixels + size - kept, ends.data() + short_length - kept, kept);
            all[i].blur(pixels, scratch, s.width, s.height, weights);
            EXPECT_EQ(image(pixels, pixels + kept),
                      image(expected.begin(), expected.begin() + kept))
                << all[i].name << " " << s.width << "x" << s.height << ": first pixels";
            EXPECT_EQ(image(pixels + size - kept, pixels + size),
                      image(expected.end() - kept, expected.end()))
                << all[i].name << " " << s.width << "x" << s.height << ": last pixels";
        }
    }
    free_image_buffer(scratch);
    free_image_buffer(pixels);
}

} // namespace

} // namespace gaussblur
