// The threaded entry of a packed plane: the pieces of the one threaded
// schedule (threads/piece_schedule.h) on the pool, in place through the
// caller's scratch, which holds the copy of the image that they read.
#include "blur_parallel.h"

#include "fp_environment.h"
#include "threads/piece_schedule.h"
#include "vector/schedule_constants.h"

namespace gaussblur {

// clang-tidy does not see the writes through the pieces' view of image.
// NOLINTBEGIN(readability-non-const-parameter)
void blur_image_parallel_with(const blur_implementation& implementation, std::uint8_t* image,
                              std::uint8_t* scratch, int width, int height, const kernel& weights,
                              int threads)
{
    const fp_environment caller = enter_default_fp_environment();
    int used = threads >= 1 ? threads : usable_cpus();
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A WebAssembly module built without threads has the caller's alone,
    // on which blur_image needs no copy.
    used = 1;
#endif
    // Images narrower or shorter than a register's lanes are not cut into
    // bands. Without the working memory for two threads' bands, the call
    // takes one thread, which needs none.
    if (used == 1 || width < schedule::narrow || height < schedule::narrow ||
        !blur_plane_on_threads(implementation, image, scratch, width, height, weights, used)) {
        implementation.blur(image, scratch, width, height, weights);
    }
    restore_fp_environment(caller);
}
// NOLINTEND(readability-non-const-parameter)

void blur_image_parallel(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                         const kernel& weights, int threads)
{
    if (width < 1 || height < 1) {
        return; // no image: neither buffer is touched
    }
    blur_image_parallel_with(active_blur(), image, scratch, width, height, weights, threads);
}

} // namespace gaussblur
