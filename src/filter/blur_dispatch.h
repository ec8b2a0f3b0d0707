// The blur implementations compiled into this build, for the one place that
// picks among them and for the tests and benchmarks that compare them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gaussblur/filter.h"
#include "interleaved_image.h"

namespace gaussblur {

using blur_image_fn = void (*)(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                               const kernel& weights);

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
    blur_interleaved_fn interleaved;
    interleaved_workspace_fn interleaved_workspace;
    // The pieces of every threaded blur (threads/piece_schedule.h).
    blur_interleaved_piece_fn interleaved_piece;
};

// Every implementation compiled in, from the plain loops to the widest
// vectors; entry 0 is always the plain loops.
const blur_implementation* blur_implementations(std::size_t* count);

// The implementation that blur_image uses on this CPU.
const blur_implementation& active_blur();

} // namespace gaussblur
