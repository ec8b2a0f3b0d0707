// The threaded blur with a chosen implementation, for the tests and
// benchmarks that check each one; blur_image_parallel uses the active one.
#pragma once

#include <cstdint>

#include "blur_dispatch.h"
#include "gaussblur/filter.h"
#include "threads/thread_pool.h"

namespace gaussblur {

void blur_image_parallel_with(const blur_implementation& implementation, std::uint8_t* image,
                              std::uint8_t* scratch, int width, int height, const kernel& weights,
                              int threads);

} // namespace gaussblur
