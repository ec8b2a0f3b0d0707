// The blur with eight pixels per AVX2 register. Compiled with -mavx2 but
// never with FMA: each product and sum is rounded on its own, exactly as in
// the plain loops, so every lane reproduces one plain pixel.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "blur_vector.h"

namespace {

constexpr int block_pixels = 64;
constexpr int block_vectors = block_pixels / 8;

inline void filter_block(const float* const* taps, std::ptrdiff_t x, const float* weights,
                         std::uint8_t* out)
{
    __m256 acc[block_vectors];
    const __m256 centre_weight = _mm256_set1_ps(weights[0]);
    for (int v = 0; v < block_vectors; ++v) {
        acc[v] = _mm256_mul_ps(_mm256_loadu_ps(taps[KERNEL_RADIUS] + x + 8 * v), centre_weight);
    }
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        const __m256 weight = _mm256_set1_ps(weights[d]);
        const float* after = taps[KERNEL_RADIUS + d] + x;
        const float* before = taps[KERNEL_RADIUS - d] + x;
        for (int v = 0; v < block_vectors; ++v) {
            const __m256 pair = _mm256_add_ps(_mm256_loadu_ps(after + 8 * v), _mm256_loadu_ps(before + 8 * v));
            acc[v] = _mm256_add_ps(acc[v], _mm256_mul_ps(weight, pair));
        }
    }
    // Truncation gives 0x80000000 for NaN and out-of-range sums; the
    // saturating packs then clamp to 0..255 as to_pixel does.
    for (int v = 0; v < block_vectors; v += 4) {
        const __m256i low =
            _mm256_packs_epi32(_mm256_cvttps_epi32(acc[v]), _mm256_cvttps_epi32(acc[v + 1]));
        const __m256i high =
            _mm256_packs_epi32(_mm256_cvttps_epi32(acc[v + 2]), _mm256_cvttps_epi32(acc[v + 3]));
        const __m256i bytes = _mm256_packus_epi16(low, high);
        // The packs work within 128-bit halves; put the 4-byte groups back in order.
        const __m256i ordered =
            _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * v), ordered);
    }
}

#include "blur_schedule.inc"

} // namespace

void blur_image_avx2(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                     const float* weights)
{
    blur_image_scheduled(image, scratch, width, height, weights);
}
