// The blur with eight pixels per AVX2 register. Compiled with -mavx2 but
// never with FMA: each product and sum is rounded on its own, exactly as in
// the plain loops, so every lane reproduces one plain pixel.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "blur_vector.h"

namespace gaussblur {
namespace {

using vec = __m256;
constexpr int lanes = 8;

inline vec load(const float* p)
{
    return _mm256_load_ps(p);
}

inline vec broadcast(float w)
{
    return _mm256_set1_ps(w);
}

inline vec add(vec a, vec b)
{
    return _mm256_add_ps(a, b);
}

inline vec mul(vec a, vec b)
{
    return _mm256_mul_ps(a, b);
}

// Truncation gives 0x80000000 for NaN and out-of-range sums; the saturating
// packs then clamp to 0..255 as to_pixel does.
inline void store_pixels(vec sums, std::uint8_t* out)
{
    const __m256i words = _mm256_cvttps_epi32(sums);
    const __m128i halves =
        _mm_packs_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(halves, halves));
}

#include "blur_rows.inc"
#include "blur_schedule.inc"

} // namespace

void blur_image_avx2(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                     const float* weights)
{
    blur_image_scheduled(image, scratch, width, height, weights);
}

} // namespace gaussblur
