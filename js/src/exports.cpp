// The plain C functions the JavaScript module calls. Every buffer lives in
// the module's heap and belongs to the caller, which checks the arguments
// first: nothing here allocates, so nothing here can leave memory behind.
#include <emscripten/emscripten.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blur_dispatch.h"
#include "gaussblur/filter.h"

namespace gaussblur {

extern "C" {

// The 33 taps, outermost first, as the tool's kernel line lists them.
EMSCRIPTEN_KEEPALIVE void gaussblur_kernel_taps(float sigma, float* taps)
{
    const kernel weights = build_kernel(sigma);
    for (int j = -KERNEL_RADIUS; j <= KERNEL_RADIUS; ++j) {
        taps[j + KERNEL_RADIUS] = weights.weight[j < 0 ? -j : j];
    }
}

EMSCRIPTEN_KEEPALIVE int gaussblur_implementation_count()
{
    std::size_t count = 0;
    (void)blur_implementations(&count);
    return static_cast<int>(count);
}

EMSCRIPTEN_KEEPALIVE const char* gaussblur_implementation_name(int index)
{
    std::size_t count = 0;
    const blur_implementation* table = blur_implementations(&count);
    return table[index].name;
}

EMSCRIPTEN_KEEPALIVE const char* gaussblur_active_implementation_name()
{
    return active_blur().name;
}

// image and scratch hold width * height bytes each; image is blurred in
// place. implementation < 0 takes the one blur_image takes, any other value
// an entry of the table (for comparing paths).
EMSCRIPTEN_KEEPALIVE void gaussblur_blur_plane(std::uint8_t* image, std::uint8_t* scratch,
                                               int width, int height, float sigma,
                                               int implementation)
{
    const kernel weights = build_kernel(sigma);
    if (implementation < 0) {
        blur_image(image, scratch, width, height, weights);
        return;
    }
    std::size_t count = 0;
    blur_implementations(&count)[implementation].blur(image, scratch, width, height, weights);
}

// rgba holds width * height pixels of four bytes, planes three planes of
// width * height bytes and scratch one more. Red, green and blue are each
// blurred as a grey plane of their own; alpha is left as it is. The pixels
// are split and joined in one pass each, four bytes at a time.
EMSCRIPTEN_KEEPALIVE void gaussblur_blur_rgba(std::uint8_t* rgba, std::uint8_t* planes,
                                              std::uint8_t* scratch, int width, int height,
                                              float sigma)
{
    const kernel weights = build_kernel(sigma);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::uint8_t* const red = planes;
    std::uint8_t* const green = planes + count;
    std::uint8_t* const blue = planes + 2 * count;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, rgba + 4 * i, 4); // WebAssembly is little-endian
        red[i] = static_cast<std::uint8_t>(pixel);
        green[i] = static_cast<std::uint8_t>(pixel >> 8);
        blue[i] = static_cast<std::uint8_t>(pixel >> 16);
    }
    blur_image(red, scratch, width, height, weights);
    blur_image(green, scratch, width, height, weights);
    blur_image(blue, scratch, width, height, weights);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, rgba + 4 * i, 4);
        pixel = (pixel & 0xff000000U) | red[i] | (static_cast<std::uint32_t>(green[i]) << 8) |
                (static_cast<std::uint32_t>(blue[i]) << 16);
        std::memcpy(rgba + 4 * i, &pixel, 4);
    }
}

// Bytes the heap has handed out and not yet taken back: the tests call it
// around the module's functions to see that every call, failed or not,
// frees what it took.
EMSCRIPTEN_KEEPALIVE std::size_t gaussblur_heap_bytes_in_use()
{
    return mallinfo().uordblks;
}

} // extern "C"

} // namespace gaussblur
