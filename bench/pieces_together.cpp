// Whether the pieces of a threaded blur run slower side by side than one
// after another: the same cut of an image into pieces (as the
// threaded entry cuts it for that many threads) is blurred into a separate
// buffer through the pool on one thread and on many, and the pieces' own
// busy time is summed in each. Beside it, units of pure arithmetic that
// touch no memory go through the same pool, to tell the pool's cost from
// the pieces' own, and through plain threads of their own, to tell what
// the machine gives from what the pool does.
// Run: ./build/bench/pieces_together [threads] [rounds]   (threads 0: per CPU)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "blur_dispatch.h"
#include "blur_parallel.h"
#include "gaussblur/filter.h"
#include "interleaved_image.h"
#include "threads/piece_schedule.h"
#include "vector/schedule_constants.h"

namespace gaussblur {
namespace {

using clock_type = std::chrono::steady_clock;

double micros_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

struct pieces_job {
    const blur_implementation* path;
    interleaved_image image;
    kernel weights;
    std::uint8_t* workspaces;
    std::size_t workspace_bytes;
    piece_plan plan;
};

std::atomic<std::int64_t> busy_ns{0};

void blur_piece_unit(const void* context, int unit, int self)
{
    const auto& job = *static_cast<const pieces_job*>(context);
    const piece p = piece_of(job.plan, job.image.width, unit);
    if (p.x_begin == p.x_end) {
        return;
    }
    const clock_type::time_point start = clock_type::now();
    job.path->interleaved_piece(job.image, job.weights,
                                job.workspaces +
                                    static_cast<std::size_t>(self) * job.workspace_bytes,
                                p.y0, p.x_begin, p.x_end);
    busy_ns.fetch_add(
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now() - start).count(),
        std::memory_order_relaxed);
}

int arithmetic_steps = 0;
volatile float arithmetic_sink = 0;

// A chain of dependent products in a register: no memory, no other core.
void arithmetic_unit(const void* /*context*/, int /*unit*/, int /*self*/)
{
    float product = 1.0f;
    for (int i = 0; i < arithmetic_steps; ++i) {
        product *= 1.0000001f;
        asm volatile("" : "+x"(product));
    }
    arithmetic_sink = product;
}

// The best of rounds calls of units on threads threads, each call right
// after the one before, so that the helpers are awake; busy is the least
// sum of the pieces' busy time over those calls.
double best_call(int units, int threads, unit_work work, const void* context, int rounds,
                 double* busy)
{
    double best = 1e30;
    double least_busy = 1e30;
    for (int r = 0; r < rounds; ++r) {
        busy_ns.store(0);
        const clock_type::time_point start = clock_type::now();
        run_units(units, threads, work, context);
        best = std::min(best, micros_since(start));
        least_busy = std::min(least_busy, static_cast<double>(busy_ns.load()) / 1e3);
    }
    if (busy != nullptr) {
        *busy = least_busy;
    }
    return best;
}

void run(const blur_implementation& path, std::ptrdiff_t width, std::ptrdiff_t height, int threads,
         int rounds)
{
    const auto size = static_cast<std::size_t>(width * height);
    std::vector<std::uint8_t> source(size);
    std::vector<std::uint8_t> destination(size);
    const interleaved_image image{source.data(), width, destination.data(), width, width,
                                  height,        1};
    // The threaded entry's own cut.
    const piece_plan plan = plan_pieces(image, threads);
    const int units = plan.units;
    for (std::size_t i = 0; i < size; ++i) {
        source[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    }
    const std::size_t each = (path.interleaved_workspace(width, height, 1) + 63) / 64 * 64;
    std::vector<std::uint8_t> workspaces(each * static_cast<std::size_t>(threads));
    const pieces_job job{&path, image, build_kernel(3.0f), workspaces.data(), each, plan};
    double alone_busy = 0;
    double together_busy = 0;
    double alone = 1e30;
    double together = 1e30;
    // Alternating, so that a slow spell of the machine touches both.
    for (int r = 0; r < rounds; ++r) {
        double busy = 0;
        const double one = best_call(units, 1, blur_piece_unit, &job, 1, &busy);
        if (one < alone) {
            alone = one;
            alone_busy = busy;
        }
        together = std::min(together, best_call(units, threads, blur_piece_unit, &job, 5, &busy));
        together_busy = r == 0 ? busy : std::min(together_busy, busy);
    }
    std::printf("%5td x %-5td %4d pieces | one thread %7.0f us | %2d threads %6.0f us, %.2f per CPU"
                " | busy together / alone %.2f\n",
                width, height, units, alone, threads, together, alone / (together * threads),
                together_busy / alone_busy);
}

void run_arithmetic(int threads, int rounds)
{
    // About 2 ms of products on one thread, in 120 units.
    arithmetic_steps = 20000;
    constexpr int units = 120;
    double alone = 1e30;
    double together = 1e30;
    for (int r = 0; r < rounds; ++r) {
        alone = std::min(alone, best_call(units, 1, arithmetic_unit, nullptr, 1, nullptr));
        together =
            std::min(together, best_call(units, threads, arithmetic_unit, nullptr, 5, nullptr));
    }
    std::printf(
        "arithmetic  %4d units  | one thread %7.0f us | %2d threads %6.0f us, %.2f per CPU\n",
        units, alone, threads, together, alone / (together * threads));
}

// The same arithmetic once on each of threads plain threads started for it,
// all let go at once: the best wall time of rounds such rounds against one
// thread's.
void run_plain_threads(int threads, int rounds)
{
    arithmetic_steps = 160000;
    std::atomic<int> round{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t) {
        others.emplace_back([&round, &finished, rounds] {
            for (int r = 1; r <= rounds; ++r) {
                while (round.load(std::memory_order_acquire) < r) {
                }
                arithmetic_unit(nullptr, 0, 0);
                finished.fetch_add(1, std::memory_order_acq_rel);
            }
        });
    }
    double alone = 1e30;
    for (int r = 0; r < 5; ++r) {
        const clock_type::time_point start = clock_type::now();
        arithmetic_unit(nullptr, 0, 0);
        alone = std::min(alone, micros_since(start));
    }
    double together = 1e30;
    for (int r = 1; r <= rounds; ++r) {
        finished.store(0);
        const clock_type::time_point start = clock_type::now();
        round.store(r, std::memory_order_release);
        arithmetic_unit(nullptr, 0, 0);
        while (finished.load(std::memory_order_acquire) < threads - 1) {
        }
        together = std::min(together, micros_since(start));
    }
    for (std::thread& t : others) {
        t.join();
    }
    std::printf("plain threads, the same arithmetic on each | one %6.0f us | %2d at once %6.0f us,"
                " %.2f per CPU\n",
                alone, threads, together, alone / together);
}

} // namespace
} // namespace gaussblur

int main(int argc, char** argv)
{
    int threads = argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 0;
    const int rounds = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 10;
    if (threads <= 0) {
        threads = gaussblur::usable_cpus();
    }
    gaussblur::init_blur();
    const gaussblur::blur_implementation& path = gaussblur::active_blur();
    if (path.interleaved_piece == nullptr) {
        std::printf("the %s path has no pieces to time\n", path.name);
        return 0;
    }
    std::printf("%s path\n", path.name);
    gaussblur::run_plain_threads(threads, 5 * rounds);
    gaussblur::run_arithmetic(threads, rounds);
    const std::ptrdiff_t sizes[][2] = {{1920, 1080}, {3840, 2160}, {8000, 8000}};
    for (const auto& s : sizes) {
        gaussblur::run(path, s[0], s[1], threads, s[0] * s[1] > 20000000 ? rounds / 3 + 1 : rounds);
    }
    return 0;
}
