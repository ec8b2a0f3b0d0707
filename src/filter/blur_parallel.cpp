// The threaded entry. Until the worker pool lands it runs on the caller's
// thread, which already gives the bytes every thread count must give.
#include "gaussblur/filter.h"

namespace gaussblur {

void blur_image_parallel(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                         const kernel& weights, int threads)
{
    (void)threads;
    blur_image(image, scratch, width, height, weights);
}

} // namespace gaussblur
