// The Gaussian weights: their invariants, the degenerate sigmas, and the
// printed line.
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gaussblur/filter.h"
#include "run_program.h"

namespace gaussblur {

namespace {

// The kernel stores the centre and one side only. Each of the other 16 weights applies on both
// sides, so it counts twice and the total covers all 33 taps.
float full_sum(const kernel& weights)
{
    float sum = weights.weight[0];
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        sum += 2.0f * weights.weight[d];
    }
    return sum;
}

TEST(Kernel, OrdinarySigmasAreNormalisedAndNonIncreasing)
{
    for (float sigma : {0.5f, 1.0f, 1.12f, 2.0f, 3.0f, 8.0f, 100.0f}) {
        SCOPED_TRACE(sigma);
        const kernel weights = build_kernel(sigma);
        for (int d = 0; d <= KERNEL_RADIUS; ++d) {
            EXPECT_GE(weights.weight[d], 0.0f);
            if (d > 0) {
                EXPECT_LE(weights.weight[d], weights.weight[d - 1]);
            }
        }
        // The weights are rounded floats, so their sum need not be exactly 1; the tolerance allows
        // for that.
        EXPECT_NEAR(full_sum(weights), 1.0f, 1e-6f);
    }
}

// Pins where the Gaussian tail drops below the smallest float. For sigma 1, d = 14 gives exp(-98),
// about 2.7e-43, which is still representable; d = 15 gives exp(-112.5), about 1.4e-49, which
// rounds to 0.
TEST(Kernel, FarWeightsRoundToZeroForSmallSigma)
{
    struct zero_case {
        float sigma;
        // A value of 17 lies past the last index and means that no weight is zero.
        int first_zero; // entries from here to 16 are exactly 0
    };
    for (const zero_case c :
         {zero_case{1.0f, 15}, zero_case{0.5f, 8}, zero_case{1.12f, 17}, zero_case{3.0f, 17}}) {
        SCOPED_TRACE(c.sigma);
        const kernel weights = build_kernel(c.sigma);
        for (int d = 0; d <= KERNEL_RADIUS; ++d) {
            if (d < c.first_zero) {
                EXPECT_GT(weights.weight[d], 0.0f) << "d=" << d;
            } else {
                EXPECT_EQ(weights.weight[d], 0.0f) << "d=" << d;
            }
        }
    }
    // Sigma 1 keeps a subnormal weight: the floating-point environment must
    // not flush it.
    EXPECT_EQ(std::fpclassify(build_kernel(1.0f).weight[14]), FP_SUBNORMAL);
    EXPECT_GT(build_kernel(1.0f).weight[14], 0.0f);
}

// Sigma enters only through the square of d / sigma, so its sign drops out and the weights must
// match exactly, without a tolerance.
TEST(Kernel, NegativeSigmaEqualsItsMagnitude)
{
    for (float sigma : {0.3f, 1.0f, 3.0f, 7.5f}) {
        const kernel negative = build_kernel(-sigma);
        const kernel positive = build_kernel(sigma);
        for (int d = 0; d <= KERNEL_RADIUS; ++d) {
            EXPECT_EQ(negative.weight[d], positive.weight[d]) << sigma << " d=" << d;
        }
    }
}

// With sigma this large every exponent is so close to 0 that exp gives exactly 1, leaving 33 equal
// weights.
TEST(Kernel, HugeSigmaIsABox)
{
    for (float sigma : {1e30f, INFINITY, static_cast<float>(1e39), -INFINITY}) {
        SCOPED_TRACE(sigma);
        for (float w : build_kernel(sigma).weight) {
            EXPECT_EQ(w, 1.0f / 33.0f);
        }
    }
}

TEST(Kernel, TinySigmaIsTheIdentity)
{
    // At 0.069 the first neighbour is exp(-105), about 2.5e-46, less than half the smallest
    // subnormal float, so it rounds to 0. At 0.07 it is exp(-102), about 4.8e-45, and survives.
    for (float sigma : {0.069f, 0.05f, 1e-10f, 1e-45f}) {
        SCOPED_TRACE(sigma);
        const kernel weights = build_kernel(sigma);
        EXPECT_EQ(weights.weight[0], 1.0f);
        for (int d = 1; d <= KERNEL_RADIUS; ++d) {
            EXPECT_EQ(weights.weight[d], 0.0f);
        }
    }
    // Just above the threshold the first neighbour weight appears.
    EXPECT_GT(build_kernel(0.07f).weight[1], 0.0f);
}

TEST(Kernel, ZeroAndNanSigmaGiveAllNan)
{
    // The last value is too small for a float and becomes 0. The centre is then 0 / 0, and its NaN
    // reaches every weight through the divisor.
    for (float sigma : {0.0f, -0.0f, NAN, static_cast<float>(1e-46)}) {
        SCOPED_TRACE(sigma);
        for (float w : build_kernel(sigma).weight) {
            EXPECT_TRUE(std::isnan(w));
        }
    }
}

// The weights of sigma 3, bit for bit: a reordered sum or a reciprocal
// divisor changes at least one of them.
TEST(Kernel, SigmaThreeWeightsAreExact)
{
    const kernel weights = build_kernel(3.0f);
    float sum = 0.0f;
    float raw[KERNEL_RADIUS + 1];
    for (int d = 0; d <= KERNEL_RADIUS; ++d) {
        // A true division: multiplying by a rounded 1 / 3 can differ in the last bit.
        const float x = static_cast<float>(d) / 3.0f;
        // The exponent is computed in double and rounded to float once, after exp.
        raw[d] = static_cast<float>(std::exp((static_cast<double>(x) * -0.5) * x));
        sum += raw[d];
    }
    // The sum holds the centre and one side, c + s. Doubling it and taking one centre away gives c
    // + 2s, the full kernel.
    const auto divisor = static_cast<float>(2.0 * sum - raw[0]);
    for (int d = 0; d <= KERNEL_RADIUS; ++d) {
        EXPECT_EQ(weights.weight[d], raw[d] / divisor) << d;
    }
    EXPECT_LT(full_sum(weights), 1.0f);
}

TEST(Kernel, PrintedLineIsSymmetricWithSixDecimals)
{
    const std::string line = kernel_line(3.0f);
    const std::regex shape("Convolution kernel:( [0-9]\\.[0-9]{6}){33}\n");
    ASSERT_TRUE(std::regex_match(line, shape)) << line;
    // The 19 characters of the label, then the outermost weight, about 9e-8, which prints as zero.
    EXPECT_EQ(line.substr(0, 29), "Convolution kernel: 0.000000 ");
    EXPECT_NE(line.find(" 0.132981 "), std::string::npos) << line; // the centre
    std::vector<std::string> values;
    std::istringstream fields(line.substr(19));
    for (std::string value; fields >> value;) {
        values.push_back(value);
    }
    // The printed line spells out both sides, so it must read the same backwards.
    EXPECT_EQ(values, std::vector<std::string>(values.rbegin(), values.rend()));

    std::string box = "Convolution kernel:";
    for (int j = 0; j < 33; ++j) {
        box += " 0.030303";
    }
    EXPECT_EQ(kernel_line(INFINITY), box + "\n");
}

// The NaN weights print as on x86-64, whatever this machine's NaNs and C
// library: there 0 / 0 has its sign bit set, and a NaN sigma passes its own
// sign on.
TEST(Kernel, NanKernelPrintsAsOnX86)
{
    struct nan_line_case {
        float sigma;
        const char* printed;
    };
    for (const nan_line_case c : {nan_line_case{0.0f, "-nan"}, nan_line_case{-0.0f, "-nan"},
                                  nan_line_case{static_cast<float>(1e-46), "-nan"},
                                  nan_line_case{NAN, "nan"}, nan_line_case{-NAN, "-nan"}}) {
        std::string expected = "Convolution kernel:";
        for (int j = 0; j < 2 * KERNEL_RADIUS + 1; ++j) {
            expected += std::string(" ") + c.printed;
        }
        EXPECT_EQ(kernel_line(c.sigma), expected + "\n") << c.sigma;
    }
}

} // namespace

} // namespace gaussblur
