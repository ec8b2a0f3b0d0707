// The copy of window rows that consecutive chunks share, for the byte and
// the sample bodies alike, in the path's namespace: it needs the path's
// load and keep.
#pragma once

#include <cstring>

#ifndef GAUSSBLUR_PATH
#error "a path unit defines GAUSSBLUR_PATH and includes its operations first"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

// count floats (a multiple of lanes) from src to dst, aligned, which do not
// overlap, through registers: GCC made the copy of the 32 rows that
// consecutive chunks share (8 KiB) a string move, which took a seventh of
// the pass along the rows, a quarter of a thin line's schedule, and a fifth
// of the samples' pass along the rows. The empty statement keeps the
// compiler from making the loop one again.
inline void move_floats(const float* src, float* dst, int count)
{
#pragma GCC unroll 8
    for (int i = 0; i < count; i += lanes) {
        vec v = load(src + i);
        keep(v);
        std::memcpy(dst + i, &v, sizeof v);
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH
