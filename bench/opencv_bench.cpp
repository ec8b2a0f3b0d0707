// The same frames through OpenCV's GaussianBlur, on one thread and on its
// default threads, for comparison: a 33 x 33 kernel with replicated
// borders, sigma 3.
// Run: ./build/bench/opencv_bench
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <string>

#include "frame_sizes.h"

using gaussblur::frame_size;
using gaussblur::public_frame_sizes;

namespace {

// threads 1: on the calling thread alone; -1: OpenCV's default count.
void gaussian_blur(benchmark::State& state, int threads, int width, int height, int channels)
{
    cv::setNumThreads(threads);
    cv::Mat source(height, width, CV_8UC(channels));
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
    state.counters["Mpix_per_s"] = static_cast<double>(width) * height * channels *
                                   static_cast<double>(state.iterations()) / elapsed.count() / 1e6;
    state.counters["threads"] = cv::getNumThreads();
}

const bool registered = [] {
    for (const frame_size frame : public_frame_sizes) {
        const std::string size = std::to_string(frame.width) + "x" + std::to_string(frame.height);
        benchmark::RegisterBenchmark(("opencv_GaussianBlur/" + size).c_str(), gaussian_blur, 1,
                                     frame.width, frame.height, 1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("opencv_GaussianBlur_default_threads/" + size).c_str(),
                                     gaussian_blur, -1, frame.width, frame.height, 1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // Interleaved channels on one thread, beside gaussblur_bench's
    // channels/ rows; pixels counted per channel as there.
    for (int channels = 1; channels <= 4; ++channels) {
        benchmark::RegisterBenchmark(
            ("opencv_GaussianBlur_channels/" + std::to_string(channels) + "/1920x1080").c_str(),
            gaussian_blur, 1, 1920, 1080, channels)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // Colour on its default threads, beside gaussblur_bench's threaded_view
    // rows.
    for (const frame_size frame : public_frame_sizes) {
        const std::string size = std::to_string(frame.width) + "x" + std::to_string(frame.height);
        for (const int channels : {3, 4}) {
            benchmark::RegisterBenchmark(("opencv_GaussianBlur_default_threads_colour/" +
                                          std::to_string(channels) + "/" + size)
                                             .c_str(),
                                         gaussian_blur, -1, frame.width, frame.height, channels)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
