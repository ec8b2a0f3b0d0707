// Conversion of the three numeric arguments. Dimensions read like atoi
// (leading space, a sign, digits up to the first other character), but a
// value beyond the 32-bit range is caught instead of wrapping around.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "driver.h"

namespace gaussblur {

namespace {

enum class dimension { positive, not_positive, too_large };

dimension convert_dimension(const char* text, long long* value)
{
    errno = 0;
    *value = std::strtoll(text, nullptr, 10);
    if (*value <= 0) {
        return dimension::not_positive;
    }
    if (errno == ERANGE || *value > INT_MAX) {
        return dimension::too_large;
    }
    return dimension::positive;
}

} // namespace

// C libraries disagree on the sign of a NaN read from text: glibc gives
// "-nan" its minus sign, musl (emscripten's) drops it; and RISC-V's
// conversion to single precision drops any NaN's sign. The kernel line shows
// that sign, so it is taken from the text, after the white space strtod
// skips, once sigma is single precision.
float read_sigma(const char* text)
{
    auto sigma = static_cast<float>(std::strtod(text, nullptr));
    if (std::isnan(sigma)) {
        while (std::isspace(static_cast<unsigned char>(*text)) != 0) {
            ++text;
        }
        sigma = std::copysign(sigma, *text == '-' ? -1.0f : 1.0f);
    }
    return sigma;
}

const char* check_arguments(int argc, char** argv, run_arguments* arguments)
{
    if (argc < 4) {
        return wrong_argument_count;
    }
    long long width = 0;
    long long height = 0;
    const dimension width_state = convert_dimension(argv[1], &width);
    const dimension height_state = convert_dimension(argv[2], &height);
    if (width_state == dimension::not_positive || height_state == dimension::not_positive) {
        return dimensions_not_positive;
    }
    if (width_state == dimension::too_large || height_state == dimension::too_large ||
        width * height > INT_MAX) {
        return image_too_large;
    }
    arguments->width = static_cast<int>(width);
    arguments->height = static_cast<int>(height);
    arguments->sigma = read_sigma(argv[3]);
    arguments->files = argv + 4;
    arguments->file_count = argc - 4;
    return nullptr;
}

} // namespace gaussblur
