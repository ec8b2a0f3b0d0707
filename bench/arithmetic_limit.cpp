// The arithmetic limit of the blur on this core: eight independent chains
// of single-precision adds and eight of multiplies, in xmm (SSE2's own
// two-operand instructions), ymm and zmm registers, enough to cover both
// latencies on every floating-point pipe. Reports the lanes retired per
// nanosecond and what that makes of a 1920 x 1080 blur, whose every pixel
// costs 98 operations (two passes of 16 pair sums, 17 products and 16
// running sums).
// Run: ./build/bench/arithmetic_limit
//
// The chains are written in assembly: a compiler would fold an add of a
// constant or spill sixteen accumulators to memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace {

constexpr double operations_per_pixel = 98;
constexpr double frame_pixels = 1920.0 * 1080.0;

// Sixteen operations on each register width per round.
constexpr int operations_per_round = 16;

// Each chain takes its own register as both operands: the adds start from
// 0 and stay 0, the products start from 1 and stay 1, so no operand is ever
// subnormal, infinite or NaN, and sixteen registers hold all the chains.
#define GAUSSBLUR_CHAIN(R, A, M)                                                                   \
    "vaddps %%" R A ", %%" R A ", %%" R A "\n\t"                                                   \
    "vmulps %%" R M ", %%" R M ", %%" R M "\n\t"
#define GAUSSBLUR_CHAINS(R)                                                                        \
    GAUSSBLUR_CHAIN(R, "0", "8")                                                                   \
    GAUSSBLUR_CHAIN(R, "1", "9")                                                                   \
    GAUSSBLUR_CHAIN(R, "2", "10")                                                                  \
    GAUSSBLUR_CHAIN(R, "3", "11")                                                                  \
    GAUSSBLUR_CHAIN(R, "4", "12")                                                                  \
    GAUSSBLUR_CHAIN(R, "5", "13")                                                                  \
    GAUSSBLUR_CHAIN(R, "6", "14")                                                                  \
    GAUSSBLUR_CHAIN(R, "7", "15")
#define GAUSSBLUR_START(R, K) "vmovaps %%" R "0, %%" R K "\n\t"
#define GAUSSBLUR_STARTS(R)                                                                        \
    "vxorps %%" R "0, %%" R "0, %%" R                                                              \
    "0\n\t" GAUSSBLUR_START(R, "1") GAUSSBLUR_START(R, "2") GAUSSBLUR_START(R, "3")                \
        GAUSSBLUR_START(R, "4") GAUSSBLUR_START(R, "5") GAUSSBLUR_START(R, "6")                    \
            GAUSSBLUR_START(R, "7") "vbroadcastss %1, %%" R "8\n\t"                                \
                                    "vmovaps %%" R "8, %%" R "9\n\tvmovaps %%" R "8, %%" R         \
                                    "10\n\tvmovaps %%" R "8, %%" R "11\n\tvmovaps %%" R "8, %%" R  \
                                    "12\n\tvmovaps %%" R "8, %%" R "13\n\tvmovaps %%" R "8, %%" R  \
                                    "14\n\tvmovaps %%" R "8, %%" R "15\n\t"

const float one = 1.0f;

// The SSE2 path's own encoding: two operands, the destination one of them.
#define GAUSSBLUR_SSE_CHAIN(A, M)                                                                  \
    "addps %%xmm" A ", %%xmm" A "\n\t"                                                             \
    "mulps %%xmm" M ", %%xmm" M "\n\t"

void xmm_rounds(std::int64_t rounds)
{
    asm volatile("xorps %%xmm0, %%xmm0\n\t"
                 "movaps %%xmm0, %%xmm1\n\tmovaps %%xmm0, %%xmm2\n\tmovaps %%xmm0, %%xmm3\n\t"
                 "movaps %%xmm0, %%xmm4\n\tmovaps %%xmm0, %%xmm5\n\tmovaps %%xmm0, %%xmm6\n\t"
                 "movaps %%xmm0, %%xmm7\n\t"
                 "movss %1, %%xmm8\n\tshufps $0, %%xmm8, %%xmm8\n\t"
                 "movaps %%xmm8, %%xmm9\n\tmovaps %%xmm8, %%xmm10\n\tmovaps %%xmm8, %%xmm11\n\t"
                 "movaps %%xmm8, %%xmm12\n\tmovaps %%xmm8, %%xmm13\n\tmovaps %%xmm8, %%xmm14\n\t"
                 "movaps %%xmm8, %%xmm15\n\t"
                 "1:\n\t" GAUSSBLUR_SSE_CHAIN("0", "8") GAUSSBLUR_SSE_CHAIN("1", "9")
                     GAUSSBLUR_SSE_CHAIN("2", "10") GAUSSBLUR_SSE_CHAIN("3", "11")
                         GAUSSBLUR_SSE_CHAIN("4", "12") GAUSSBLUR_SSE_CHAIN("5", "13")
                             GAUSSBLUR_SSE_CHAIN("6", "14")
                                 GAUSSBLUR_SSE_CHAIN("7", "15") "dec %0\n\t"
                                                                "jnz 1b"
                 : "+r"(rounds)
                 : "m"(one)
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                   "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc");
}

void ymm_rounds(std::int64_t rounds)
{
    asm volatile(GAUSSBLUR_STARTS("ymm") "1:\n\t" GAUSSBLUR_CHAINS("ymm") "dec %0\n\t"
                                                                          "jnz 1b\n\t"
                                                                          "vzeroupper"
                 : "+r"(rounds)
                 : "m"(one)
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                   "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc");
}

void zmm_rounds(std::int64_t rounds)
{
    asm volatile(GAUSSBLUR_STARTS("zmm") "1:\n\t" GAUSSBLUR_CHAINS("zmm") "dec %0\n\t"
                                                                          "jnz 1b\n\t"
                                                                          "vzeroupper"
                 : "+r"(rounds)
                 : "m"(one)
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                   "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc");
}

void chains(benchmark::State& state, void (*rounds)(std::int64_t), int lanes, bool supported)
{
    if (!supported) {
        state.SkipWithError("not supported by this CPU");
        return;
    }
    constexpr std::int64_t rounds_per_iteration = 1 << 20;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        rounds(rounds_per_iteration);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Plain numbers, computed here: Google Benchmark's rate counters append
    // their own "/s" or "s" to whatever unit the name gives.
    const double lanes_per_ns = static_cast<double>(rounds_per_iteration) * operations_per_round *
                                lanes * static_cast<double>(state.iterations()) /
                                (elapsed.count() * 1e9);
    state.counters["lanes_per_ns"] = lanes_per_ns;
    // The time of one 1920 x 1080 frame's arithmetic at this rate.
    state.counters["frame_ms"] = frame_pixels * operations_per_pixel / lanes_per_ns * 1e-6;
}

const bool registered = [] {
    // SSE2 is part of every x86-64 CPU.
    benchmark::RegisterBenchmark("arithmetic_limit/xmm", chains, xmm_rounds, 4, true)
        ->UseRealTime();
    benchmark::RegisterBenchmark("arithmetic_limit/ymm", chains, ymm_rounds, 8,
                                 __builtin_cpu_supports("avx"))
        ->UseRealTime();
    benchmark::RegisterBenchmark("arithmetic_limit/zmm", chains, zmm_rounds, 16,
                                 __builtin_cpu_supports("avx512f"))
        ->UseRealTime();
    return true;
}();

} // namespace

BENCHMARK_MAIN();
