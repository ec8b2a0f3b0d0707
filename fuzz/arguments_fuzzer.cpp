// Any argument vector either is rejected with one of the tool's messages or
// is accepted with usable dimensions, and the kernel it asks for is built;
// nothing here touches a file.
//
// Input: the arguments after the program name, separated by zero bytes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "driver.h"
#include "gaussblur/filter.h"

namespace {

using gaussblur::dimensions_not_positive;
using gaussblur::image_too_large;
using gaussblur::wrong_argument_count;

bool is_known_message(const char* message)
{
    const char* const known[] = {wrong_argument_count, dimensions_not_positive, image_too_large};
    return std::any_of(std::begin(known), std::end(known),
                       [&](const char* text) { return std::strcmp(message, text) == 0; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace gaussblur;
    std::vector<std::string> strings = {"gaussblur"};
    std::string current;
    for (std::size_t i = 0; i < size && strings.size() < 16; ++i) {
        if (data[i] == 0) {
            strings.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    strings.push_back(current);
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    run_arguments arguments{};
    const int argc = static_cast<int>(strings.size());
    if (const char* failure = check_arguments(argc, argv.data(), &arguments)) {
        if (!is_known_message(failure)) {
            std::abort();
        }
        return 0;
    }
    const long long pixels = static_cast<long long>(arguments.width) * arguments.height;
    if (arguments.width <= 0 || arguments.height <= 0 || pixels > INT_MAX ||
        arguments.file_count != argc - 4 || arguments.files != argv.data() + 4) {
        std::abort();
    }
    const kernel weights = build_kernel(arguments.sigma);
    // Either every weight is NaN (sigma 0 or NaN) or none is, and then they
    // are non-negative and never increase with distance.
    const bool all_nan = std::isnan(weights.weight[0]);
    for (int d = 0; d <= KERNEL_RADIUS; ++d) {
        if (std::isnan(weights.weight[d]) != all_nan) {
            std::abort();
        }
        if (!all_nan &&
            (weights.weight[d] < 0.0f || (d > 0 && weights.weight[d] > weights.weight[d - 1]))) {
            std::abort();
        }
    }
    return 0;
}
