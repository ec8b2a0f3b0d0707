// Vector blur paths. Each produces exactly the bytes of blur_image_scalar; they
// are entries of the implementation table, never called directly by users.
// They take the weights as a plain array: their files are compiled for other
// instruction sets and must not instantiate library code that others share.
#pragma once

#include <cstdint>

#include "filter.h"

namespace gaussblur {

#if defined(GAUSSBLUR_SIMD) && defined(__x86_64__)
#define GAUSSBLUR_X86_PATHS 1
bool cpu_has_sse2();
bool cpu_has_avx2();
void blur_image_sse2(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                     const float* weights);
void blur_image_avx2(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                     const float* weights);
#endif

} // namespace gaussblur
