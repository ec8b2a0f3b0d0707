// The blur with eight pixels per AVX2 register. Compiled with -mavx2 but
// never with FMA: each product and sum is rounded on its own, exactly as in
// the plain loops, so every lane reproduces one plain pixel.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "blur_vector.h"

namespace {

// Three vectors across and two rows give six independent sums: enough to
// hide the adder's latency, few enough to stay in registers (measured
// against two and four).
constexpr int block_vectors = 3;
constexpr int block_pixels = 8 * block_vectors;

// Truncation gives 0x80000000 for NaN and out-of-range sums; the saturating
// packs then clamp to 0..255 as to_pixel does.
inline void store_pixels(const __m256* sums, std::uint8_t* out)
{
    for (int v = 0; v < block_vectors; ++v) {
        const __m256i words = _mm256_cvttps_epi32(sums[v]);
        const __m128i halves =
            _mm_packs_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * v), _mm_packus_epi16(halves, halves));
    }
}

// Two output rows y and y + 1 at once: the pair of row y at distance d and
// that of row y + 1 at d share one of their rows with the previous step, so
// each step loads two rows for two pair sums.
inline void filter_rows(const float* const* rows, std::ptrdiff_t x, const float* weights,
                        std::uint8_t* first, std::uint8_t* second)
{
    __m256 acc_first[block_vectors];
    __m256 acc_second[block_vectors];
    __m256 below[block_vectors]; // row y - (d - 1)
    __m256 above[block_vectors]; // row y + d
    const __m256 centre_weight = _mm256_set1_ps(weights[0]);
    for (int v = 0; v < block_vectors; ++v) {
        below[v] = _mm256_load_ps(rows[KERNEL_RADIUS] + x + 8 * v);
        above[v] = _mm256_load_ps(rows[KERNEL_RADIUS + 1] + x + 8 * v);
        acc_first[v] = _mm256_mul_ps(below[v], centre_weight);
        acc_second[v] = _mm256_mul_ps(above[v], centre_weight);
    }
    for (int d = 1; d <= KERNEL_RADIUS; ++d) {
        const __m256 weight = _mm256_set1_ps(weights[d]);
        for (int v = 0; v < block_vectors; ++v) {
            const __m256 new_below = _mm256_load_ps(rows[KERNEL_RADIUS - d] + x + 8 * v);
            const __m256 new_above = _mm256_load_ps(rows[KERNEL_RADIUS + 1 + d] + x + 8 * v);
            acc_first[v] = _mm256_add_ps(acc_first[v],
                                         _mm256_mul_ps(weight, _mm256_add_ps(above[v], new_below)));
            acc_second[v] = _mm256_add_ps(
                acc_second[v], _mm256_mul_ps(weight, _mm256_add_ps(new_above, below[v])));
            below[v] = new_below;
            above[v] = new_above;
        }
    }
    store_pixels(acc_first, first);
    store_pixels(acc_second, second);
}

#include "blur_schedule.inc"

} // namespace

void blur_image_avx2(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                     const float* weights)
{
    blur_image_scheduled(image, scratch, width, height, weights);
}
