// A plugin that carries the filter and blurs on its threads, for the host
// that loads and unloads it (unload_host.cpp).
#include <cstdint>
#include <vector>

#include <gaussblur/filter.h>

// Blurs a width x height pattern with threads threads and on one; returns 0
// when the two agree.
extern "C" __attribute__((visibility("default"))) int blur_on_threads(int width, int height,
                                                                      int threads)
{
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> threaded(size);
    for (std::size_t i = 0; i < size; ++i) {
        threaded[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    }
    std::vector<std::uint8_t> alone = threaded;
    std::vector<std::uint8_t> scratch(size);
    const gaussblur::kernel weights = gaussblur::build_kernel(2.5f);
    gaussblur::blur_image_parallel(threaded.data(), scratch.data(), width, height, weights,
                                   threads);
    gaussblur::blur_image(alone.data(), scratch.data(), width, height, weights);
    return threaded == alone ? 0 : 1;
}
