// The blur with four pixels per SSE2 register, the baseline of every x86-64
// CPU. Each lane is one pixel, computed as the plain loops compute it.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "blur_vector.h"

namespace {

constexpr int block_vectors = 2;
constexpr int block_pixels = 4 * block_vectors;

// Truncation gives 0x80000000 for NaN and out-of-range sums; the saturating
// packs then clamp to 0..255 as to_pixel does.
inline void store_pixels(const __m128* acc, std::uint8_t* out)
{
    const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(acc[0]), _mm_cvttps_epi32(acc[1]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// Two output rows y and y + 1 at once, sharing their loads (see the AVX2
// path, which does the same eight lanes wide).
inline void filter_rows(const float* const* rows, std::ptrdiff_t x, const float* weights,
                        std::uint8_t* first, std::uint8_t* second)
{
    __m128 acc_first[block_vectors];
    __m128 acc_second[block_vectors];
    __m128 below[block_vectors]; // row y - (d - 1)
    __m128 above[block_vectors]; // row y + d
    const __m128 centre_weight = _mm_set1_ps(weights[0]);
    for (int v = 0; v < block_vectors; ++v) {
        below[v] = _mm_load_ps(rows[KERNEL_RADIUS] + x + 4 * v);
        above[v] = _mm_load_ps(rows[KERNEL_RADIUS + 1] + x + 4 * v);
        acc_first[v] = _mm_mul_ps(below[v], centre_weight);
        acc_second[v] = _mm_mul_ps(above[v], centre_weight);
    }
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        const __m128 weight = _mm_set1_ps(weights[d]);
        for (int v = 0; v < block_vectors; ++v) {
            const __m128 new_below = _mm_load_ps(rows[KERNEL_RADIUS - d] + x + 4 * v);
            const __m128 new_above = _mm_load_ps(rows[KERNEL_RADIUS + 1 + d] + x + 4 * v);
            acc_first[v] =
                _mm_add_ps(acc_first[v], _mm_mul_ps(weight, _mm_add_ps(above[v], new_below)));
            acc_second[v] =
                _mm_add_ps(acc_second[v], _mm_mul_ps(weight, _mm_add_ps(new_above, below[v])));
            below[v] = new_below;
            above[v] = new_above;
        }
    }
    store_pixels(acc_first, first);
    store_pixels(acc_second, second);
}

#include "blur_schedule.inc"

} // namespace

void blur_image_sse2(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                     const float* weights)
{
    blur_image_scheduled(image, scratch, width, height, weights);
}
