// The plain C functions the JavaScript module calls. Every buffer lives in
// the module's heap and belongs to the caller, which checks the arguments
// first: nothing here allocates but gaussblur_heap_claim, whose block the
// caller hands back to gaussblur_heap_release before it returns or throws,
// and the view entry, whose working memory is claimed the same way above
// that block and given back before the call returns.
#include <emscripten/emscripten.h>
#include <emscripten/heap.h>
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "blur_dispatch.h"
#include "gaussblur/filter.h"
#include "gaussblur/gaussblur.h"

// Where the linker starts the heap, after the module's data and stack.
extern "C" unsigned char __heap_base; // NOLINT(bugprone-reserved-identifier)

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

// pixels holds width * height pixels of channels (1 to 4) interleaved
// bytes, each channel blurred in place as a plane of its own, through the C
// interface: 0, or one of its negative codes with nothing written.
EMSCRIPTEN_KEEPALIVE int gaussblur_blur_interleaved(std::uint8_t* pixels, int width, int height,
                                                    int channels, float sigma)
{
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * channels;
    return gaussblur_blur(pixels, stride, pixels, stride, width, height, channels, sigma, 1);
}

// pixels holds width * height pixels of channels (1 to 4) interleaved
// samples of the gaussblur_sample type sample, each of size bytes in
// WebAssembly's own little-endian order, blurred in place through the C
// interface's gaussblur_blur_samples: 0, or one of its negative codes with
// nothing written.
EMSCRIPTEN_KEEPALIVE int gaussblur_blur_interleaved_samples(void* pixels, int width, int height,
                                                            int channels, int sample, int size,
                                                            float sigma)
{
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * channels * size;
    return gaussblur_blur_samples(pixels, stride, pixels, stride, width, height, channels, sample,
                                  sigma, 1);
}

EMSCRIPTEN_KEEPALIVE const char* gaussblur_message_of(int code)
{
    return gaussblur_error_message(code);
}

// rgba holds width * height pixels of four bytes, blurred in place in one
// call, and alpha one byte per pixel where the pixels' alpha waits to be put
// back: red, green and blue are blurred, alpha is kept as it is.
EMSCRIPTEN_KEEPALIVE int gaussblur_blur_rgba(std::uint8_t* rgba, std::uint8_t* alpha, int width,
                                             int height, float sigma)
{
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i) {
        alpha[i] = rgba[4 * i + 3];
    }
    const int status = gaussblur_blur_interleaved(rgba, width, height, 4, sigma);
    if (status != 0) {
        return status;
    }
    for (std::size_t i = 0; i < count; ++i) {
        rgba[4 * i + 3] = alpha[i];
    }
    return 0;
}

// A call's buffers, as one block at the heap's break, which is raised by
// size bytes (growing the memory where it must); null where the memory
// cannot grow that far. malloc would not do: it raises the break by less
// than 2 GiB at a time, so a block of 2 GiB or more could be had only once
// earlier calls had grown the heap. At the break every call's block starts
// at the same address, and a call can have all the memory from there to
// the 4 GiB wasm32 addresses, whatever came before.
EMSCRIPTEN_KEEPALIVE std::uint8_t* gaussblur_heap_claim(std::size_t size)
{
    void* const block = sbrk(static_cast<std::intptr_t>(size));
    return block == reinterpret_cast<void*>(-1) ? nullptr : static_cast<std::uint8_t*>(block);
}

// Lowers the break back to block, the start of the last block claimed;
// sbrk would not (it takes a negative step for one past 4 GiB and fails).
// Only where nothing has raised the break since: nothing allocates during
// a call, but were a malloc to take memory above the block, the block is
// kept rather than that memory handed out twice.
EMSCRIPTEN_KEEPALIVE void gaussblur_heap_release(std::uint8_t* block, std::size_t size)
{
    std::uintptr_t* const brk = emscripten_get_sbrk_ptr();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    // sbrk keeps the break a multiple of 4.
    if (*brk == start + ((size + 3) & ~std::size_t{3})) {
        *brk = start;
    }
}

// Bytes of the heap in use: those below the break that malloc does not hold
// free, which counts claimed blocks and what malloc handed out alike. The
// tests call it around the module's functions to see that every call,
// failed or not, gives back what it took.
EMSCRIPTEN_KEEPALIVE std::size_t gaussblur_heap_bytes_in_use()
{
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(&__heap_base);
    return *emscripten_get_sbrk_ptr() - start - mallinfo().fordblks;
}

} // extern "C"

} // namespace gaussblur
