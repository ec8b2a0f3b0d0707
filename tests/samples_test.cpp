// 16-bit and float samples through the C entry against the reference of
// sample_reference.cpp: every size class, channel count, layout and thread
// count; each type's special values; the caller's floating-point modes;
// and every refused call, with nothing written.
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <gtest/gtest.h>

#include "gaussblur/filter.h"
#include "gaussblur/gaussblur.h"
#include "run_program.h"
#include "sample_images.h"
#include "sample_reference.h"

namespace gaussblur {

namespace {

// An image of noise or of a few chosen values is blurred once by reference_blur in packed form and
// then by the library through blur_laid_out, and the two results must agree sample for sample. The
// thread-count and uint8 tests compare the library with itself instead, so they lean on the
// reference tests for correctness. The floating-point mode is state shared by the whole thread:
// the mode test computes its noise and reference before changing it, and restores the default
// before any assertion can leave the test. Refused calls share one pair of buffers, held against
// copies taken beforehand.
struct size_case {
    int width;
    int height;
};

// One pixel, one line either way, fewer pixels than the kernel's radius,
// odd sizes, and one of several bands and strips of the threaded schedule.
const size_case sizes[] = {
    {1, 1},    {1, 40}, {40, 1}, {2, 3}, {5, 3}, {17, 33}, {97, 41},
#if defined(GAUSSBLUR_SLOW_TEST_BUILD)
    {520, 70},
#else
    {600, 150},
#endif
};

const int thread_counts[] = {1, 2, 5};

// Each layout meets a size and a thread count; over the sizes and channels
// every pairing comes round, without the cost of their product.
template <typename T> void check_against_reference(float sigma, std::uint32_t seed)
{
    // Runs on across sizes and channels. Reset for each image, it would tie the first layout to 1
    // thread, the second to 2 and the third to 5 throughout.
    int turn = 0;
    for (const size_case& size : sizes) {
        for (int channels = 1; channels <= 4; ++channels) {
            // The seed moves on with each image, so no two images of one call repeat their noise.
            // Eight sizes by four channel counts use 32 seeds: a call starting at 100 ends at 131,
            // clear of the next one's 200.
            const std::vector<T> image =
                noise_of<T>(static_cast<std::size_t>(size.width) * size.height * channels, seed++);
            // Computed once per image, outside the layout loop, because the definition knows
            // nothing of strides or threads: one packed result serves for all of them.
            const std::vector<T> expected =
                reference_blur(image, size.width, size.height, channels, build_kernel(sigma));
            const std::vector<std::uint8_t> input = bytes_of(image);
            for (const layout& where : layouts) {
                const int threads = threads_here(thread_counts[turn++ % 3]);
                SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                             " x " + std::to_string(channels) + ", " + where.name + ", " +
                             std::to_string(threads) + " threads");
                const call_result got =
                    blur_laid_out(input.data(), sizeof(T), size.width, size.height, channels,
                                  sample_code_of<T>(), sigma, threads, where);
                // A failed ASSERT returns from this helper only. The remaining sizes are skipped,
                // but the calling test goes on to its next sigma.
                ASSERT_EQ(got.code, GAUSSBLUR_OK) << gaussblur_error_message(got.code);
                ASSERT_EQ(first_difference(got.output, expected), "");
                EXPECT_TRUE(got.outside_untouched);
                EXPECT_TRUE(got.source_untouched);
            }
        }
    }
}

TEST(Samples, Uint16IsTheDefinitionsInEveryLayout)
{
    check_against_reference<std::uint16_t>(3.0f, 100);
    check_against_reference<std::uint16_t>(0.7f, 200);
}

// Negative samples bring out the rounding rule: the reference truncates toward zero after each
// pass, so a sum of -2.7 is stored as -2, where rounding down would give -3.
TEST(Samples, Int16IsTheDefinitionsInEveryLayout)
{
    check_against_reference<std::int16_t>(3.0f, 300);
    check_against_reference<std::int16_t>(0.7f, 400);
}

// Floats are stored without truncation or clamping, so nothing hides a difference in the last bit.
// The library has to add the pairs in the reference's order, from the centre outward, with the
// same rounding at each step.
TEST(Samples, Float32IsTheDefinitionsInEveryLayout)
{
    check_against_reference<float>(3.0f, 500);
    check_against_reference<float>(0.7f, 600);
}

// The threaded schedule cuts the image by the thread count: each count,
// one per CPU among them, gives the bytes of one thread.
TEST(Samples, EveryThreadCountGivesTheSameSamples)
{
    if (!threads_start_here()) {
        GTEST_SKIP() << "threads cannot be started under this emulator";
    }
    constexpr int width = 700;
    constexpr int height = 200;
    constexpr int channels = 3;
    const std::vector<std::uint8_t> input =
        bytes_of(noise_float32(static_cast<std::size_t>(width) * height * channels, 700));
    // One thread on the first layout is the yardstick. The reference is not consulted here, so
    // this test shows only that results agree with each other.
    const call_result alone = blur_laid_out(input.data(), 4, width, height, channels,
                                            GAUSSBLUR_FLOAT32, 2.0f, 1, layouts[0]);
    ASSERT_EQ(alone.code, GAUSSBLUR_OK);
    // Of these counts, 3, 13 and 64 divide neither the 700 columns nor the 200 rows, so an equal
    // split is impossible either way. The counts are passed as they stand, which is why the test
    // is skipped where threads cannot start.
    for (const int threads : {0, 2, 3, 4, 7, 8, 13, 64}) {
        for (const layout& where : {layouts[0], layouts[4]}) {
            const call_result got = blur_laid_out(input.data(), 4, width, height, channels,
                                                  GAUSSBLUR_FLOAT32, 2.0f, threads, where);
            ASSERT_EQ(got.code, GAUSSBLUR_OK);
            EXPECT_EQ(got.output, alone.output) << threads << " threads, " << where.name;
        }
    }
}

// The values must not be empty: repeated takes an index modulo their number.
template <typename T> struct special_image {
    const char* what;
    std::vector<T> values; // repeated in order over the image
};

// Images made of a few values repeated along the rows: uniform, a value
// and its opposite side by side, or mixed.
template <typename T> std::vector<T> repeated(const std::vector<T>& values, std::size_t count)
{
    std::vector<T> image(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The i / 23 term shifts the pattern after 23 samples. In a one-channel image 23 wide, row
        // y and column x pick (162y + 7x) % size: two values then alternate along the row as x % 2
        // while each column stays uniform, so opposites meet in the pass across. With seven values
        // the 7x drops out, and row y is uniform with value y % 7.
        image[i] = values[(i * 7 + i / 23) % values.size()];
    }
    return image;
}

template <typename T>
void check_special_values(const std::vector<special_image<T>>& cases, float sigma)
{
    for (const special_image<T>& c : cases) {
        // At 1 x 1 each tap reads the same pixel. At 23 x 29 both sides are longer than the radius
        // of 16 but shorter than the full window of 33, so each output sample reaches past at
        // least one edge in either pass.
        for (const size_case size : {size_case{1, 1}, size_case{3, 2}, size_case{23, 29}}) {
            for (const int channels : {1, 2}) {
                SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(size.width) + " x " +
                             std::to_string(size.height) + " x " + std::to_string(channels) +
                             ", sigma " + std::to_string(sigma));
                const std::vector<T> image = repeated(
                    c.values, static_cast<std::size_t>(size.width) * size.height * channels);
                const std::vector<T> expected =
                    reference_blur(image, size.width, size.height, channels, build_kernel(sigma));
                const std::vector<std::uint8_t> input = bytes_of(image);
                const call_result got =
                    blur_laid_out(input.data(), sizeof(T), size.width, size.height, channels,
                                  sample_code_of<T>(), sigma, threads_here(2), layouts[0]);
                ASSERT_EQ(got.code, GAUSSBLUR_OK);
                // EXPECT lets the other sizes, channel counts and cases still run after a
                // mismatch, so one run shows which special values differ.
                EXPECT_EQ(first_difference(got.output, expected), "");
            }
        }
    }
}

// sigma 0 makes every weight NaN: the integer types store the most
// negative int32 clamped, floats the quiet NaN.
const float special_sigmas[] = {3.0f, 0.0f, 1e30f};

// A pair of 65535s is 131070, which must be summed wider than 16 bits before it becomes a float.
// With sigma 0 the NaN sum becomes -2147483648 and is clamped to 0, so the whole output is 0.
TEST(Samples, Uint16Extremes)
{
    const std::vector<special_image<std::uint16_t>> cases = {
        {"0", {0}},
        {"65535", {65535}},
        {"0 beside 65535", {0, 65535}},
        {"next to the ends", {0, 1, 65534, 65535, 32768}},
    };
    for (const float sigma : special_sigmas) {
        check_special_values(cases, sigma);
    }
}

// Here the pair -32768 and -32768 gives -65536, below the type's range. With sigma 0 the clamp
// ends at -32768, not at 0 as for uint16.
TEST(Samples, Int16Extremes)
{
    const std::vector<special_image<std::int16_t>> cases = {
        {"-32768", {-32768}},
        {"32767", {32767}},
        {"-32768 beside 32767", {-32768, 32767}},
        {"next to the ends and 0", {-32768, -32767, -1, 0, 1, 32766, 32767}},
    };
    for (const float sigma : special_sigmas) {
        check_special_values(cases, sigma);
    }
}

// The same bits the reference stores for any NaN sum. The others differ from it in sign, in
// payload or in the quiet bit, so copying an input NaN through would be noticed.
const float quiet_nan = float_of_bits(0x7FC00000);
const float negative_nan = float_of_bits(0xFFC00000);
const float nan_with_payload = float_of_bits(0x7FC12345);
const float negative_nan_with_payload = float_of_bits(0xFFE00001);
// The top fraction bit is clear, which makes it signalling; the lowest bit must stay set, since an
// all-zero fraction would be infinity.
const float signalling_nan = float_of_bits(0x7F800001);

// Pairs are added before they are weighted, and the cases depend on it: FLT_MAX + FLT_MAX is
// already infinity, FLT_MAX beside -FLT_MAX cancels to 0, and opposite infinities give NaN. A pair
// of -0 stays -0, while 0 + -0 is +0.
TEST(Samples, Float32SpecialValues)
{
    const std::vector<special_image<float>> cases = {
        {"0", {0.0f}},
        {"-0", {-0.0f}},
        {"0 beside -0", {0.0f, -0.0f}},
        {"infinity", {INFINITY}},
        {"-infinity", {-INFINITY}},
        {"both infinities", {INFINITY, -INFINITY}},
        {"NaNs of both signs and several payloads",
         {quiet_nan, negative_nan, nan_with_payload, negative_nan_with_payload, signalling_nan}},
        {"a NaN among ordinary values", {1.0f, 2.0f, negative_nan_with_payload, -3.5f}},
        {"the largest float, whose sums overflow", {FLT_MAX}},
        {"the largest floats of both signs", {FLT_MAX, -FLT_MAX, FLT_MAX}},
        {"the smallest subnormal", {FLT_TRUE_MIN}},
        {"subnormals of both signs", {FLT_TRUE_MIN, -FLT_TRUE_MIN * 3, FLT_MIN / 2, -FLT_MIN}},
        {"the largest subnormal beside the smallest normal",
         {float_of_bits(0x007FFFFF), FLT_MIN, -float_of_bits(0x007FFFFF)}},
        {"everything at once",
         {0.0f, -0.0f, INFINITY, 1e-40f, nan_with_payload, -FLT_MAX, 7.25f, -INFINITY}},
    };
    for (const float sigma : special_sigmas) {
        check_special_values(cases, sigma);
    }
}

// The reference's NaNs could share a fault with the library's: what comes
// out is held to the rule itself as well.
TEST(Samples, Float32NaNsComeOutAsTheQuietNaNAndOverflowAsInfinity)
{
    constexpr int width = 20;
    constexpr int height = 20;
    // One value in four is an ordinary 1.0, but a NaN always lies within two samples of it in the
    // row or across the pattern's shift, well inside the radius. All 400 outputs must therefore be
    // NaN.
    const std::vector<float> image = repeated<float>(
        {nan_with_payload, negative_nan, signalling_nan, 1.0f}, std::size_t{width} * height);
    // The temporary vector from bytes_of lives until the end of this full expression, which covers
    // the call that reads it.
    const call_result nans = blur_laid_out(bytes_of(image).data(), 4, width, height, 1,
                                           GAUSSBLUR_FLOAT32, 3.0f, 1, layouts[0]);
    ASSERT_EQ(nans.code, GAUSSBLUR_OK);
    for (std::size_t i = 0; i < nans.output.size(); i += 4) {
        std::uint32_t bits = 0;
        // The bits are compared as an integer because a NaN equals nothing, itself included, and a
        // float comparison could not tell sign or payload.
        std::memcpy(&bits, nans.output.data() + i, 4);
        ASSERT_EQ(bits, 0x7FC00000u) << "sample " << i / 4;
    }
    // A weighted mean of equal samples would be finite, but the first pair overflows before its
    // weight is applied. The second pass then adds infinities of one sign, which stay infinity and
    // do not turn into NaN.
    const std::vector<float> largest(std::size_t{width} * height, FLT_MAX);
    const call_result overflow = blur_laid_out(bytes_of(largest).data(), 4, width, height, 1,
                                               GAUSSBLUR_FLOAT32, 3.0f, 1, layouts[0]);
    ASSERT_EQ(overflow.code, GAUSSBLUR_OK);
    EXPECT_EQ(overflow.output, bytes_of(std::vector<float>(largest.size(), INFINITY)));
}

// Where the caller has set another rounding or flushes subnormals, the
// samples are still those of the default environment, and the caller's
// mode is given back.
struct caller_mode {
    const char* name;
    void (*set)();
};

// The result of fesetround is dropped here; the test instead compares the control state with the
// default to learn whether the mode took hold.
const caller_mode caller_modes[] = {
    {"upward",
     [] {
         (void)std::fesetround(FE_UPWARD);
     }},
    {"toward zero",
     [] {
         (void)std::fesetround(FE_TOWARDZERO);
     }},
#if defined(__SSE__)
    {"flush to zero",
     [] {
         // Bit 15 of MXCSR turns subnormal results into zero. The OR keeps the rounding bits and
         // exception masks as they were.
         _mm_setcsr(_mm_getcsr() | 0x8000);
     }},
    {"denormals are zero",
     [] {
         // Bit 6 acts on operands instead: subnormal inputs are read as zero before the
         // arithmetic.
         _mm_setcsr(_mm_getcsr() | 0x0040);
     }},
    {"both, as -ffast-math starts",
     [] {
         _mm_setcsr(_mm_getcsr() | 0x8040);
     }},
#endif
};

std::uint64_t control_state()
{
    auto state = static_cast<std::uint64_t>(std::fegetround());
#if defined(__SSE__)
    // The low six bits are sticky exception flags that ordinary arithmetic raises, so they are
    // masked out; otherwise a blur that kept the mode would still look as if it had changed it.
    // Widening comes before the shift so no high bit is lost.
    state |= std::uint64_t{_mm_getcsr() & ~0x3fu} << 8;
#endif
    return state;
}

TEST(Samples, CallersFloatingPointModeChangesNoSample)
{
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "WebAssembly always rounds to nearest: a caller has no mode to set";
#endif
    constexpr int width = 70;
    constexpr int height = 66;
    // Subnormal inputs, and sums and products that fall below the normals.
    std::vector<float> image = noise_float32(std::size_t{width} * height, 800);
    for (float& s : image) {
        // The factor is itself subnormal, so this must run before a mode is set: with denormals
        // read as zero, finite samples would all become 0. Samples below about 1175 in magnitude
        // land under the smallest normal float, 1.18e-38.
        s *= 1e-41f;
    }
    const std::vector<std::uint16_t> levels = noise_uint16(std::size_t{width} * height, 801);
    // The reference uses plain float arithmetic and would follow the caller's mode, so both
    // expected images are made while the default still holds.
    const std::vector<float> expected = reference_blur(image, width, height, 1, build_kernel(3));
    const std::vector<std::uint16_t> expected_levels =
        reference_blur(levels, width, height, 1, build_kernel(3));
    const std::fenv_t* const default_environment = FE_DFL_ENV;
    for (const caller_mode& mode : caller_modes) {
        // The mode belongs to each thread, so the threaded run also covers samples computed away
        // from the caller's thread.
        for (const int threads : {1, threads_here(3)}) {
            SCOPED_TRACE(std::string(mode.name) + ", " + std::to_string(threads) + " threads");
            std::vector<float> got = image;
            std::vector<std::uint16_t> got_levels = levels;
            mode.set();
            const std::uint64_t callers = control_state();
            // Source and destination are the same buffer with the same stride, an allowed in-place
            // call. Strides are in bytes: 70 floats are 280, and 70 uint16 samples are 140.
            const int code =
                gaussblur_blur_samples(got.data(), width * 4, got.data(), width * 4, width, height,
                                       1, GAUSSBLUR_FLOAT32, 3.0f, threads);
            const int code_levels =
                gaussblur_blur_samples(got_levels.data(), width * 2, got_levels.data(), width * 2,
                                       width, height, 1, GAUSSBLUR_UINT16, 3.0f, threads);
            // Read before the default is restored, and after both calls, so either of them failing
            // to give the mode back shows up.
            const std::uint64_t after = control_state();
            (void)std::fesetenv(default_environment);
#if defined(__SSE__)
            // Writes the whole register, so the two flush bits are cleared whatever fesetenv does
            // with them.
            _mm_setcsr(0x1f80);
#endif
            // Without this check, a mode that never took hold would let the remaining expectations
            // pass without testing anything. The assertions wait until the default is back, since
            // an early return would leak the mode into later tests.
            EXPECT_NE(callers, control_state()) << "the mode was not set";
            EXPECT_EQ(after, callers);
            ASSERT_EQ(code, GAUSSBLUR_OK);
            ASSERT_EQ(code_levels, GAUSSBLUR_OK);
            EXPECT_EQ(first_difference(bytes_of(got), expected), "");
            EXPECT_EQ(got_levels, expected_levels);
        }
    }
}

// uint8 through the samples' entry is gaussblur_blur itself.
TEST(Samples, Uint8IsTheByteEntrysBlur)
{
    constexpr int width = 300;
    constexpr int height = 90;
    constexpr int channels = 3;
    const std::vector<std::uint8_t> image = noise_image(std::size_t{width} * height * channels, 9);
    for (const layout& where : layouts) {
        const call_result got = blur_laid_out(image.data(), 1, width, height, channels,
                                              GAUSSBLUR_UINT8, 3.0f, threads_here(3), where);
        std::vector<std::uint8_t> expected(image.size());
        // The byte entry runs packed on one thread, with strides of 300 * 3 = 900 bytes, whatever
        // layout and thread count the samples' entry was given.
        ASSERT_EQ(gaussblur_blur(image.data(), width * channels, expected.data(), width * channels,
                                 width, height, channels, 3.0f, 1),
                  GAUSSBLUR_OK);
        ASSERT_EQ(got.code, GAUSSBLUR_OK);
        EXPECT_EQ(got.output, expected) << where.name;
    }
}

// Each problem gets gaussblur_blur's code, now counted in samples of the
// type's size, and a sample value of no type its own; nothing is written.
TEST(Samples, EachProblemHasItsCodeAndWritesNothing)
{
    constexpr int width = 30;
    constexpr int height = 20;
    constexpr int channels = 3;
    constexpr std::ptrdiff_t row = width * channels * 2; // bytes of 16-bit samples
    const std::vector<std::uint8_t> input =
        bytes_of(noise_uint16(static_cast<std::size_t>(width) * height * channels, 4));
    // The input takes 3600 bytes. The farthest overlapping destination starts at 3599 and would
    // end at 7199, inside these 7208, so a call wrongly carried out would be caught by comparison
    // and not run off the buffer.
    std::vector<std::uint8_t> shared(2 * input.size() + 8, 0);
    std::memcpy(shared.data(), input.data(), input.size());
    std::vector<std::uint8_t> destination(input.size() + 8, 0x77);
    const std::vector<std::uint8_t> untouched_shared = shared;
    const std::vector<std::uint8_t> untouched = destination;
    // The width is 64 bits so that it can hold the huge case, and the sample is a plain int so
    // that it can hold values of no type. Height, sigma and thread count are the same for all
    // calls.
    struct bad_call {
        const char* what;
        const std::uint8_t* source;
        std::ptrdiff_t source_stride;
        std::uint8_t* destination;
        std::ptrdiff_t destination_stride;
        std::int64_t width;
        int channels;
        int sample;
        int code;
    };
    const std::uint8_t* in = shared.data();
    std::uint8_t* out = destination.data();
    // At four bytes a sample this row is 2^64 bytes, which wraps to 0 in 64-bit arithmetic and
    // would then pass for a row that fits its stride.
    const std::int64_t huge = std::int64_t{1} << 62;
    // Calls with two problems fix the order of the checks: channels come before the sample, and
    // the sample before the stride. In the last call the first row's 64 bytes fit in the top 4096
    // bytes of memory, but the second row would start past the end; the pointer is made up, so the
    // call must be refused before reading it.
    const bad_call calls[] = {
        {"null source", nullptr, row, out, row, width, channels, GAUSSBLUR_UINT16,
         GAUSSBLUR_ERROR_NULL_POINTER},
        {"null destination", in, row, nullptr, row, width, channels, GAUSSBLUR_FLOAT32,
         GAUSSBLUR_ERROR_NULL_POINTER},
        {"width 0", in, row, out, row, 0, channels, GAUSSBLUR_INT16,
         GAUSSBLUR_ERROR_SIZE_BELOW_ONE},
        {"channels 5", in, row, out, row, width, 5, GAUSSBLUR_UINT16, GAUSSBLUR_ERROR_CHANNELS},
        {"channels 0 with an unknown sample", in, row, out, row, width, 0, 9,
         GAUSSBLUR_ERROR_CHANNELS},
        {"sample -1", in, row, out, row, width, channels, -1, GAUSSBLUR_ERROR_SAMPLE},
        {"sample 4", in, row, out, row, width, channels, 4, GAUSSBLUR_ERROR_SAMPLE},
        {"sample INT_MIN", in, row, out, row, width, channels, INT32_MIN, GAUSSBLUR_ERROR_SAMPLE},
        {"unknown sample and a stride too small", in, 1, out, row, width, channels, 1000,
         GAUSSBLUR_ERROR_SAMPLE},
        {"stride a byte short of 16-bit rows", in, row - 1, out, row, width, channels,
         GAUSSBLUR_UINT16, GAUSSBLUR_ERROR_STRIDE_TOO_SMALL},
        {"stride of the rows' samples, not their bytes", in, row / 2, out, row, width, channels,
         GAUSSBLUR_INT16, GAUSSBLUR_ERROR_STRIDE_TOO_SMALL},
        {"stride of 16-bit rows for floats", in, row, out, 2 * row, width, channels,
         GAUSSBLUR_FLOAT32, GAUSSBLUR_ERROR_STRIDE_TOO_SMALL},
        {"a row of floats longer than memory", in, row, out, row, huge, 1, GAUSSBLUR_FLOAT32,
         GAUSSBLUR_ERROR_STRIDE_TOO_SMALL},
        {"destination one sample into the source", in, row, shared.data() + 2, row, width, channels,
         GAUSSBLUR_UINT16, GAUSSBLUR_ERROR_OVERLAP},
        {"destination a byte into the source's last sample", in, row,
         shared.data() + input.size() - 1, row, width, channels, GAUSSBLUR_UINT16,
         GAUSSBLUR_ERROR_OVERLAP},
        {"rows past the top of memory", reinterpret_cast<std::uint8_t*>(UINTPTR_MAX - 4095), 4096,
         out, row, 16, 1, GAUSSBLUR_FLOAT32, GAUSSBLUR_ERROR_BEYOND_ADDRESS_SPACE},
    };
    for (const bad_call& c : calls) {
        SCOPED_TRACE(c.what);
        const int code =
            gaussblur_blur_samples(c.source, c.source_stride, c.destination, c.destination_stride,
                                   c.width, height, c.channels, c.sample, 3.0f, 2);
        EXPECT_EQ(code, c.code) << gaussblur_error_message(code);
        // The buffers are not refilled between calls, so a stray write also fails the calls after
        // it; the first failing trace names the culprit.
        EXPECT_EQ(shared, untouched_shared);
        EXPECT_EQ(destination, untouched);
    }
    // The sample's message names the four types and is no other code's.
    const std::string message = gaussblur_error_message(GAUSSBLUR_ERROR_SAMPLE);
    for (const char* name : {"UINT8", "UINT16", "INT16", "FLOAT32"}) {
        EXPECT_NE(message.find(name), std::string::npos) << message;
    }
    // Codes count downward from GAUSSBLUR_OK. The sample's code has to lie outside this range, or
    // its message would be compared with itself.
    for (int code = GAUSSBLUR_OK; code >= GAUSSBLUR_ERROR_BEYOND_ADDRESS_SPACE; --code) {
        EXPECT_NE(message, gaussblur_error_message(code)) << code;
    }
    // The C++ entry refuses a value outside its enumeration as well.
    std::vector<std::uint8_t> image = input;
    // Strides, size and channels are valid and the call is in place, which leaves the sample type
    // as the only reason to refuse.
    EXPECT_EQ(blur_image_view(image.data(), row, image.data(), row, width, height, channels,
                              static_cast<sample_type>(4), build_kernel(3.0f), 1),
              view_status::unknown_sample);
    EXPECT_EQ(image, input);
}

} // namespace

} // namespace gaussblur
