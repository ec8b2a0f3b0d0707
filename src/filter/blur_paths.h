// The entries of the vector paths, each defined by vector/blur_body.h in the
// namespace of its instruction set. Only the implementation table calls
// them, and only those whose paths this build compiles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gaussblur/filter.h"
#include "interleaved_image.h"

namespace gaussblur {

using blur_path = void(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                       const kernel& weights);
// Every channel of an image at least schedule::narrow pixels wide and tall,
// on the caller's thread, with interleaved_workspace(width, height,
// channels) bytes of workspace, aligned for any vector.
using blur_interleaved_path = void(const interleaved_image& image, const kernel& weights,
                                   std::uint8_t* workspace);
using interleaved_workspace_path = std::size_t(std::ptrdiff_t width, std::ptrdiff_t height,
                                               int channels);
// The outputs x_begin .. x_end - 1 of the band of rows from y0 (a multiple
// of schedule::chunk) of such an image, whose destination is not its
// source, with interleaved_workspace bytes of workspace: the bands and
// strips of a threaded blur, each on its own.
using blur_interleaved_piece_path = void(const interleaved_image& image, const kernel& weights,
                                         std::uint8_t* workspace, std::ptrdiff_t y0,
                                         std::ptrdiff_t x_begin, std::ptrdiff_t x_end);

namespace sse2 {
blur_path blur_image;
blur_interleaved_path blur_interleaved;
interleaved_workspace_path interleaved_workspace;
blur_interleaved_piece_path blur_interleaved_piece;
} // namespace sse2
namespace avx2 {
blur_path blur_image;
blur_interleaved_path blur_interleaved;
interleaved_workspace_path interleaved_workspace;
blur_interleaved_piece_path blur_interleaved_piece;
} // namespace avx2
namespace avx512 {
blur_path blur_image;
blur_interleaved_path blur_interleaved;
interleaved_workspace_path interleaved_workspace;
blur_interleaved_piece_path blur_interleaved_piece;
} // namespace avx512
namespace neon {
blur_path blur_image;
blur_interleaved_path blur_interleaved;
interleaved_workspace_path interleaved_workspace;
blur_interleaved_piece_path blur_interleaved_piece;
} // namespace neon
namespace simd128 {
blur_path blur_image;
blur_interleaved_path blur_interleaved;
interleaved_workspace_path interleaved_workspace;
blur_interleaved_piece_path blur_interleaved_piece;
} // namespace simd128

} // namespace gaussblur
