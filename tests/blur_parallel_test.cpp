// The threaded blur gives blur_image's bytes for every thread count, shape
// and implementation, in place with few output slots, with callers on several threads at once, in a
// child after fork, and from a caller in another floating-point mode.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#include <cfenv>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "blur_dispatch.h"
#include "blur_parallel.h"
#include "blur_passes.h"
#include "gaussblur/filter.h"
#include "implementation_cases.h"
#include "run_program.h"
#include "threads/piece_schedule.h"
#include "threads/pieces_in_place.h"
#include "vector/schedule_constants.h"

namespace gaussblur {

namespace {

using image = std::vector<std::uint8_t>;
using schedule::chunk;

struct shape {
    int width;
    int height;
};

// Band edges (a band is chunk rows; the last one may be a row or two),
// chunk edges along the rows, fewer bands than threads, the thin shapes that
// are never cut, and 1 x 1.
const shape shapes[] = {
    {100, 130},
    {77, 5 * chunk + 1},
    {65, 17 * chunk},
    {129, 17 * chunk + 2},
    {70, chunk - 1},
    {70, chunk},
    {70, chunk + 1},
    {63, 2 * chunk - 1},
    {chunk + 1, 2 * chunk},
    {2 * chunk + 3, 3 * chunk + 16},
    {16, 4 * chunk},
    {4 * chunk, 16},
    {15, 300},
    {300, 15},
    {3, 200},
    {200, 2},
    {1, 700},
    {700, 1},
    {1, 1},
};

image plain_blur(image pixels, int width, int height, const kernel& weights)
{
    image scratch(pixels.size());
    blur_image_scalar(pixels.data(), scratch.data(), width, height, weights);
    return pixels;
}

std::vector<int> thread_counts()
{
    std::vector<int> counts;
    for (int t = 1; t <= 17; ++t) {
        counts.push_back(t);
    }
    counts.push_back(0);
    counts.push_back(-3);
    return counts;
}

// Whether this build can start threads of its own (a WebAssembly module
// built without them cannot), and processes.
bool has_threads()
{
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return false;
#else
    return threads_start_here();
#endif
}

bool can_fork()
{
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child;
}

class ParallelBlur : public testing::TestWithParam<std::size_t> {};

TEST_P(ParallelBlur, GivesThePlainBytesForEveryThreadCount)
{
    const blur_implementation& candidate = implementation_at(GetParam());
    if (!candidate.cpu_supports()) {
        GTEST_SKIP() << "this CPU cannot run the " << candidate.name << " blur";
    }
    if (!threads_start_here()) {
        GTEST_SKIP() << "threads cannot start under this emulator";
    }
    const kernel weights = build_kernel(3.0f);
    std::uint32_t seed = 11;
    for (const shape s : shapes) {
        const image input = noise_image(static_cast<std::size_t>(s.width) * s.height, seed++);
        const image expected = plain_blur(input, s.width, s.height, weights);
        image scratch(input.size());
        for (const int threads : thread_counts()) {
            image actual = input;
            std::fill(scratch.begin(), scratch.end(), 0xa5);
            blur_image_parallel_with(candidate, actual.data(), scratch.data(), s.width, s.height,
                                     weights, threads);
            ASSERT_EQ(actual, expected) << candidate.name << " " << s.width << "x" << s.height
                                        << " with " << threads << " threads";
        }
    }
}

// In place with the fewest output slots a thread may have, as a call keeps
// where more would outgrow the working memory (many threads on a large
// image): runs of many bands go down the image through two slots and a run
// edge each, whatever the order the threads finish in.
TEST_P(ParallelBlur, InPlaceWithTheFewestSlotsGivesThePlainBytes)
{
    const blur_implementation& candidate = implementation_at(GetParam());
    if (!candidate.cpu_supports()) {
        GTEST_SKIP() << "this CPU cannot run the " << candidate.name << " blur";
    }
    if (!threads_start_here()) {
        GTEST_SKIP() << "threads cannot start under this emulator";
    }
    const kernel weights = build_kernel(3.0f);
    const shape fewest_slot_shapes[] = {
        {70, 40 * chunk}, {chunk + 3, 23 * chunk + 5}, {33, 9 * chunk}};
    std::uint32_t seed = 41;
    for (const shape s : fewest_slot_shapes) {
        const image input = noise_image(static_cast<std::size_t>(s.width) * s.height, seed++);
        const image expected = plain_blur(input, s.width, s.height, weights);
        const std::size_t each =
            (candidate.interleaved_workspace(s.width, chunk, 1) + 63) / 64 * 64;
        for (const int threads : {2, 3, 4, 7}) {
            image actual = input;
            const interleaved_image view{actual.data(), s.width, actual.data(), s.width, s.width,
                                         s.height,      1};
            const piece_plan plan = plan_pieces(view, threads);
            const std::size_t bytes = in_place_bytes(view, plan, 1, 0);
            std::vector<std::uint8_t> workspaces(each * static_cast<std::size_t>(plan.threads) +
                                                 64);
            std::vector<std::uint8_t> memory(bytes + 64);
            const auto aligned = [](std::vector<std::uint8_t>& v) {
                return v.data() + (64 - reinterpret_cast<std::uintptr_t>(v.data()) % 64) % 64;
            };
            blur_pieces_in_place(candidate, view, weights, plan, 1, aligned(workspaces), each,
                                 aligned(memory), bytes);
            ASSERT_EQ(actual, expected) << candidate.name << " " << s.width << "x" << s.height
                                        << " with " << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blur, ParallelBlur, every_implementation(), implementation_name);

// The threads that ran a piece, through an implementation of the plain loops
// that notes them.
std::mutex seen_lock;
std::vector<std::thread::id> seen_threads;

void noting_piece(const interleaved_image& image, const kernel& weights, std::uint8_t* workspace,
                  std::ptrdiff_t y0, std::ptrdiff_t x_begin, std::ptrdiff_t x_end)
{
    {
        const std::lock_guard<std::mutex> held(seen_lock);
        const std::thread::id self = std::this_thread::get_id();
        if (std::find(seen_threads.begin(), seen_threads.end(), self) == seen_threads.end()) {
            seen_threads.push_back(self);
        }
    }
    blur_interleaved_piece_scalar(image, weights, workspace, y0, x_begin, x_end);
}

// A pool started for many threads serves a later call asking for fewer with
// no more than it asked for, the caller's thread included.
TEST(ParallelBlurThreads, NoMoreThanTheCountAsked)
{
    if (!has_threads()) {
        GTEST_SKIP() << "this build cannot start threads";
    }
    const blur_implementation noting = {"noting",
                                        blur_image_scalar,
                                        [] { return true; },
                                        blur_interleaved_scalar,
                                        interleaved_workspace_scalar,
                                        noting_piece};
    const kernel weights = build_kernel(3.0f);
    const int width = 40;
    const int height = 20 * chunk;
    const image input = noise_image(static_cast<std::size_t>(width) * height, 3);
    const image expected = plain_blur(input, width, height, weights);
    image scratch(input.size());
    for (const int threads : {12, 2, 3, 1, 5, 12}) {
        seen_threads.clear();
        image pixels = input;
        blur_image_parallel_with(noting, pixels.data(), scratch.data(), width, height, weights,
                                 threads);
        EXPECT_EQ(pixels, expected) << threads << " threads";
        EXPECT_LE(static_cast<int>(seen_threads.size()), threads) << threads << " threads";
    }
}

// Callers on four threads at once, each with its own images and thread
// count, all through the one pool.
TEST(ParallelBlurCallers, SeveralAtOnceEachGetTheirOwnBytes)
{
    if (!has_threads()) {
        GTEST_SKIP() << "this build cannot start threads";
    }
    const kernel weights = build_kernel(3.0f);
    const shape caller_shapes[] = {{300, 700}, {129, 17 * chunk + 2}, {500, 250}, {64, 1000}};
    const int caller_threads[] = {0, 3, 16, 2};
    bool all_matched[4] = {};
    std::vector<std::thread> callers;
    callers.reserve(4);
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&, c] {
            const shape s = caller_shapes[c];
            const image input = noise_image(static_cast<std::size_t>(s.width) * s.height, 70 + c);
            const image expected = plain_blur(input, s.width, s.height, weights);
            image scratch(input.size());
            bool matched = true;
            for (int round = 0; round < 12; ++round) {
                image actual = input;
                blur_image_parallel(actual.data(), scratch.data(), s.width, s.height, weights,
                                    caller_threads[c]);
                matched = matched && actual == expected;
            }
            all_matched[c] = matched;
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    for (int c = 0; c < 4; ++c) {
        EXPECT_TRUE(all_matched[c])
            << "caller " << c << ", " << caller_shapes[c].width << "x" << caller_shapes[c].height;
    }
}

// Runs check in a child process and gives its exit status: 0 when it held,
// 128 + SIGALRM when the child hung.
template <typename Check> int status_of_child(Check check)
{
    const pid_t child = fork();
    if (child == 0) {
        alarm(120);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child of a process whose pool is running, even of one that forks
// while another of its threads is in a threaded blur, blurs with threads of
// its own.
TEST(ParallelBlurFork, AChildBlursAfterTheParentUsedThePool)
{
    if (!has_threads() || !can_fork()) {
        GTEST_SKIP() << "this build cannot start threads or processes";
    }
    // qemu-user aborts in the child of a guest that has other threads
    // (its per-thread translation state is not rebuilt after fork).
    if (program_is_emulated()) {
        GTEST_SKIP() << "under qemu-user the child of a threaded process aborts in the emulator";
    }
    const kernel weights = build_kernel(3.0f);
    const int width = 400;
    const int height = 9 * chunk + 7;
    const image input = noise_image(static_cast<std::size_t>(width) * height, 5);
    const image expected = plain_blur(input, width, height, weights);
    image scratch(input.size());
    image pixels = input;
    blur_image_parallel(pixels.data(), scratch.data(), width, height, weights, 4);
    ASSERT_EQ(pixels, expected);

    const auto child_blurs = [&] {
        image own = input;
        image own_scratch(input.size());
        for (const int threads : {4, 0, 1}) {
            own = input;
            blur_image_parallel(own.data(), own_scratch.data(), width, height, weights, threads);
            if (own != expected) {
                return false;
            }
        }
        return true;
    };
    EXPECT_EQ(status_of_child(child_blurs), 0);

    bool busy_matched = true;
    bool stop = false;
    std::mutex stop_lock;
    std::thread busy([&] {
        image own = input;
        image own_scratch(input.size());
        for (;;) {
            {
                const std::lock_guard<std::mutex> held(stop_lock);
                if (stop) {
                    return;
                }
            }
            own = input;
            blur_image_parallel(own.data(), own_scratch.data(), width, height, weights, 5);
            busy_matched = busy_matched && own == expected;
        }
    });
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(status_of_child(child_blurs), 0) << "fork " << i << " during another's blur";
    }
    {
        const std::lock_guard<std::mutex> held(stop_lock);
        stop = true;
    }
    busy.join();
    EXPECT_TRUE(busy_matched);
}

// A piece that holds its thread until the test lets it go: a call stays
// under way as long as the test needs.
// Words, not bools: RISC-V has no byte-wide exchange, for which GCC would
// call libatomic.
std::atomic<int> piece_entered{0};
std::atomic<int> piece_released{0};

void held_piece(const interleaved_image& image, const kernel& weights, std::uint8_t* workspace,
                std::ptrdiff_t y0, std::ptrdiff_t x_begin, std::ptrdiff_t x_end)
{
    if (piece_entered.exchange(1) == 0) {
        while (!piece_released.load()) {
            std::this_thread::yield();
        }
    }
    blur_interleaved_piece_scalar(image, weights, workspace, y0, x_begin, x_end);
}

// fork returns while another thread's call is under way, however long that
// call takes, and the child blurs with a pool of its own; the call then
// ends with its bytes. (A fork that waited for the call would wait for
// ever here: the call ends only once the fork has returned. The alarm
// turns that into a failure.)
TEST(ParallelBlurFork, ForkDoesNotWaitForACallUnderWay)
{
    if (!has_threads() || !can_fork()) {
        GTEST_SKIP() << "this build cannot start threads or processes";
    }
    if (program_is_emulated()) {
        GTEST_SKIP() << "under qemu-user the child of a threaded process aborts in the emulator";
    }
    const blur_implementation held = {"held",
                                      blur_image_scalar,
                                      [] { return true; },
                                      blur_interleaved_scalar,
                                      interleaved_workspace_scalar,
                                      held_piece};
    const kernel weights = build_kernel(3.0f);
    const int width = 300;
    const int height = 6 * chunk + 5;
    const image input = noise_image(static_cast<std::size_t>(width) * height, 41);
    const image expected = plain_blur(input, width, height, weights);
    piece_entered = 0;
    piece_released = 0;
    image pixels = input;
    std::thread caller([&] {
        image scratch(input.size());
        blur_image_parallel_with(held, pixels.data(), scratch.data(), width, height, weights, 4);
    });
    while (!piece_entered.load()) {
        std::this_thread::yield();
    }
    const auto child_blurs = [&] {
        image own = input;
        image own_scratch(input.size());
        blur_image_parallel(own.data(), own_scratch.data(), width, height, weights, 4);
        return own == expected;
    };
    alarm(60);
    const int status = status_of_child(child_blurs);
    alarm(0);
    piece_released = 1;
    caller.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pixels, expected);
}

// Helpers started by a caller in flush-to-zero and upward rounding inherit
// those modes; the blur is the default environment's all the same, and the
// caller's modes come back. The child starts its pool in those modes.
TEST(ParallelBlurFloatingPoint, ACallerInAnotherModeGetsTheDefaultBytes)
{
    if (!threads_start_here() || !can_fork()) {
        GTEST_SKIP() << "this build cannot start processes and threads";
    }
    const int width = 300;
    const int height = 6 * chunk + 9;
    const image input = noise_image(static_cast<std::size_t>(width) * height, 23);
    const float sigmas[] = {1.0f, 3.0f, 0.5f};
    std::vector<image> expected;
    for (const float sigma : sigmas) {
        expected.push_back(plain_blur(input, width, height, build_kernel(sigma)));
    }
    const auto blur_in_caller_mode = [&] {
        (void)std::fesetround(FE_UPWARD);
#if defined(__SSE__)
        _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
        const int round_before = std::fegetround();
#if defined(__SSE__)
        const unsigned csr_before = _mm_getcsr() & ~0x3fu;
#endif
        bool matched = true;
        image scratch(input.size());
        for (std::size_t i = 0; i < std::size(sigmas); ++i) {
            const kernel weights = build_kernel(sigmas[i]);
            for (const int threads : {6, 0}) {
                image pixels = input;
                blur_image_parallel(pixels.data(), scratch.data(), width, height, weights, threads);
                matched = matched && pixels == expected[i];
            }
        }
        bool restored = std::fegetround() == round_before;
#if defined(__SSE__)
        restored = restored && (_mm_getcsr() & ~0x3fu) == csr_before;
#endif
        return matched && restored;
    };
    EXPECT_EQ(status_of_child(blur_in_caller_mode), 0);
}

} // namespace

} // namespace gaussblur
