// The blur implementations compiled into this build, for the one place that
// picks among them and for the tests and benchmarks that compare them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gaussblur/filter.h"
#include "interleaved_image.h"
#include "slab_step.h"

namespace gaussblur {

using blur_image_fn = void (*)(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                               const kernel& weights);

// One pass of the piece of rows y0 .. y1 - 1 by columns x0 .. x1 - 1 of a
// threaded blur (slab_step.h): y0 on a band edge and y1 the next one or
// height, the image at least schedule::narrow pixels wide and tall.
using blur_piece_fn = void (*)(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                               int y0, int y1, int x0, int x1, const kernel& weights,
                               blur_pass pass);
// The blur of every channel of an interleaved image on the caller's thread,
// each channel's bytes those of blur_image on its plane alone, with
// workspace bytes of working memory (blur_paths.h).
using blur_interleaved_fn = void (*)(const interleaved_image& image, const kernel& weights,
                                     std::uint8_t* workspace);
using interleaved_workspace_fn = std::size_t (*)(std::ptrdiff_t width, std::ptrdiff_t height,
                                                 int channels);

// The outputs x_begin .. x_end - 1 of one band of an interleaved image
// whose destination is not its source (blur_paths.h).
using blur_interleaved_piece_fn = void (*)(const interleaved_image& image, const kernel& weights,
                                           std::uint8_t* workspace, std::ptrdiff_t y0,
                                           std::ptrdiff_t x_begin, std::ptrdiff_t x_end);

struct blur_implementation {
    const char* name;
    blur_image_fn blur;
    bool (*cpu_supports)();
    // Without it the threaded entry blurs on the caller's thread alone.
    blur_piece_fn piece = nullptr;
    blur_interleaved_fn interleaved;
    interleaved_workspace_fn interleaved_workspace;
    // Without it a colour image is blurred on several threads a channel at a
    // time.
    blur_interleaved_piece_fn interleaved_piece = nullptr;
};

// Every implementation compiled in, from the plain loops to the widest
// vectors; entry 0 is always the plain loops.
const blur_implementation* blur_implementations(std::size_t* count);

// The implementation that blur_image uses on this CPU.
const blur_implementation& active_blur();

} // namespace gaussblur
