// The entries of the vector paths, each defined by vector/blur_body.h in the
// namespace of its instruction set. Only the implementation table calls
// them, and only those whose paths this build compiles.
#pragma once

#include <cstdint>

#include "gaussblur/filter.h"
#include "slab_step.h"

namespace gaussblur {

using blur_path = void(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                       const kernel& weights);
// A step of rows y0 .. y1 - 1 of blur_image, one slab of a threaded blur
// (slab_step.h): y0 and y1 lie on band edges (y1 may be height).
using blur_slab_path = void(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                            int y0, int y1, const kernel& weights, slab_step step);

// One pass of a piece of a threaded blur (blur_dispatch.h).
using blur_piece_path = void(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                             int y0, int y1, int x0, int x1, const kernel& weights, blur_pass pass);

namespace sse2 {
blur_path blur_image;
blur_slab_path blur_slab;
blur_piece_path blur_piece;
} // namespace sse2
namespace avx2 {
blur_path blur_image;
blur_slab_path blur_slab;
blur_piece_path blur_piece;
} // namespace avx2
namespace avx512 {
blur_path blur_image;
blur_slab_path blur_slab;
blur_piece_path blur_piece;
} // namespace avx512
namespace neon {
blur_path blur_image;
blur_slab_path blur_slab;
blur_piece_path blur_piece;
} // namespace neon
namespace simd128 {
blur_path blur_image;
blur_slab_path blur_slab;
blur_piece_path blur_piece;
} // namespace simd128

} // namespace gaussblur
