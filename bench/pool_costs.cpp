// What the threaded entry's pool costs a program beside its blurs:
// - the CPU time (getrusage, all threads) per 1920 x 1080 frame blurred with
//   threads=0 every 100 ms, against one single-thread blur_image call;
// - how long fork() takes while another thread loops on the threaded entry.
// Run: ./build/bench/pool_costs [frames] [forks]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gaussblur/filter.h"

namespace {

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 50;
    const int forks = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 100;
    const int width = 1920;
    const int height = 1080;
    const auto size = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> image(size);
    std::vector<std::uint8_t> scratch(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    }
    const gaussblur::kernel weights = gaussblur::build_kernel(3.0f);
    gaussblur::init_blur();

    // One thread: the CPU time of a single call, from many.
    const int single_calls = 200;
    double before = cpu_seconds();
    for (int i = 0; i < single_calls; ++i) {
        gaussblur::blur_image(image.data(), scratch.data(), width, height, weights);
    }
    const double single = (cpu_seconds() - before) / single_calls;

    // A frame every 100 ms, the helpers started by a first call.
    gaussblur::blur_image_parallel(image.data(), scratch.data(), width, height, weights, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    before = cpu_seconds();
    for (int f = 0; f < frames; ++f) {
        gaussblur::blur_image_parallel(image.data(), scratch.data(), width, height, weights, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double per_frame = (cpu_seconds() - before) / frames;
    std::printf("CPU time per 1920 x 1080 frame every 100 ms, threads=0: %.2f ms; one blur_image "
                "call: %.2f ms; ratio %.2f\n",
                per_frame * 1e3, single * 1e3, per_frame / single);

    // fork while another thread blurs on every CPU without a pause.
    std::atomic<bool> stop{false};
    std::thread looping([&] {
        std::vector<std::uint8_t> own(image);
        std::vector<std::uint8_t> own_scratch(size);
        while (!stop.load()) {
            gaussblur::blur_image_parallel(own.data(), own_scratch.data(), width, height, weights,
                                           0);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<double> waits;
    for (int i = 0; i < forks; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            _exit(0);
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        waits.push_back(took.count());
        int status = 0;
        waitpid(child, &status, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop.store(true);
    looping.join();
    std::sort(waits.begin(), waits.end());
    std::printf("fork() beside a thread looping on blur_image_parallel(1920 x 1080, 0), %d forks: "
                "median %.2f ms, 99th %.2f ms, most %.2f ms\n",
                forks, waits[waits.size() / 2], waits[waits.size() * 99 / 100], waits.back());
    return 0;
}
