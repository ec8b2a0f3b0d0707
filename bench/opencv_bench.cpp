// The same frames through OpenCV's GaussianBlur on one thread, for
// comparison: a 33 x 33 kernel with replicated borders, sigma 3.
// Run: ./build/bench/opencv_bench
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        cv::GaussianBlur(source, result, cv::Size(33, 33), 3.0, 3.0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(result.data);
    }
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(width) * height / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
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
