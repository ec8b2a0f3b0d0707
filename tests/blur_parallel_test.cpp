// The threaded blur gives blur_image's bytes for every thread count, shape
// and implementation, with callers on several threads at once, in a child
// after fork, and from a caller in another floating-point mode.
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

// Pieces of a band by a strip of columns, each second pass as early as the
// threaded schedule allows it: right after its own first pass and those of
// the pieces on either side, above and below, in orders no run of threads
// keeps to (last to first, and the odd ones before the even). A piece that read or
// overwrote anything else gives other bytes.
TEST_P(ParallelBlur, PiecesNeedOnlyTheFirstPassesBesideThem)
{
    const blur_implementation& candidate = implementation_at(GetParam());
    if (!candidate.cpu_supports()) {
        GTEST_SKIP() << "this CPU cannot run the " << candidate.name << " blur";
    }
    if (candidate.piece == nullptr) {
        GTEST_SKIP() << "the " << candidate.name << " blur has no such pieces";
    }
    struct piece_case {
        int width;
        int height;
        std::vector<int> strip_starts; // in columns, each after the one before
    };
    const piece_case cases[] = {
        {2 * chunk, 3 * chunk, {0, chunk}},
        {5 * chunk + 7, 4 * chunk + 1, {0, chunk, 3 * chunk}},
        {4 * chunk, 2 * chunk - 5, {0, 2 * chunk}},
        {16, 3 * chunk + 16, {0}},
        {3 * chunk + 40, 16, {0, chunk, 2 * chunk, 3 * chunk}},
        {schedule::strips_from + 70, 3 * chunk + 3, {0, schedule::strip, 2 * schedule::strip}},
    };
    const kernel weights = build_kernel(2.0f);
    std::uint32_t seed = 401;
    for (const piece_case& c : cases) {
        const image input = noise_image(static_cast<std::size_t>(c.width) * c.height, seed++);
        const image expected = plain_blur(input, c.width, c.height, weights);
        const int bands = (c.height - 1) / chunk + 1;
        const int strips = static_cast<int>(c.strip_starts.size());
        const int pieces = bands * strips;
        for (const int order : {0, 1}) {
            image actual = input;
            image scratch(input.size(), 0xa5);
            std::vector<bool> first_done(static_cast<std::size_t>(pieces));
            const auto blur = [&](int band, int strip, blur_pass pass) {
                const int y0 = band * chunk;
                const int y1 = std::min(c.height, y0 + chunk);
                const int x0 = c.strip_starts[strip];
                const int x1 = strip + 1 < strips ? c.strip_starts[strip + 1] : c.width;
                candidate.piece(actual.data(), scratch.data(), c.width, c.height, y0, y1, x0, x1,
                                weights, pass);
            };
            const auto first_pass = [&](int band, int strip) {
                if (band < 0 || band >= bands || strip < 0 || strip >= strips ||
                    first_done[band * strips + strip]) {
                    return;
                }
                first_done[band * strips + strip] = true;
                blur(band, strip, blur_pass::down_columns);
            };
            for (int i = 0; i < pieces; ++i) {
                const int odd = pieces / 2;
                const int piece =
                    order == 0 ? pieces - 1 - i : (i < odd ? 2 * i + 1 : 2 * (i - odd));
                const int band = piece / strips;
                const int strip = piece % strips;
                first_pass(band - 1, strip);
                first_pass(band, strip - 1);
                first_pass(band, strip);
                first_pass(band, strip + 1);
                first_pass(band + 1, strip);
                blur(band, strip, blur_pass::along_rows);
            }
            ASSERT_EQ(actual, expected)
                << candidate.name << " " << c.width << "x" << c.height << " in " << bands << " x "
                << strips << " pieces, " << (order == 0 ? "last to first" : "odd ones first");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blur, ParallelBlur, every_implementation(), implementation_name);

// The threads that ran a piece, through an implementation of the plain loops
// that notes them.
std::mutex seen_lock;
std::vector<std::thread::id> seen_threads;

void noting_piece(std::uint8_t* image, std::uint8_t* scratch, int width, int height, int y0, int y1,
                  int x0, int x1, const kernel& weights, blur_pass pass)
{
    {
        const std::lock_guard<std::mutex> held(seen_lock);
        const std::thread::id self = std::this_thread::get_id();
        if (std::find(seen_threads.begin(), seen_threads.end(), self) == seen_threads.end()) {
            seen_threads.push_back(self);
        }
    }
    blur_piece_scalar(image, scratch, width, height, y0, y1, x0, x1, weights, pass);
}

// A pool started for many threads serves a later call asking for fewer with
// no more than it asked for, the caller's thread included.
TEST(ParallelBlurThreads, NoMoreThanTheCountAsked)
{
    if (!has_threads()) {
        GTEST_SKIP() << "this build cannot start threads";
    }
    const blur_implementation noting = {"noting", blur_image_scalar, [] { return true; },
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

void held_piece(std::uint8_t* image, std::uint8_t* scratch, int width, int height, int y0, int y1,
                int x0, int x1, const kernel& weights, blur_pass pass)
{
    if (piece_entered.exchange(1) == 0) {
        while (!piece_released.load()) {
            std::this_thread::yield();
        }
    }
    blur_piece_scalar(image, scratch, width, height, y0, y1, x0, x1, weights, pass);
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
    const blur_implementation held = {"held", blur_image_scalar, [] { return true; }, held_piece};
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
