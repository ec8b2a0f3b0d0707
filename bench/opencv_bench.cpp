// The same frames through OpenCV's GaussianBlur on one thread, for
// comparison: a 33 x 33 kernel with replicated borders, sigma 3.
// Run: ./build/bench/opencv_bench
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <string>

#include "frame_sizes.h"

using gaussblur::frame_size;
using gaussblur::frame_sizes;

namespace {

void gaussian_blur(benchmark::State& state, int width, int height)
{
    cv::setNumThreads(1);
    cv::Mat source(height, width, CV_8UC1);
    cv::randu(source, 0, 256);
    cv::Mat result;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        cv::GaussianBlur(source, result, cv::Size(33, 33), 3.0, 3.0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(result.data);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // A plain number, as gaussblur_bench prints it: a rate counter would
    // append its own "/s".
    state.counters["Mpix_per_s"] = static_cast<double>(width) * height *
                                   static_cast<double>(state.iterations()) / elapsed.count() / 1e6;
}

const bool registered = [] {
    for (const frame_size frame : frame_sizes) {
        const std::string name = "opencv_GaussianBlur/" + std::to_string(frame.width) + "x" +
                                 std::to_string(frame.height);
        benchmark::RegisterBenchmark(name.c_str(), gaussian_blur, frame.width, frame.height)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
