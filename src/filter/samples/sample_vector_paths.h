// The entries of the vector paths for samples wider than a byte, each
// defined by vector/sample_body.h in the namespace of its instruction set
// with _samples: per type, the interleaved blur, its workspace and its
// pieces, as in the implementation table (blur_dispatch.h). Only the
// samples' table (sample_paths.h) calls them.
#pragma once

#include "blur_paths.h"

namespace gaussblur {

#define GAUSSBLUR_SAMPLE_ENTRIES                                                                   \
    blur_interleaved_path blur_uint16;                                                             \
    blur_interleaved_path blur_int16;                                                              \
    blur_interleaved_path blur_float32;                                                            \
    interleaved_workspace_path workspace_uint16;                                                   \
    interleaved_workspace_path workspace_int16;                                                    \
    interleaved_workspace_path workspace_float32;                                                  \
    blur_interleaved_piece_path piece_uint16;                                                      \
    blur_interleaved_piece_path piece_int16;                                                       \
    blur_interleaved_piece_path piece_float32;

namespace sse2_samples {
GAUSSBLUR_SAMPLE_ENTRIES
} // namespace sse2_samples
namespace avx2_samples {
GAUSSBLUR_SAMPLE_ENTRIES
} // namespace avx2_samples
namespace avx512_samples {
GAUSSBLUR_SAMPLE_ENTRIES
} // namespace avx512_samples
namespace neon_samples {
GAUSSBLUR_SAMPLE_ENTRIES
} // namespace neon_samples
namespace simd128_samples {
GAUSSBLUR_SAMPLE_ENTRIES
} // namespace simd128_samples

#undef GAUSSBLUR_SAMPLE_ENTRIES

} // namespace gaussblur
