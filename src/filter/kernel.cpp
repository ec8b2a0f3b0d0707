// Construction and printing of the Gaussian weights. The order and precision
// of every operation is fixed: the weights decide the output bytes, so a
// double-precision running sum or a reciprocal of the divisor would change
// the blurred value of many images.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "exact_build.h"
#include "fixed_format.h"
#include "fp_environment.h"
#include "gaussblur/filter.h"

namespace gaussblur {

namespace {

// The quiet NaN that x86 gives an invalid operation: its sign bit is set.
constexpr float invalid_operation_nan = -std::numeric_limits<float>::quiet_NaN();

// The kernel line shows the sign of a NaN weight, and machines disagree on
// it: 0 / 0 has its sign bit set on x86 but not on ARM, POWER or IBM Z, and
// RISC-V makes every NaN that an operation or a conversion returns positive.
// On x86 a NaN operand passes its sign on through every step of the
// construction, so a NaN kernel has one sign throughout: that of a NaN
// sigma, or of 0 / 0 when sigma is 0. Every machine takes that sign. Only
// the sign bit is set, so x86's weights keep their bits.
float with_x86_nan_sign(float weight, float sigma)
{
    if (!std::isnan(weight)) {
        return weight;
    }
    return std::copysign(weight, std::isnan(sigma) ? sigma : invalid_operation_nan);
}

} // namespace

kernel build_kernel(float sigma)
{
    const fp_environment caller = enter_default_fp_environment();
    kernel weights{};
    float sum = 0.0f;
    for (int d = 0; d <= KERNEL_RADIUS; ++d) {
        const float x = static_cast<float>(d) / sigma;
        const double exponent = (static_cast<double>(x) * -0.5) * static_cast<double>(x);
        weights.weight[d] = static_cast<float>(std::exp(exponent));
        sum = sum + weights.weight[d];
    }
    // Every tap but the centre appears twice in the full filter.
    const auto divisor =
        static_cast<float>(2.0 * static_cast<double>(sum) - static_cast<double>(weights.weight[0]));
    for (float& w : weights.weight) {
        w = with_x86_nan_sign(w / divisor, sigma);
    }
    restore_fp_environment(caller);
    return weights;
}

void print_kernel(const kernel& weights)
{
    // Standard output is not checked: nobody reading it must not stop a run.
    (void)std::fputs("Convolution kernel:", stdout);
    for (int j = -KERNEL_RADIUS; j <= KERNEL_RADIUS; ++j) {
        char text[fixed_text_size];
        const float weight = weights.weight[std::abs(j)];
        // Widening keeps a NaN's sign on x86 but not on RISC-V.
        format_fixed(text,
                     std::copysign(static_cast<double>(weight), std::signbit(weight) ? -1.0 : 1.0));
        (void)std::printf(" %s", text);
    }
    (void)std::fputc('\n', stdout);
}

} // namespace gaussblur
