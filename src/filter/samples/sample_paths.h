// The blurs of samples wider than a byte. This build has the plain loops
// for them alone: each row below has the interleaved entries of the
// implementation table (blur_dispatch.h), their images' pointers and
// strides in bytes, so that the one threaded schedule blurs their pieces.
#pragma once

#include <cstddef>

#include "blur_dispatch.h"
#include "gaussblur/filter.h"

namespace gaussblur {

// The plain loops' entries for sample (uint16, int16 or float32), whose
// blur defines every output sample of that type; null for uint8, which is
// the table's own, and for a value that is no sample type.
const blur_implementation* plain_sample_blur(sample_type sample);

// The size of a sample in bytes; 0 for a value that is no sample type.
std::size_t sample_bytes(sample_type sample);

} // namespace gaussblur
