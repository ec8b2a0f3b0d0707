// The border rule of every pass, plain or vector: an index beyond an edge
// takes the edge's pixel. Internal linkage on purpose: each unit, whatever
// instruction set it is built for, inlines its own copy, so none built for
// a wider CPU can stand in for another's, and no pass pays a call per tap.
#pragma once

#include <cstdint>

namespace gaussblur {

static inline std::int64_t clamp_to_edge(std::int64_t i, std::int64_t n)
{
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

} // namespace gaussblur
