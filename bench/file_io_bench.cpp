// What a 1920 x 1080 raw file costs to read and to write, the tool's own way
// (read_raw_image, write_raw_image) beside the stream functions, for a new
// output and for one left by an earlier run. The files live in the temporary
// directory, so the figures are those of its file system with a warm page
// cache. Run: ./build/bench/file_io_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "raw_image.h"

namespace gaussblur {
namespace {

constexpr std::size_t frame_bytes = std::size_t{1920} * 1080;

// The three paths are plain strings, so destroying the struct leaves the files on disk; a
// benchmark that takes one from make_files ends by removing the directory itself.
struct frame_files {
    std::string directory;
    std::string input;
    std::string output;
    std::vector<std::uint8_t> pixels;
};

// Creates the directory and the input file, so a read has something to open at once. The output
// path is only named here; write_frame creates that file.
frame_files make_files()
{
    // mkdtemp replaces the six X's in place, so the string has to be writable, and afterwards it
    // holds the real directory name that the paths below are built from.
    std::string pattern = (std::filesystem::temp_directory_path() / "gaussblur-io-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    frame_files files{pattern, pattern + "/frame.gray", pattern + "/frame.gray.out.gray",
                      std::vector<std::uint8_t>(frame_bytes)};
    // A fixed seed gives the same pixels on every run.
    std::mt19937 generator(1);
    for (std::uint8_t& p : files.pixels) {
        p = static_cast<std::uint8_t>(generator());
    }
    write_raw_image(files.input.c_str(), files.pixels.data(), frame_bytes);
    return files;
}

void stream_read(const char* name, std::uint8_t* pixels)
{
    std::FILE* file = std::fopen(name, "rb");
    // The frame is asked for as one item of frame_bytes, so fread returns 1 only when all
    // 2,073,600 bytes arrived; a shorter file aborts.
    if (file == nullptr || std::fread(pixels, frame_bytes, 1, file) != 1) {
        std::abort();
    }
    (void)std::fclose(file);
}

void stream_write(const char* name, const std::uint8_t* pixels)
{
    std::FILE* file = std::fopen(name, "wb");
    // The stream may hold bytes back until it is closed, so a failed fclose counts as a failed
    // write.
    if (file == nullptr || std::fwrite(pixels, frame_bytes, 1, file) != 1 ||
        std::fclose(file) != 0) {
        std::abort();
    }
}

enum class way { descriptors, streams };
enum class earlier_output { absent, present };

void read_frame(benchmark::State& state, way how)
{
    frame_files files = make_files();
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        if (how == way::descriptors) {
            read_raw_image(files.input.c_str(), files.pixels.data(), frame_bytes);
        } else {
            stream_read(files.input.c_str(), files.pixels.data());
        }
        // Makes the pixels count as used, so the compiler cannot drop the read.
        benchmark::DoNotOptimize(files.pixels.data());
    }
    std::filesystem::remove_all(files.directory);
}

void write_frame(benchmark::State& state, way how, earlier_output earlier)
{
    frame_files files = make_files();
    const char* output = files.output.c_str();
    // With earlier_output::present, this lets even the first timed write find an existing file;
    // with absent, it gives the first unlink a file to remove.
    write_raw_image(output, files.pixels.data(), frame_bytes);
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        // Each pass leaves its output behind, so the file is removed again before the next write,
        // with the clock stopped to keep the unlink out of the figure.
        if (earlier == earlier_output::absent) {
            state.PauseTiming();
            (void)unlink(output);
            state.ResumeTiming();
        }
        if (how == way::descriptors) {
            write_raw_image(output, files.pixels.data(), frame_bytes);
        } else {
            stream_write(output, files.pixels.data());
        }
    }
    std::filesystem::remove_all(files.directory);
}

// Initialising this constant registers the rows before main runs them.
const bool registered = [] {
    const auto unit = [](benchmark::internal::Benchmark* b) {
        // Wall time is reported because CPU time would miss any wait on the file system.
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    unit(benchmark::RegisterBenchmark("read/read_raw_image", read_frame, way::descriptors));
    unit(benchmark::RegisterBenchmark("read/fread", read_frame, way::streams));
    unit(benchmark::RegisterBenchmark("new_output/write_raw_image", write_frame, way::descriptors,
                                      earlier_output::absent));
    unit(benchmark::RegisterBenchmark("new_output/fwrite", write_frame, way::streams,
                                      earlier_output::absent));
    unit(benchmark::RegisterBenchmark("earlier_output/write_raw_image", write_frame,
                                      way::descriptors, earlier_output::present));
    unit(benchmark::RegisterBenchmark("earlier_output/fwrite", write_frame, way::streams,
                                      earlier_output::present));
    return true;
}();

} // namespace
} // namespace gaussblur

BENCHMARK_MAIN();
