// The library's threads: helpers started on first use and kept, which do
// the units of one call at a time beside the caller (docs/design.md).
#pragma once

namespace gaussblur {

// Work that splits into units which depend on no other: work(context, unit,
// self) does the unit on thread self, 0 the caller's, below the threads
// run_units was given.
using unit_work = void (*)(const void* context, int unit, int self);

// Does units units on the pool, on at most threads threads (at least 1), in
// the default floating-point modes. With the same units and threads, each
// thread starts on the same run of units as in the call before.
void run_units(int units, int threads, unit_work work, const void* context);

// The CPUs this process may run on (its affinity mask), at least 1.
int usable_cpus();

} // namespace gaussblur
