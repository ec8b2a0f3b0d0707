// The blurs of samples wider than a byte: for each type a table of rows
// with the interleaved entries of the implementation table
// (blur_dispatch.h), their images' pointers and strides in bytes, so that
// the one threaded schedule blurs their pieces. Row i of each is the path
// of row i of the byte blur's table, and the one that table chooses for
// this CPU is the one used.
#pragma once

#include <cstddef>

#include "blur_dispatch.h"
#include "gaussblur/filter.h"

namespace gaussblur {

// The plain loops' entries for sample (uint16, int16 or float32), whose
// blur defines every output sample of that type; null for uint8, which is
// the table's own, and for a value that is no sample type.
const blur_implementation* plain_sample_blur(sample_type sample);

// Row i of sample's table (uint16, int16 or float32) is the path of row i
// of blur_implementations, count rows, row 0 the plain loops; null for
// uint8 and for a value that is no sample type.
const blur_implementation* sample_implementations(sample_type sample, std::size_t* count);

// The row of sample's table at the byte blur's choice for this CPU.
const blur_implementation& active_sample_blur(sample_type sample);

// The size of a sample in bytes; 0 for a value that is no sample type.
std::size_t sample_bytes(sample_type sample);

} // namespace gaussblur
