// What a 1920 x 1080 raw file costs to read and to write, the tool's own way
// (read_raw_image, write_raw_image) beside the stream functions, for a new
// output and for one left by an earlier run. The files live in the temporary
// directory, so the figures are those of its file system with a warm page
// cache. Given a directory, it also times the file work of a batch over its
// *.gray inputs, one after another as the tool takes them, without a blur:
// what any program that blurs the same files must add to its blur (the
// batch/ rows, per file; bench/compare.sh adds them to OpenCV's).
// Run: ./build/bench/file_io_bench [directory]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "image_buffer.h"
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

// One file per iteration, in the order of the list, so that each file's
// pages have gone cold again by its next turn, as in a run of the tool. With
// no outputs present, a turn through the list starts by removing them all,
// as bench/compare.sh does before such a run of the tool.
void batch(benchmark::State& state, const std::vector<std::string>* inputs, earlier_output earlier)
{
    std::uint8_t* pixels = allocate_image_buffer(frame_bytes);
    std::vector<std::string> outputs;
    for (const std::string& input : *inputs) {
        outputs.push_back(input + output_suffix);
        read_raw_image(input.c_str(), pixels, frame_bytes);
        write_raw_image(outputs.back().c_str(), pixels, frame_bytes);
    }
    std::size_t next = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        if (next == 0 && earlier == earlier_output::absent) {
            state.PauseTiming();
            for (const std::string& output : outputs) {
                (void)unlink(output.c_str());
            }
            state.ResumeTiming();
        }
        read_raw_image((*inputs)[next].c_str(), pixels, frame_bytes);
        benchmark::DoNotOptimize(pixels);
        write_raw_image(outputs[next].c_str(), pixels, frame_bytes);
        next = (next + 1) % inputs->size();
    }
    free_image_buffer(pixels);
}

// The inputs of directory: its *.gray files but the outputs, sorted.
std::vector<std::string> batch_inputs(const char* directory)
{
    std::vector<std::string> inputs;
    const std::string suffix = ".gray";
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().string();
        const auto ends_with = [&](const std::string& end) {
            return name.size() >= end.size() &&
                   name.compare(name.size() - end.size(), end.size(), end) == 0;
        };
        if (entry.is_regular_file() && ends_with(suffix) && !ends_with(output_suffix)) {
            inputs.push_back(name);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// Registers the batch/ rows over directory's inputs; false if it has none.
bool register_batch(const char* directory)
{
    // Kept until the benchmarks have run.
    static std::vector<std::string> inputs;
    inputs = batch_inputs(directory);
    // Without inputs, main returns before the rows could run. The library
    // keeps the rows it allocates out of sight of the static analyzer, which
    // follows the call from main to its end and takes them for lost.
#ifndef __clang_analyzer__
    const auto unit = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    unit(benchmark::RegisterBenchmark("batch/no_outputs_present", batch, &inputs,
                                      earlier_output::absent));
    unit(benchmark::RegisterBenchmark("batch/outputs_present", batch, &inputs,
                                      earlier_output::present));
#endif
    return !inputs.empty();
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

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc > 2) {
        (void)std::fprintf(stderr, "Usage: %s [benchmark options] [directory of *.gray inputs]\n",
                           argv[0]);
        return 1;
    }
    if (argc == 2 && !gaussblur::register_batch(argv[1])) {
        (void)std::fprintf(stderr, "%s: no *.gray inputs in %s\n", argv[0], argv[1]);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
