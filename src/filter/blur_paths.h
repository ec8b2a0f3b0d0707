// The entries of the vector paths, each defined by vector/blur_body.h in the
// namespace of its instruction set. Only the implementation table calls
// them, and only those whose paths this build compiles.
#pragma once

#include <cstdint>

#include "gaussblur/filter.h"

namespace gaussblur {

using blur_path = void(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                       const kernel& weights);

namespace sse2 {
blur_path blur_image;
}
namespace avx2 {
blur_path blur_image;
}
namespace avx512 {
blur_path blur_image;
}
namespace neon {
blur_path blur_image;
}

} // namespace gaussblur
