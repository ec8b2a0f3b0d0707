// Whatever floating-point mode the caller has set (another rounding,
// flush-to-zero, denormals-are-zero, ARM's default NaN), build_kernel and
// blur_image give the bytes of the default environment, and hand the
// caller's mode back unchanged.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <gtest/gtest.h>

#include "blur_passes.h"
#include "gaussblur/filter.h"
#include "run_program.h"

namespace gaussblur {

namespace {

using image = std::vector<std::uint8_t>;

#if defined(__aarch64__)
std::uint64_t read_fpcr()
{
    std::uint64_t value = 0;
    // Without volatile the compiler could reuse an earlier result: the statement has no inputs, so
    // nothing tells it that the register changed between two reads.
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}

void write_fpcr(std::uint64_t value)
{
    asm volatile("msr fpcr, %0" : : "r"(value));
}
#endif

// The control settings of the floating-point unit, without the exception
// flags that arithmetic raises.
std::uint64_t control_state()
{
    std::uint64_t state = static_cast<std::uint64_t>(std::fegetround());
#if defined(__SSE__)
    // The mask drops the six sticky exception flags, which ordinary inexact arithmetic sets; with
    // them, a blur that restored the mode would still seem to change it. The shift keeps the
    // register clear of the fegetround value in the low bits.
    state |= std::uint64_t{_mm_getcsr() & ~0x3fu} << 8;
#endif
#if defined(__aarch64__)
    state |= read_fpcr() << 8;
#endif
    return state;
}

void set_default_environment()
{
    (void)std::fesetenv(FE_DFL_ENV);
#if defined(__SSE__)
    // Writes the whole register, so the 0x8000 and 0x0040 bits that the modes below set are
    // cleared as well as the rounding.
    _mm_setcsr(0x1f80);
#endif
#if defined(__aarch64__)
    write_fpcr(0);
#endif
}

struct caller_mode {
    const char* name;
    void (*set)();
};

// Each entry modifies the mode in force instead of replacing it, so it counts on starting from the
// default environment. The register entries OR their bit into the value just read to keep the
// other settings.
const caller_mode caller_modes[] = {
    {"upward",
     [] {
         (void)std::fesetround(FE_UPWARD);
     }},
    {"downward",
     [] {
         (void)std::fesetround(FE_DOWNWARD);
     }},
    {"toward_zero",
     [] {
         (void)std::fesetround(FE_TOWARDZERO);
     }},
#if defined(__SSE__)
    {"flush_to_zero",
     [] {
         _mm_setcsr(_mm_getcsr() | 0x8000);
     }},
    {"denormals_are_zero",
     [] {
         _mm_setcsr(_mm_getcsr() | 0x0040);
     }},
    {"fast_math_start_up",
     [] {
         // Both bits of the two entries above at once: 0x8000 | 0x0040.
         _mm_setcsr(_mm_getcsr() | 0x8040);
     }},
#endif
#if defined(__aarch64__)
    {"fz",
     [] {
         write_fpcr(read_fpcr() | (std::uint64_t{1} << 24));
     }},
    {"default_nan",
     [] {
         write_fpcr(read_fpcr() | (std::uint64_t{1} << 25));
     }},
#endif
};

// Sigmas whose weights depend on the mode: a subnormal sigma (read as 0
// under denormals-are-zero), sigma 1's subnormal weight (flushed under
// flush-to-zero), the NaNs and their signs, and ordinary weights that
// another rounding moves.
const std::vector<float> sigmas = {1e-45f, 1e-40f, 1.0f, 0.5f, 3.0f,
                                   7.5f,   0.0f,   NAN,  -NAN, INFINITY};

// pixels must hold width * height bytes. The test blurs them in place, so they are the input first
// and the result afterwards.
struct blur_case {
    int width;
    int height;
    float sigma;
    image pixels;
};

std::vector<blur_case> blur_cases()
{
    return {
        {61, 47, 3.0f, noise_image(61 * 47, 5)},
        {61, 47, 1.0f, noise_image(61 * 47, 6)},
        {40, 20, 3.0f, image(40 * 20, 100)},
        {1, 1, 3.0f, image(1, 7)},
    };
}

// Bit for bit, so that NaNs and their signs count. (memcpy, not
// std::bit_cast: emscripten 3.1.6's C++ library lacks it.)
bool same_bits(const kernel& a, const kernel& b)
{
    // The bound is inclusive: weight[0] is the centre and weight[KERNEL_RADIUS] the last one
    // compared. Comparing the bits also tells 0 from -0, which == would not.
    for (int d = 0; d <= KERNEL_RADIUS; ++d) {
        std::uint32_t bits_a = 0;
        std::uint32_t bits_b = 0;
        std::memcpy(&bits_a, &a.weight[d], sizeof bits_a);
        std::memcpy(&bits_b, &b.weight[d], sizeof bits_b);
        if (bits_a != bits_b) {
            return false;
        }
    }
    return true;
}

// Runs in whatever mode is current, so the same call gives the expected kernels before the mode is
// set and the tested ones after. Results keep the order of the argument, which the checks rely on
// to pair them by index.
std::vector<kernel> kernels_of(const std::vector<float>& sigmas)
{
    std::vector<kernel> kernels;
    kernels.reserve(sigmas.size());
    for (const float sigma : sigmas) {
        kernels.push_back(build_kernel(sigma));
    }
    return kernels;
}

// GoogleTest finds this by argument-dependent lookup and shows the mode's name in its messages.
void PrintTo(const caller_mode& mode, std::ostream* out)
{
    *out << mode.name;
}

class CallerMode : public testing::TestWithParam<caller_mode> {};

// Works in three phases: expected results in the default environment, the calls under test in the
// caller's mode, then the default again for all checks.
TEST_P(CallerMode, GivesTheDefaultEnvironmentsBytesAndRestoresTheMode)
{
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "WebAssembly always rounds to nearest: a caller has no mode to set";
#endif
    const std::vector<kernel> expected_kernels = kernels_of(sigmas);
    std::vector<blur_case> cases = blur_cases();
    std::vector<float> case_sigmas;
    std::vector<image> expected_images;
    case_sigmas.reserve(cases.size());
    expected_images.reserve(cases.size());
    for (const blur_case& c : cases) {
        case_sigmas.push_back(c.sigma);
        image pixels = c.pixels;
        image scratch(pixels.size());
        // The expected bytes come from the scalar blur, so blur_image is also held to that
        // reference and not just to itself.
        blur_image_scalar(pixels.data(), scratch.data(), c.width, c.height, build_kernel(c.sigma));
        expected_images.push_back(pixels);
    }
    // Built before the mode is set, so a wrong image below points to the blur and not to its
    // kernel.
    const std::vector<kernel> case_kernels = kernels_of(case_sigmas);

    // Nothing but the calls under test runs in the caller's mode.
    GetParam().set();
    const std::uint64_t callers_state = control_state();
    const std::vector<kernel> kernels = kernels_of(sigmas);
    const std::uint64_t state_after_kernels = control_state();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        image scratch(cases[i].pixels.size());
        blur_image(cases[i].pixels.data(), scratch.data(), cases[i].width, cases[i].height,
                   case_kernels[i]);
    }
    const std::uint64_t state_after_blurs = control_state();
    // Must come before the first check, so that comparing, printing and later tests don't run in
    // the caller's mode.
    set_default_environment();

    // Guards against an empty pass: had set() changed nothing, the checks below would only compare
    // the default mode with itself.
    EXPECT_NE(callers_state, control_state()) << "the mode was not set";
    EXPECT_EQ(state_after_kernels, callers_state);
    EXPECT_EQ(state_after_blurs, callers_state);
    for (std::size_t i = 0; i < kernels.size(); ++i) {
        EXPECT_TRUE(same_bits(kernels[i], expected_kernels[i]))
            << "sigma " << sigmas[i] << ": " << kernels[i].weight[0] << " " << kernels[i].weight[14]
            << ", expected " << expected_kernels[i].weight[0] << " "
            << expected_kernels[i].weight[14];
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].pixels, expected_images[i])
            << cases[i].width << "x" << cases[i].height << " sigma " << cases[i].sigma;
    }
}

INSTANTIATE_TEST_SUITE_P(FloatingPoint, CallerMode, testing::ValuesIn(caller_modes),
                         [](const testing::TestParamInfo<caller_mode>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // names must be unique, hence spellings like toward_zero.
                             return std::string(info.param.name);
                         });

} // namespace

} // namespace gaussblur
