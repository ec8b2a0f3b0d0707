// Each path of the implementation table on one thread, 1920 x 1080, sigma
// 3: the byte blur of a plane and each wider sample type through the same
// path's row of its table, so that every CPU's paths show their types'
// times beside uint8's. Rounds interleaved, each figure the fastest of its
// rounds.
// Run: taskset -c CPU ./build/bench/sample_paths_bench [ROUNDS [PATH]]
// (a PATH such as avx512 times that path's types alone, for a profiler).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "blur_dispatch.h"
#include "fp_environment.h"
#include "gaussblur/filter.h"
#include "interleaved_image.h"
#include "samples/sample_paths.h"

namespace {

using namespace gaussblur;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int calls_per_round = 10;

struct timed {
    const blur_implementation* path;
    sample_type sample;
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> destination;
    std::vector<std::uint8_t> workspace;
    double best_ms;
};

// Working memory as the entries take it, aligned for any vector.
std::uint8_t* aligned(std::vector<std::uint8_t>& memory)
{
    const auto at = reinterpret_cast<std::uintptr_t>(memory.data());
    return memory.data() + (64 - at % 64) % 64;
}

double round_ms(timed& t, const kernel& weights)
{
    const std::size_t bytes = sample_bytes(t.sample);
    const interleaved_image image{t.source.data(),
                                  static_cast<std::ptrdiff_t>(width * bytes),
                                  t.destination.data(),
                                  static_cast<std::ptrdiff_t>(width * bytes),
                                  width,
                                  height,
                                  1};
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < calls_per_round; ++k) {
        if (t.sample == sample_type::uint8) {
            t.path->blur(t.destination.data(), aligned(t.workspace), width, height, weights);
        } else {
            t.path->interleaved(image, weights, aligned(t.workspace));
        }
    }
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / calls_per_round;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 5;
    const char* only = argc > 2 ? argv[2] : nullptr;
    const kernel weights = build_kernel(3.0f);
    std::size_t count = 0;
    const blur_implementation* bytes = blur_implementations(&count);
    const sample_type types[] = {sample_type::uint8, sample_type::uint16, sample_type::int16,
                                 sample_type::float32};
    std::vector<timed> all;
    for (std::size_t i = 1; i < count; ++i) {
        if (!bytes[i].cpu_supports() ||
            (only != nullptr && std::strcmp(bytes[i].name, only) != 0)) {
            continue;
        }
        for (const sample_type sample : types) {
            std::size_t rows = 0;
            const blur_implementation* path = sample == sample_type::uint8
                                                  ? &bytes[i]
                                                  : &sample_implementations(sample, &rows)[i];
            const std::size_t size =
                static_cast<std::size_t>(width) * height * sample_bytes(sample);
            timed t{path, sample, std::vector<std::uint8_t>(size), std::vector<std::uint8_t>(size),
                    {},   1e9};
            // Samples that are whole numbers over each type's range: the
            // arithmetic does not depend on them, but floats of subnormals
            // would.
            std::uint32_t state = 1;
            for (std::size_t k = 0; k < size; k += sample_bytes(sample)) {
                state = state * 1664525u + 1013904223u;
                if (sample == sample_type::float32) {
                    const float value = static_cast<float>(state >> 16);
                    std::memcpy(&t.source[k], &value, sizeof value);
                } else {
                    std::memcpy(&t.source[k], &state, sample_bytes(sample));
                }
            }
            t.destination = t.source;
            const std::size_t scratch = sample == sample_type::uint8
                                            ? static_cast<std::size_t>(width) * height
                                            : path->interleaved_workspace(width, height, 1);
            t.workspace.assign(scratch + 64, 0);
            all.push_back(std::move(t));
        }
    }
    const fp_environment caller = enter_default_fp_environment();
    for (int r = 0; r < rounds; ++r) {
        for (timed& t : all) {
            t.best_ms = std::min(t.best_ms, round_ms(t, weights));
        }
    }
    restore_fp_environment(caller);
    std::printf("%d x %d, sigma 3, one thread, fastest of %d rounds of %d calls\n", width, height,
                rounds, calls_per_round);
    double byte_ms = 1;
    for (const timed& t : all) {
        if (t.sample == sample_type::uint8) {
            byte_ms = t.best_ms;
        }
        std::printf("%-18s %8.3f ms  %5.2f x its path's uint8\n", t.path->name, t.best_ms,
                    t.best_ms / byte_ms);
    }
    return 0;
}
