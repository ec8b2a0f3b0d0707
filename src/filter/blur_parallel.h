// The threaded blur with a chosen implementation, for the tests and
// benchmarks that check each one; blur_image_parallel uses the active one.
#pragma once

#include <cstdint>

#include "blur_dispatch.h"
#include "gaussblur/filter.h"

namespace gaussblur {

void blur_image_parallel_with(const blur_implementation& implementation, std::uint8_t* image,
                              std::uint8_t* scratch, int width, int height, const kernel& weights,
                              int threads);

// The CPUs this process may run on (its affinity mask), at least 1.
int usable_cpus();

} // namespace gaussblur
