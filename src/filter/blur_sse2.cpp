// The blur with four pixels per SSE2 register, the baseline of every x86-64
// CPU. Each lane is one pixel, computed as the plain loops compute it.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "blur_vector.h"

namespace {

constexpr int block_vectors = 8;
constexpr int block_pixels = 4 * block_vectors;

inline void filter_block(const float* const* taps, std::ptrdiff_t x, const float* weights,
                         std::uint8_t* out)
{
    __m128 acc[block_vectors];
    const __m128 centre_weight = _mm_set1_ps(weights[0]);
    for (int v = 0; v < block_vectors; ++v) {
        acc[v] = _mm_mul_ps(_mm_loadu_ps(taps[KERNEL_RADIUS] + x + 4 * v), centre_weight);
    }
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        const __m128 weight = _mm_set1_ps(weights[d]);
        const float* after = taps[KERNEL_RADIUS + d] + x;
        const float* before = taps[KERNEL_RADIUS - d] + x;
        for (int v = 0; v < block_vectors; ++v) {
            const __m128 pair = _mm_add_ps(_mm_loadu_ps(after + 4 * v), _mm_loadu_ps(before + 4 * v));
            acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(weight, pair));
        }
    }
    // Truncation gives 0x80000000 for NaN and out-of-range sums; the
    // saturating packs then clamp to 0..255 as to_pixel does.
    for (int v = 0; v < block_vectors; v += 4) {
        const __m128i low = _mm_packs_epi32(_mm_cvttps_epi32(acc[v]), _mm_cvttps_epi32(acc[v + 1]));
        const __m128i high =
            _mm_packs_epi32(_mm_cvttps_epi32(acc[v + 2]), _mm_cvttps_epi32(acc[v + 3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * v), _mm_packus_epi16(low, high));
    }
}

#include "blur_schedule.inc"

} // namespace

void blur_image_sse2(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                     const float* weights)
{
    blur_image_scheduled(image, scratch, width, height, weights);
}
