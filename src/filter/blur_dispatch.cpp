// Chooses the blur for this CPU once per process: the last entry of the
// table that the CPU supports, so the table lists slower paths first.
#include "blur_dispatch.h"

#include "blur_passes.h"
#include "blur_paths.h"
#include "fp_environment.h"

namespace gaussblur {

namespace {

bool always_supported()
{
    return true;
}

// One row per path this build compiles (CMake defines its GAUSSBLUR_PATH_
// macro); the support checks run in code built for every CPU.
const blur_implementation implementations[] = {
    {"scalar", blur_image_scalar, always_supported, blur_interleaved_scalar,
     interleaved_workspace_scalar, blur_interleaved_piece_scalar},
#ifdef GAUSSBLUR_PATH_SSE2
    {"sse2", sse2::blur_image, [] { return __builtin_cpu_supports("sse2") != 0; },
     sse2::blur_interleaved, sse2::interleaved_workspace, sse2::blur_interleaved_piece},
#endif
#ifdef GAUSSBLUR_PATH_AVX2
    // The compiler's check covers the operating system's saving of the
    // 256-bit registers as well as the instruction set; FMA adds half the
    // running sums (ops_avx2.h).
    {"avx2", avx2::blur_image,
     [] { return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0; },
     avx2::blur_interleaved, avx2::interleaved_workspace, avx2::blur_interleaved_piece},
#endif
#ifdef GAUSSBLUR_PATH_AVX512
    // Byte and word operations and masked 128-bit forms are used beside the
    // 512-bit floats; the check also covers the saving of the mask and zmm
    // registers.
    {"avx512", avx512::blur_image,
     [] {
         return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                __builtin_cpu_supports("avx512vl") != 0;
     },
     avx512::blur_interleaved, avx512::interleaved_workspace, avx512::blur_interleaved_piece},
#endif
#ifdef GAUSSBLUR_PATH_NEON
    {"neon", neon::blur_image, always_supported, neon::blur_interleaved,
     neon::interleaved_workspace, neon::blur_interleaved_piece}, // part of every AArch64 CPU
#endif
#ifdef GAUSSBLUR_PATH_SIMD128
    // Built with -msimd128, the module loads only in an engine that runs
    // SIMD128 (node 16.4 and later, current browsers), so wherever it runs.
    {"simd128", simd128::blur_image, always_supported, simd128::blur_interleaved,
     simd128::interleaved_workspace, simd128::blur_interleaved_piece},
#endif
};

const blur_implementation& choose_blur()
{
    const blur_implementation* chosen = &implementations[0];
    for (const blur_implementation& candidate : implementations) {
        if (candidate.cpu_supports()) {
            chosen = &candidate;
        }
    }
    return *chosen;
}

} // namespace

const blur_implementation* blur_implementations(std::size_t* count)
{
    *count = sizeof implementations / sizeof implementations[0];
    return implementations;
}

const blur_implementation& active_blur()
{
    static const blur_implementation& chosen = choose_blur();
    return chosen;
}

void init_blur()
{
    (void)active_blur();
}

void blur_image(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                const kernel& weights)
{
    // Every path indexes from the sizes alone; below 1 there is no image.
    if (width < 1 || height < 1) {
        return;
    }
    const fp_environment caller = enter_default_fp_environment();
    active_blur().blur(image, scratch, width, height, weights);
    restore_fp_environment(caller);
}

} // namespace gaussblur
