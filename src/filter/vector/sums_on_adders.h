// For a path whose running sums all go through its adders: its multipliers
// share the adders' pipes, or it has no fused multiply-add to lend them
// (filter_rows.h).
#pragma once

#ifndef GAUSSBLUR_PATH
#error "a path unit defines GAUSSBLUR_PATH and includes its operations first"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

inline constexpr bool sums_on_multipliers = false;

inline vec add_on_multiplier(vec sum, vec product)
{
    return add(sum, product);
}

} // namespace gaussblur::GAUSSBLUR_PATH
