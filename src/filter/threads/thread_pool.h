// The library's threads: helpers started on first use and kept, which do
// the units of one call at a time beside the caller (docs/design.md).
#pragma once

namespace gaussblur {

// Work that splits into units which depend on no other: work(context, unit,
// self) does the unit on thread self, 0 the caller's, below the threads
// run_units was given.
using unit_work = void (*)(const void* context, int unit, int self);

// Whether thread self may take units from another thread's run, once its
// own is done: work that must hold what a unit leaves until other units
// are done can take only so many.
using steal_check = bool (*)(const void* context, int self);

// Does units units on the pool, on at most threads threads (at least 1), in
// the default floating-point modes. With the same units and threads, each
// thread starts on the same run of units as in the call before. Given
// may_steal, a thread whose run is done takes another's units only while
// it answers true, and otherwise leaves them to their own thread.
void run_units(int units, int threads, unit_work work, const void* context,
               steal_check may_steal = nullptr);

// The CPUs this process may run on (its affinity mask), at least 1.
int usable_cpus();

} // namespace gaussblur
