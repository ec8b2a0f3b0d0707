#include "fp_environment.h"

#include "exact_build.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace gaussblur {

namespace {

#if defined(__SSE__)
// MXCSR's flush-to-zero and denormals-are-zero bits. glibc's FE_DFL_ENV
// clears them, but not every C library's does.
constexpr unsigned mxcsr_flush_to_zero = 0x8000;
constexpr unsigned mxcsr_denormals_are_zero = 0x0040;
#endif

#if defined(__aarch64__)
// FPCR's rounding mode (bits 22 and 23), flush-to-zero (24) and default NaN
// (25), which replaces the NaN of sigma -nan by a positive one. glibc's
// FE_DFL_ENV leaves the default-NaN bit as it was.
constexpr std::uint64_t fpcr_rounding = std::uint64_t{3} << 22;
constexpr std::uint64_t fpcr_flush_to_zero = std::uint64_t{1} << 24;
constexpr std::uint64_t fpcr_default_nan = std::uint64_t{1} << 25;

std::uint64_t read_fpcr()
{
    std::uint64_t value = 0;
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}

void write_fpcr(std::uint64_t value)
{
    asm volatile("msr fpcr, %0" : : "r"(value));
}
#endif

} // namespace

fp_environment enter_default_fp_environment()
{
    fp_environment saved{};
    (void)std::fegetenv(&saved.caller);
#if defined(__aarch64__)
    saved.fpcr = read_fpcr();
#endif
    (void)std::fesetenv(FE_DFL_ENV);
#if defined(__SSE__)
    _mm_setcsr(_mm_getcsr() & ~(mxcsr_flush_to_zero | mxcsr_denormals_are_zero));
#endif
#if defined(__aarch64__)
    write_fpcr(read_fpcr() & ~(fpcr_rounding | fpcr_flush_to_zero | fpcr_default_nan));
#endif
    return saved;
}

void restore_fp_environment(const fp_environment& saved)
{
    (void)std::fesetenv(&saved.caller);
#if defined(__aarch64__)
    write_fpcr(saved.fpcr);
#endif
}

} // namespace gaussblur
