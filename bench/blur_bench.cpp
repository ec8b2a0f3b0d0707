// blur_image per implementation at common frame sizes, in megapixels per
// second, the public entries up to 16000 x 4000, blur_image_parallel at
// several thread counts, and blur_image_view and each path's interleaved
// entry on 1 to 4 interleaved channels beside as many grey planes.
// Run: ./build/bench/gaussblur_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blur_dispatch.h"
#include "blur_parallel.h"
#include "frame_sizes.h"
#include "gaussblur/filter.h"
#include "image_buffer.h"
#include "samples/sample_paths.h"

namespace gaussblur {
namespace {

void blur_frames(benchmark::State& state, const blur_implementation* implementation, int width,
                 int height)
{
    if (!implementation->cpu_supports()) {
        state.SkipWithError("not supported by this CPU");
        return;
    }
    const auto size = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> source(size);
    std::mt19937 generator(1);
    for (std::uint8_t& p : source) {
        p = static_cast<std::uint8_t>(generator());
    }
    // Blurring the same buffer over and over costs the same as fresh input:
    // the arithmetic does not depend on the pixel values.
    // The tool's own kind of buffers, which affects the blur's speed.
    std::uint8_t* image = allocate_image_buffer(size);
    std::uint8_t* scratch = allocate_image_buffer(size);
    std::copy(source.begin(), source.end(), image);
    const kernel weights = build_kernel(3.0f);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        implementation->blur(image, scratch, width, height, weights);
        benchmark::DoNotOptimize(image);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    free_image_buffer(scratch);
    free_image_buffer(image);
    // Plain numbers, computed here: Google Benchmark's rate counters append
    // their own "/s" or "s" to whatever unit the name gives.
    const double pixels = static_cast<double>(size) * static_cast<double>(state.iterations());
    state.counters["Mpix_per_s"] = pixels / elapsed.count() / 1e6;
    // Nanoseconds per pixel, to compare shapes of different pixel counts.
    state.counters["ns_per_pix"] = elapsed.count() * 1e9 / pixels;
}

// The public entries as a caller uses them, on ordinary buffers
// (std::vector, whatever pages the system gives): blur_image (threads -1),
// and blur_image_parallel with threads threads (0: one per CPU it may use);
// or, given an implementation, that one on the caller's thread.
void public_entry(benchmark::State& state, const blur_implementation* implementation, int threads,
                  int width, int height)
{
    if (implementation != nullptr && !implementation->cpu_supports()) {
        state.SkipWithError("not supported by this CPU");
        return;
    }
    const auto blur = [&](std::uint8_t* image, std::uint8_t* scratch, const kernel& weights) {
        if (implementation != nullptr) {
            implementation->blur(image, scratch, width, height, weights);
        } else if (threads < 0) {
            gaussblur::blur_image(image, scratch, width, height, weights);
        } else {
            blur_image_parallel(image, scratch, width, height, weights, threads);
        }
    };
    const auto size = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> image(size);
    std::vector<std::uint8_t> scratch(size);
    std::mt19937 generator(1);
    for (std::uint8_t& p : image) {
        p = static_cast<std::uint8_t>(generator());
    }
    const kernel weights = build_kernel(3.0f);
    // The first call starts the threads and touches every page.
    blur(image.data(), scratch.data(), weights);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        blur(image.data(), scratch.data(), weights);
        benchmark::DoNotOptimize(image.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double pixels = static_cast<double>(size) * static_cast<double>(state.iterations());
    state.counters["Mpix_per_s"] = pixels / elapsed.count() / 1e6;
    state.counters["ns_per_pix"] = elapsed.count() * 1e9 / pixels;
    state.counters["threads"] = threads == 0 ? usable_cpus() : threads < 0 ? 1 : threads;
}

// An interleaved 1080p image of channels channels into a separate buffer
// on one thread, through blur_image_view or, given an implementation, its
// interleaved entry; or (planes) as many grey planes through blur_image or
// that implementation's blur: the colour path's cost against the grey one's.
// The pixel counters count pixels of one channel, so both rows read alike.
void interleaved_channels(benchmark::State& state, const blur_implementation* implementation,
                          int channels, bool planes)
{
    if (implementation != nullptr && !implementation->cpu_supports()) {
        state.SkipWithError("not supported by this CPU");
        return;
    }
    constexpr int width = 1920;
    constexpr int height = 1080;
    const auto size = static_cast<std::size_t>(width) * height * channels;
    std::vector<std::uint8_t> image(size);
    std::vector<std::uint8_t> result(size);
    std::mt19937 generator(1);
    for (std::uint8_t& p : image) {
        p = static_cast<std::uint8_t>(generator());
    }
    const kernel weights = build_kernel(3.0f);
    const auto plane = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> workspace;
    if (implementation != nullptr && !planes) {
        // Over-allocated so that the vector loads find the alignment the
        // library's working memory has.
        workspace.resize(implementation->interleaved_workspace(width, height, channels) + 64);
    }
    std::uint8_t* aligned =
        workspace.data() + (64 - reinterpret_cast<std::uintptr_t>(workspace.data()) % 64) % 64;
    const auto blur = [&] {
        if (implementation != nullptr && planes) {
            for (int c = 0; c < channels; ++c) {
                implementation->blur(image.data() + c * plane, result.data(), width, height,
                                     weights);
            }
        } else if (implementation != nullptr) {
            implementation->interleaved({image.data(), width * channels, result.data(),
                                         width * channels, width, height, channels},
                                        weights, aligned);
        } else if (planes) {
            for (int c = 0; c < channels; ++c) {
                gaussblur::blur_image(image.data() + c * plane, result.data(), width, height,
                                      weights);
            }
        } else {
            (void)blur_image_view(image.data(), width * channels, result.data(), width * channels,
                                  width, height, channels, weights, 1);
        }
    };
    blur(); // touches every page, and the view entry's working memory
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        blur();
        benchmark::DoNotOptimize(result.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double pixels = static_cast<double>(size) * static_cast<double>(state.iterations());
    state.counters["Mpix_per_s"] = pixels / elapsed.count() / 1e6;
    state.counters["ns_per_pix"] = elapsed.count() * 1e9 / pixels;
}

// An interleaved image of channels channels into a separate buffer through
// blur_image_view on threads threads (0: one per CPU it may use), as a
// binding's call on a new array does; pixels counted per channel.
void threaded_view(benchmark::State& state, int channels, int threads, int width, int height)
{
    const auto size = static_cast<std::size_t>(width) * height * channels;
    std::vector<std::uint8_t> image(size);
    std::vector<std::uint8_t> result(size);
    std::mt19937 generator(1);
    for (std::uint8_t& p : image) {
        p = static_cast<std::uint8_t>(generator());
    }
    const kernel weights = build_kernel(3.0f);
    const auto blur = [&] {
        (void)blur_image_view(image.data(), std::ptrdiff_t{width} * channels, result.data(),
                              std::ptrdiff_t{width} * channels, width, height, channels, weights,
                              threads);
    };
    blur(); // starts the threads, touches every page and the working memory
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        blur();
        benchmark::DoNotOptimize(result.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double pixels = static_cast<double>(size) * static_cast<double>(state.iterations());
    state.counters["Mpix_per_s"] = pixels / elapsed.count() / 1e6;
    state.counters["threads"] = threads == 0 ? usable_cpus() : threads;
}

// A single-channel image of a wider sample type through the path's
// interleaved entry of that type's table, on the caller's thread, into a
// separate buffer: thin shapes against the square, as blur_frames does for
// bytes. Random samples of the type's whole range; for float32, values of
// the range of a uint8's, the arithmetic costing the same for any.
void thin_samples(benchmark::State& state, const blur_implementation* implementation,
                  sample_type sample, int width, int height)
{
    if (!implementation->cpu_supports()) {
        state.SkipWithError("not supported by this CPU");
        return;
    }
    const std::size_t bytes = sample_bytes(sample);
    const auto size = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> image(size * bytes);
    std::vector<std::uint8_t> result(size * bytes);
    std::mt19937 generator(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (sample == sample_type::float32) {
            const auto value = static_cast<float>(generator() % 256);
            std::memcpy(image.data() + i * bytes, &value, sizeof value);
        } else {
            const auto value = static_cast<std::uint16_t>(generator());
            std::memcpy(image.data() + i * bytes, &value, sizeof value);
        }
    }
    std::vector<std::uint8_t> workspace(implementation->interleaved_workspace(width, height, 1) +
                                        64);
    std::uint8_t* aligned =
        workspace.data() + (64 - reinterpret_cast<std::uintptr_t>(workspace.data()) % 64) % 64;
    const kernel weights = build_kernel(3.0f);
    const interleaved_image view{image.data(),
                                 static_cast<std::ptrdiff_t>(width * bytes),
                                 result.data(),
                                 static_cast<std::ptrdiff_t>(width * bytes),
                                 width,
                                 height,
                                 1};
    implementation->interleaved(view, weights, aligned); // touches every page
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        implementation->interleaved(view, weights, aligned);
        benchmark::DoNotOptimize(result.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double pixels = static_cast<double>(size) * static_cast<double>(state.iterations());
    state.counters["Mpix_per_s"] = pixels / elapsed.count() / 1e6;
    state.counters["ns_per_pix"] = elapsed.count() * 1e9 / pixels;
}

// Thin images against a square of about the same pixel count (2^21): a path
// should spend about the same time per pixel on each.
constexpr frame_size thin_shapes[] = {
    {1, 1 << 21}, {1 << 21, 1}, {2, 1048576}, {1048576, 2}, {3, 699050},  {699050, 3},
    {4, 524288},  {524288, 4},  {5, 419430},  {419430, 5},  {6, 349525},  {349525, 6},
    {7, 299593},  {299593, 7},  {15, 139810}, {139810, 15}, {16, 131072}, {131072, 16},
    {17, 123361}, {123361, 17}, {20, 104857}, {104857, 20}, {24, 87381},  {87381, 24},
    {31, 67650},  {67650, 31},  {32, 65536},  {65536, 32},  {33, 63550},  {63550, 33},
    {40, 52428},  {52428, 40},  {48, 43690},  {43690, 48},  {64, 32768},  {32768, 64},
    {1448, 1448}};

const bool registered = [] {
    std::size_t count = 0;
    const blur_implementation* all = blur_implementations(&count);
    for (std::size_t i = 0; i < count; ++i) {
        for (const frame_size frame : thin_shapes) {
            const std::string name = std::string("thin/") + all[i].name + "/" +
                                     std::to_string(frame.width) + "x" +
                                     std::to_string(frame.height);
            benchmark::RegisterBenchmark(name.c_str(), blur_frames, &all[i], frame.width,
                                         frame.height)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        // The wider samples' thin shapes, each type's path of this row.
        for (const sample_type sample :
             {sample_type::uint16, sample_type::int16, sample_type::float32}) {
            std::size_t rows = 0;
            const blur_implementation* typed = sample_implementations(sample, &rows);
            if (i == 0 || i >= rows) {
                continue; // the plain loops would take seconds a shape
            }
            const std::string type = sample == sample_type::uint16  ? "uint16"
                                     : sample == sample_type::int16 ? "int16"
                                                                    : "float32";
            for (const frame_size frame : thin_shapes) {
                const std::string name = std::string("thin_samples/") + all[i].name + "-" + type +
                                         "/" + std::to_string(frame.width) + "x" +
                                         std::to_string(frame.height);
                benchmark::RegisterBenchmark(name.c_str(), thin_samples, &typed[i], sample,
                                             frame.width, frame.height)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
        for (const frame_size frame : frame_sizes) {
            const std::string name = std::string("blur_image/") + all[i].name + "/" +
                                     std::to_string(frame.width) + "x" +
                                     std::to_string(frame.height);
            benchmark::RegisterBenchmark(name.c_str(), blur_frames, &all[i], frame.width,
                                         frame.height)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    // Each vector path on ordinary buffers, whose cost per pixel should not
    // grow with the image (the plain loops would take seconds a frame).
    for (std::size_t i = 1; i < count; ++i) {
        for (const frame_size frame : public_frame_sizes) {
            const std::string name = std::string("ordinary/") + all[i].name + "/" +
                                     std::to_string(frame.width) + "x" +
                                     std::to_string(frame.height);
            benchmark::RegisterBenchmark(name.c_str(), public_entry, &all[i], 1, frame.width,
                                         frame.height)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    for (const frame_size frame : public_frame_sizes) {
        const std::string size = std::to_string(frame.width) + "x" + std::to_string(frame.height);
        benchmark::RegisterBenchmark(("public/blur_image/" + size).c_str(), public_entry, nullptr,
                                     -1, frame.width, frame.height)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (const int threads : {1, 2, 4, 8, 0}) {
            const std::string name =
                "public/blur_image_parallel/" + std::to_string(threads) + "/" + size;
            benchmark::RegisterBenchmark(name.c_str(), public_entry, nullptr, threads, frame.width,
                                         frame.height)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    for (int channels = 1; channels <= 4; ++channels) {
        const std::string suffix = std::to_string(channels) + "/1920x1080";
        benchmark::RegisterBenchmark(("channels/view/" + suffix).c_str(), interleaved_channels,
                                     nullptr, channels, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("channels/grey_planes/" + suffix).c_str(),
                                     interleaved_channels, nullptr, channels, true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const frame_size frame : public_frame_sizes) {
        const std::string size = std::to_string(frame.width) + "x" + std::to_string(frame.height);
        for (const int channels : {1, 3, 4}) {
            for (const int threads : {1, 2, 4, 0}) {
                const std::string name = "threaded_view/" + std::to_string(channels) + "/" +
                                         std::to_string(threads) + "/" + size;
                benchmark::RegisterBenchmark(name.c_str(), threaded_view, channels, threads,
                                             frame.width, frame.height)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
    // Each vector path's interleaved entry and its blur of as many planes.
    for (std::size_t i = 1; i < count; ++i) {
        for (int channels = 1; channels <= 4; ++channels) {
            const std::string suffix =
                std::string(all[i].name) + "/" + std::to_string(channels) + "/1920x1080";
            benchmark::RegisterBenchmark(("channels/interleaved/" + suffix).c_str(),
                                         interleaved_channels, &all[i], channels, false)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("channels/planes/" + suffix).c_str(),
                                         interleaved_channels, &all[i], channels, true)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

} // namespace

} // namespace gaussblur

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The path the tool takes on this CPU, in the header of every run, so
    // that a reader (and bench/compare.sh) knows which row is the tool's.
    benchmark::AddCustomContext("active_path", gaussblur::active_blur().name);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
