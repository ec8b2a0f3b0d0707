// The filter's arithmetic is defined in the default floating-point
// environment: round to nearest, subnormals neither flushed to zero nor read
// as zero. A caller may have set anything else (a program linked with
// -ffast-math flushes subnormals from its start), so the public entry points
// hold the caller's environment, compute in the default one and give the
// caller's back.
#pragma once

#include <cfenv>
#include <cstdint>

namespace gaussblur {

struct fp_environment {
    std::fenv_t caller;
#if defined(__aarch64__)
    std::uint64_t fpcr; // glibc's fenv_t does not restore the default-NaN bit
#endif
};

// Saves the caller's environment and enters the default one.
fp_environment enter_default_fp_environment();

// Gives the caller's environment back, its exception flags included.
void restore_fp_environment(const fp_environment& saved);

} // namespace gaussblur
