// Where a threaded call's time goes, thread by thread: the active path's
// pieces are timed as they run, and each call's wall time is split per
// thread into busy time in each pass, a late start, the gaps between its
// pieces (taking pieces, copying the bands an in-place call reads) and the idle
// time at the end, against blur_image on one thread.
// Run: ./build/bench/pool_breakdown [threads] [calls]   (threads 0: per CPU)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <time.h>

#include "blur_dispatch.h"
#include "blur_parallel.h"
#include "gaussblur/filter.h"

namespace gaussblur {
namespace {

using clock_type = std::chrono::steady_clock;

double micros(clock_type::time_point t, clock_type::time_point origin)
{
    return std::chrono::duration<double, std::micro>(t - origin).count();
}

double thread_cpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

constexpr int most_slots = 1024;

struct thread_times {
    double busy[2];
    double cpu; // of the thread itself, in its pieces: busy less the time the system ran others
    clock_type::time_point first[2];
    clock_type::time_point last[2];
    int pieces[2];
};

thread_times times[most_slots];
std::atomic<int> slots_used{0};
thread_local int slot = -1;
const blur_implementation* timed = nullptr;

// The calling thread's slot, taken on its first piece.
thread_times& own_times()
{
    if (slot < 0) {
        slot = slots_used.fetch_add(1);
    }
    return times[slot];
}

// A piece of pass p (0 down the columns, 1 along the rows) that ran from
// start to end and began when the thread's CPU clock read cpu_start.
void record_piece(thread_times& own, int p, clock_type::time_point start,
                  clock_type::time_point end, double cpu_start)
{
    if (own.pieces[p] == 0) {
        own.first[p] = start;
    }
    own.last[p] = end;
    own.busy[p] += micros(end, start);
    own.cpu += thread_cpu() - cpu_start;
    ++own.pieces[p];
}

// A piece of the threaded schedule: both passes in one, counted as the
// second.
void timed_interleaved_piece(const interleaved_image& image, const kernel& weights,
                             std::uint8_t* workspace, std::ptrdiff_t y0, std::ptrdiff_t x_begin,
                             std::ptrdiff_t x_end)
{
    thread_times& own = own_times();
    const double cpu_start = thread_cpu();
    const clock_type::time_point start = clock_type::now();
    timed->interleaved_piece(image, weights, workspace, y0, x_begin, x_end);
    record_piece(own, 1, start, clock_type::now(), cpu_start);
}

struct breakdown {
    double wall = 0;
    double busy[2] = {0, 0};
    double late = 0;
    double gaps = 0;
    double cpu = 0;
    double idle = 0;
    double threads = 0;
    double pieces_max = 0;
    double pieces_min = 0;
};

void run(int width, int height, int threads, int calls)
{
    const blur_implementation timing = {"timed",
                                        timed->blur,
                                        timed->cpu_supports,
                                        timed->interleaved,
                                        timed->interleaved_workspace,
                                        timed_interleaved_piece};
    const auto size = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> image(size);
    std::vector<std::uint8_t> scratch(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    }
    const kernel weights = build_kernel(3.0f);
    // One thread, the whole image: the measure of the ideal.
    double alone = 1e30;
    for (int i = 0; i < 5; ++i) {
        const clock_type::time_point start = clock_type::now();
        timed->blur(image.data(), scratch.data(), width, height, weights);
        alone = std::min(alone, micros(clock_type::now(), start));
    }
    breakdown sum;
    double best_wall = 1e30;
    for (int call = -3; call < calls; ++call) {
        for (thread_times& t : times) {
            t = {};
        }
        const clock_type::time_point start = clock_type::now();
        blur_image_parallel_with(timing, image.data(), scratch.data(), width, height, weights,
                                 threads);
        const clock_type::time_point end = clock_type::now();
        if (call < 0) {
            continue; // warming up
        }
        const double wall = micros(end, start);
        best_wall = std::min(best_wall, wall);
        breakdown one;
        one.wall = wall;
        int took_part = 0;
        int most = 0;
        int fewest = 1 << 30;
        for (const thread_times& t : times) {
            if (t.pieces[0] + t.pieces[1] == 0) {
                continue;
            }
            ++took_part;
            most = std::max(most, t.pieces[0] + t.pieces[1]);
            fewest = std::min(fewest, t.pieces[0] + t.pieces[1]);
            one.busy[0] += t.busy[0];
            one.busy[1] += t.busy[1];
            one.cpu += t.cpu;
            const clock_type::time_point begun =
                t.pieces[0] > 0 && (t.pieces[1] == 0 || t.first[0] < t.first[1]) ? t.first[0]
                                                                                 : t.first[1];
            one.late += micros(begun, start);
            const clock_type::time_point finished =
                t.pieces[1] > 0 && (t.pieces[0] == 0 || t.last[1] > t.last[0]) ? t.last[1]
                                                                               : t.last[0];
            one.gaps += micros(finished, begun) - t.busy[0] - t.busy[1];
            one.idle += micros(end, finished);
        }
        sum.wall += one.wall;
        sum.busy[0] += one.busy[0] / took_part;
        sum.busy[1] += one.busy[1] / took_part;
        sum.late += one.late / took_part;
        sum.cpu += one.cpu / took_part;
        sum.gaps += one.gaps / took_part;
        sum.idle += one.idle / took_part;
        sum.threads += took_part;
        sum.pieces_max += most;
        sum.pieces_min += fewest;
    }
    const double n = calls;
    const double used = sum.threads / n;
    std::printf("%5d x %-5d threads %4.1f | blur_image %7.0f | wall mean %6.0f best %6.0f (ideal"
                " %5.0f, %.2f per CPU) | per thread, us: busy %5.0f + %5.0f (%.2fx ideal; on CPU "
                "%.2fx), late"
                " %4.0f, gaps %4.0f, idle at end %4.0f | pieces %.0f..%.0f\n",
                width, height, used, alone, sum.wall / n, best_wall, alone / used,
                alone / used / best_wall, sum.busy[0] / n, sum.busy[1] / n,
                (sum.busy[0] + sum.busy[1]) / n / (alone / used), sum.cpu / n / (alone / used),
                sum.late / n, sum.gaps / n, sum.idle / n, sum.pieces_min / n, sum.pieces_max / n);
}

} // namespace
} // namespace gaussblur

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 0;
    const int calls = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 20;
    gaussblur::init_blur();
    gaussblur::timed = &gaussblur::active_blur();
    const int sizes[][2] = {{1920, 1080}, {3840, 2160}, {8000, 8000}};
    for (const auto& s : sizes) {
        gaussblur::run(s[0], s[1], threads, s[0] * s[1] > 20000000 ? calls / 4 + 1 : calls);
    }
    return 0;
}
