// The sizes that shape the vector schedule (blur_body.h). They are shared
// with the tests, whose image sizes are derived from them so that every edge
// of the schedule is crossed whatever the constants are.
#pragma once

#include "gaussblur/filter.h"

namespace gaussblur::schedule {

// Three registers across and two rows give six independent sums: enough to
// hide the adder's latency, few enough to stay in sixteen registers
// (measured against two and four).
inline constexpr int block_vectors = 3;
// Source rows that two consecutive output rows read.
inline constexpr int window_rows = 2 * KERNEL_RADIUS + 2;
// Columns handled at a time: the strip's live float rows stay in the
// first-level cache.
inline constexpr int strip_pixels = 96;
// Slots for converted rows: a power of two above window_rows, so that a
// row's slot is a mask rather than a division.
inline constexpr int ring_rows = 64;
static_assert(ring_rows >= window_rows && (ring_rows & (ring_rows - 1)) == 0);
// Output rows gathered before they are written out transposed; rows are
// computed in pairs.
inline constexpr int tile_rows = 16;
static_assert(tile_rows % 2 == 0);
// How far ahead of use a strip's source rows are fetched: walking down a
// strip has a stride of a whole row, which the hardware follows too late.
inline constexpr int prefetch_rows = 8;

} // namespace gaussblur::schedule
