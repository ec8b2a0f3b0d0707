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

} // namespace

kernel build_kernel(float sigma)
{
    const fp_environment caller = enter_default_fp_environment();
    kernel weights{};
    float sum = 0.0f;
    for (int d = 0; d <= KERNEL_RADIUS; ++d) {
        float x = static_cast<float>(d) / sigma;
        // 0 / 0, the one invalid operation here, gives a NaN with its sign
        // bit set on x86 but not on ARM, POWER or IBM Z; the kernel line
        // shows that sign, so every machine takes x86's NaN.
        if (d == 0 && sigma == 0.0f) {
            x = invalid_operation_nan;
        }
        const double exponent = (static_cast<double>(x) * -0.5) * static_cast<double>(x);
        weights.weight[d] = static_cast<float>(std::exp(exponent));
        sum = sum + weights.weight[d];
    }
    // Every tap but the centre appears twice in the full filter.
    const auto divisor =
        static_cast<float>(2.0 * static_cast<double>(sum) - static_cast<double>(weights.weight[0]));
    for (float& w : weights.weight) {
        w = w / divisor;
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
        format_fixed(text, static_cast<double>(weights.weight[std::abs(j)]));
        (void)std::printf(" %s", text);
    }
    (void)std::fputc('\n', stdout);
}

} // namespace gaussblur
