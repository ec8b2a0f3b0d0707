// Parameterised suites that run once per blur implementation compiled in,
// each case named after the implementation it checks.
#pragma once

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "blur_dispatch.h"

namespace gaussblur {

inline const blur_implementation& implementation_at(std::size_t index)
{
    std::size_t count = 0;
    return blur_implementations(&count)[index];
}

// The parameter of such a suite: an index into the implementation table.
inline auto every_implementation()
{
    std::size_t count = 0;
    blur_implementations(&count);
    return testing::Range<std::size_t>(0, count);
}

inline std::string implementation_name(const testing::TestParamInfo<std::size_t>& info)
{
    return implementation_at(info.param).name;
}

} // namespace gaussblur
