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

// Work that splits into units which depend on no other: work(context, unit,
// self) does the unit on thread self, 0 the caller's, below the threads
// run_units was given.
using unit_work = void (*)(const void* context, int unit, int self);

// Does units units on the threaded entry's pool, on at most threads threads
// (at least 1), in the default floating-point modes.
void run_units(int units, int threads, unit_work work, const void* context);

// The CPUs this process may run on (its affinity mask), at least 1.
int usable_cpus();

} // namespace gaussblur
