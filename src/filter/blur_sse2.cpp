// The blur with four pixels per SSE2 register, the baseline of every x86-64
// CPU. Each lane is one pixel, computed as the plain loops compute it.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "blur_vector.h"

namespace gaussblur {
namespace {

using vec = __m128;
constexpr int lanes = 4;

inline vec load(const float* p)
{
    return _mm_load_ps(p);
}

inline vec broadcast(float w)
{
    return _mm_set1_ps(w);
}

inline vec add(vec a, vec b)
{
    return _mm_add_ps(a, b);
}

inline vec mul(vec a, vec b)
{
    return _mm_mul_ps(a, b);
}

// Truncation gives 0x80000000 for NaN and out-of-range sums; the saturating
// packs then clamp to 0..255 as to_pixel does.
inline void store_pixels(vec sums, std::uint8_t* out)
{
    const __m128i words = _mm_cvttps_epi32(sums);
    const __m128i halves = _mm_packs_epi32(words, words);
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(halves, halves));
    std::memcpy(out, &bytes, lanes);
}

#include "blur_rows.inc"
#include "blur_schedule.inc"

} // namespace

void blur_image_sse2(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                     const float* weights)
{
    blur_image_scheduled(image, scratch, width, height, weights);
}

} // namespace gaussblur
