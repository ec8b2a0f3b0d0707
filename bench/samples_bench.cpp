// Each sample type through gaussblur_blur_samples on one thread, 1920 x
// 1080, sigma 3, beside OpenCV's GaussianBlur on CV_8U, CV_16U and CV_32F
// where OpenCV is built in: rounds interleaved, each figure the fastest of
// its rounds, and each type's time as a ratio of uint8's in the same run.
// Run: taskset -c CPU ./build/bench/samples_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(GAUSSBLUR_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "gaussblur/gaussblur.h"

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int calls_per_round = 10;

struct entry {
    const char* name;
    int sample;      // gaussblur_sample, or -1 for OpenCV
    int bytes;       // of a sample
    int opencv_type; // for OpenCV's rows
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> destination;
    double best_ms;
};

// Samples over each type's range: the arithmetic does not depend on them,
// but a float image of subnormals would.
std::vector<std::uint8_t> noise(int bytes, bool is_float)
{
    std::mt19937 generator(1);
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> image(count * static_cast<std::size_t>(bytes));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t raw = generator();
        if (is_float) {
            const float value = static_cast<float>(raw % 65536);
            std::memcpy(&image[i * 4], &value, 4);
        } else {
            std::memcpy(&image[i * bytes], &raw, static_cast<std::size_t>(bytes));
        }
    }
    return image;
}

double round_ms(entry& e)
{
    const std::ptrdiff_t row = std::ptrdiff_t{width} * e.bytes;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls_per_round; ++i) {
        if (e.sample >= 0) {
            if (gaussblur_blur_samples(e.source.data(), row, e.destination.data(), row, width,
                                       height, 1, e.sample, 3.0f, 1) != GAUSSBLUR_OK) {
                (void)std::fprintf(stderr, "%s: the blur failed\n", e.name);
                std::exit(1);
            }
        } else {
#if defined(GAUSSBLUR_BENCH_OPENCV)
            const cv::Mat in(height, width, e.opencv_type, e.source.data());
            cv::Mat out(height, width, e.opencv_type, e.destination.data());
            cv::GaussianBlur(in, out, cv::Size(33, 33), 3.0, 3.0, cv::BORDER_REPLICATE);
#endif
        }
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    return elapsed.count() / calls_per_round;
}

} // namespace

int main(int argc, char** argv)
{
    const long asked = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 7;
    const int rounds = asked >= 1 && asked <= 1000 ? static_cast<int>(asked) : 7;
    std::vector<entry> entries;
    entries.push_back({"gaussblur uint8", GAUSSBLUR_UINT8, 1, 0, noise(1, false), {}, 1e30});
    entries.push_back({"gaussblur uint16", GAUSSBLUR_UINT16, 2, 0, noise(2, false), {}, 1e30});
    entries.push_back({"gaussblur int16", GAUSSBLUR_INT16, 2, 0, noise(2, false), {}, 1e30});
    entries.push_back({"gaussblur float32", GAUSSBLUR_FLOAT32, 4, 0, noise(4, true), {}, 1e30});
#if defined(GAUSSBLUR_BENCH_OPENCV)
    cv::setNumThreads(1);
    entries.push_back({"OpenCV CV_8U", -1, 1, CV_8UC1, noise(1, false), {}, 1e30});
    entries.push_back({"OpenCV CV_16U", -1, 2, CV_16UC1, noise(2, false), {}, 1e30});
    entries.push_back({"OpenCV CV_32F", -1, 4, CV_32FC1, noise(4, true), {}, 1e30});
#endif
    for (entry& e : entries) {
        e.destination.resize(e.source.size());
        (void)round_ms(e); // pages touched, working memory kept
    }
    for (int r = 0; r < rounds; ++r) {
        for (entry& e : entries) {
            e.best_ms = std::min(e.best_ms, round_ms(e));
        }
    }
    std::printf("%d x %d, sigma 3, one thread, fastest of %d rounds of %d calls\n", width, height,
                rounds, calls_per_round);
    for (const entry& e : entries) {
        std::printf("%-20s %8.2f ms  %5.2f x gaussblur uint8\n", e.name, e.best_ms,
                    e.best_ms / entries[0].best_ms);
    }
    return 0;
}
