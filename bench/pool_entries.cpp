// Each threaded entry against itself on one thread, and against OpenCV's
// GaussianBlur on its default threads where OpenCV is built in, all in one
// process and in interleaved rounds, the minimum of each: per CPU is one
// thread's time / (CPUs x the time on every CPU this process may use).
// The entries: blur_image_parallel (in place, the caller's scratch), the C
// entry into a new buffer (as a binding's call that returns a new array)
// and in place (as a binding's call on an array it overwrites), and the C
// entry of the sample types, uint16 and float32, the same two ways.
// Run: taskset -c CPUS ./build/bench/pool_entries [rounds] [uint8|samples]
// (without the second, both)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sched.h>

#include "gaussblur/filter.h"
#include "gaussblur/gaussblur.h"

#ifdef GAUSSBLUR_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using clock_type = std::chrono::steady_clock;

int cpus_here()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
}

// The least time of calls calls, in milliseconds, after calls for at least
// warm_up_ms: helpers that slept while one thread blurred run their first
// milliseconds of calls up to 1.4 times slower here (a virtual machine's
// idle CPUs waking), which a program that blurs frame after frame does not
// see.
constexpr double warm_up_ms = 20.0;

template <typename Blur> double least_ms(Blur blur, int calls)
{
    const clock_type::time_point warm = clock_type::now();
    do {
        blur();
    } while (std::chrono::duration<double, std::milli>(clock_type::now() - warm).count() <
             warm_up_ms);
    double least = 1e30;
    for (int c = 0; c < calls; ++c) {
        const clock_type::time_point start = clock_type::now();
        blur();
        least = std::min(
            least, std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    }
    return least;
}

enum entry {
    parallel,
    c_new_buffer,
    c_in_place,
    opencv,
    uint16_new_buffer,
    uint16_in_place,
    float32_new_buffer,
    float32_in_place,
    entries
};
const char* const entry_names[entries] = {"blur_image_parallel",      "gaussblur_blur, new buffer",
                                          "gaussblur_blur, in place", "OpenCV GaussianBlur",
                                          "uint16, new buffer",       "uint16, in place",
                                          "float32, new buffer",      "float32, in place"};

bool is_sample_entry(int which)
{
    return which > opencv;
}

void run(int width, int height, int cpus, int rounds, bool bytes, bool samples)
{
    const auto size = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> input(size);
    for (std::size_t i = 0; i < size; ++i) {
        input[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    }
    // The sample types' images hold the same values, as wide samples; their
    // rows are as many times longer.
    std::vector<std::uint16_t> words_in(samples ? size : 0);
    std::vector<float> floats_in(samples ? size : 0);
    for (std::size_t i = 0; i < words_in.size(); ++i) {
        words_in[i] = static_cast<std::uint16_t>(input[i] * 257u);
        floats_in[i] = static_cast<float>(input[i]) / 255.0f;
    }
    std::vector<std::uint16_t> words_image = words_in;
    std::vector<std::uint16_t> words_out(words_in.size());
    std::vector<float> floats_image = floats_in;
    std::vector<float> floats_out(floats_in.size());
    const auto wide = [&](const void* from, void* to, int sample_size, int sample, int threads) {
        const std::ptrdiff_t stride = std::ptrdiff_t{width} * sample_size;
        (void)gaussblur_blur_samples(from, stride, to, stride, width, height, 1, sample, 3.0f,
                                     threads);
    };
    std::vector<std::uint8_t> image = input;
    std::vector<std::uint8_t> scratch(size);
    std::vector<std::uint8_t> output(size);
    const gaussblur::kernel weights = gaussblur::build_kernel(3.0f);
#ifdef GAUSSBLUR_BENCH_OPENCV
    const cv::Mat source(height, width, CV_8UC1, input.data());
    cv::Mat result;
#endif
    // Blurring the same pixels again costs what fresh ones would: the
    // arithmetic does not depend on their values.
    const auto call = [&](int which, int threads) {
        switch (which) {
        case parallel:
            gaussblur::blur_image_parallel(image.data(), scratch.data(), width, height, weights,
                                           threads);
            break;
        case c_new_buffer:
            (void)gaussblur_blur(input.data(), width, output.data(), width, width, height, 1, 3.0f,
                                 threads);
            break;
        case c_in_place:
            (void)gaussblur_blur(image.data(), width, image.data(), width, width, height, 1, 3.0f,
                                 threads);
            break;
        case uint16_new_buffer:
            wide(words_in.data(), words_out.data(), 2, GAUSSBLUR_UINT16, threads);
            break;
        case uint16_in_place:
            wide(words_image.data(), words_image.data(), 2, GAUSSBLUR_UINT16, threads);
            break;
        case float32_new_buffer:
            wide(floats_in.data(), floats_out.data(), 4, GAUSSBLUR_FLOAT32, threads);
            break;
        case float32_in_place:
            wide(floats_image.data(), floats_image.data(), 4, GAUSSBLUR_FLOAT32, threads);
            break;
        default:
#ifdef GAUSSBLUR_BENCH_OPENCV
            cv::setNumThreads(threads == 1 ? 1 : -1);
            cv::GaussianBlur(source, result, cv::Size(33, 33), 3.0, 3.0, cv::BORDER_REPLICATE);
#endif
            break;
        }
    };
#ifdef GAUSSBLUR_BENCH_OPENCV
    constexpr bool with_opencv = true;
#else
    constexpr bool with_opencv = false;
#endif
    const auto timed = [&](int which) {
        if (which == opencv) {
            return bytes && with_opencv;
        }
        return is_sample_entry(which) ? samples : bytes;
    };
    const int calls = size > 20000000 ? 3 : 10;
    double one[entries];
    double all[entries];
    std::fill(one, one + entries, 1e30);
    std::fill(all, all + entries, 1e30);
    for (int r = 0; r < rounds; ++r) {
        for (int which = 0; which < entries; ++which) {
            if (!timed(which)) {
                continue;
            }
            one[which] = std::min(one[which], least_ms([&] { call(which, 1); }, calls));
            all[which] = std::min(all[which], least_ms([&] { call(which, 0); }, calls));
        }
    }
    for (int which = 0; which < entries; ++which) {
        if (!timed(which)) {
            continue;
        }
        std::printf("%5d x %-5d %-28s one thread %8.3f ms | %2d CPUs %8.3f ms, %.2f per CPU", width,
                    height, entry_names[which], one[which], cpus, all[which],
                    one[which] / (all[which] * cpus));
        if (timed(opencv) && which != opencv && !is_sample_entry(which)) {
            std::printf(" | %.2f x OpenCV's threads", all[which] / all[opencv]);
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 5;
    const char* const only = argc > 2 ? argv[2] : "";
    const bool bytes = std::strcmp(only, "samples") != 0;
    const bool samples = std::strcmp(only, "uint8") != 0;
    const int cpus = cpus_here();
    const int sizes[][2] = {{1920, 1080}, {3840, 2160}, {8000, 8000}};
    for (const auto& s : sizes) {
        run(s[0], s[1], cpus, s[0] * s[1] > 20000000 ? (rounds + 1) / 2 : rounds, bytes, samples);
    }
    return 0;
}
