// Public interface of the Gaussian filter: the fixed 33-tap kernel and the
// separable blur that applies it to an 8-bit grayscale image.
#pragma once

#include <cstdint>

// The library is compiled with hidden visibility; these are the names a
// shared build exports.
#define GAUSSBLUR_EXPORT __attribute__((visibility("default")))

namespace gaussblur {

// The filter always has 2 * KERNEL_RADIUS + 1 taps, whatever sigma is.
inline constexpr int KERNEL_RADIUS = 16;

// weight[d] is the weight of the two taps at distance d from the centre; the
// mirrored half is implied. A plain aggregate, so that code compiled for
// another instruction set can take it without instantiating anything shared.
struct kernel {
    float weight[KERNEL_RADIUS + 1];
};

// Normalised weights for sigma. Any value is accepted: 0 and NaN give an
// all-NaN kernel, huge values a box, tiny values the identity.
GAUSSBLUR_EXPORT kernel build_kernel(float sigma);

// Writes the "Convolution kernel:" line with all 33 taps to standard output.
GAUSSBLUR_EXPORT void print_kernel(const kernel& weights);

// Picks the fastest blur this CPU supports. Calling it is optional (the first
// blur_image does it), but a benchmark calls it before starting its clock.
GAUSSBLUR_EXPORT void init_blur();

// Blurs image in place: down the columns into scratch, then along the rows
// back into image. Both buffers hold width * height bytes, row-major. A
// width or height below 1 is no image: the call returns at once and touches
// no memory, whatever the pointers are.
GAUSSBLUR_EXPORT void blur_image(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                                 const kernel& weights);

// The same blur spread over threads, with the same bytes as blur_image for
// every thread count. threads >= 1 uses at most that many, the caller's
// included (1 runs on the caller's thread alone); 0 or less uses one per CPU
// this process may run on. The threads are kept for later calls. A width or
// height below 1 touches no memory, as for blur_image.
GAUSSBLUR_EXPORT void blur_image_parallel(std::uint8_t* image, std::uint8_t* scratch, int width,
                                          int height, const kernel& weights, int threads);

} // namespace gaussblur
