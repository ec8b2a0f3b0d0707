// Included by the filter's sources: a build whose arithmetic cannot be the
// defined one stops here instead of writing other bytes.
#pragma once

#include <cfloat>

// The x87 unit (32-bit x86 without SSE2 arithmetic) evaluates float
// expressions in extended precision and rounds them late: weights and sums
// then differ from the single-precision steps that define them.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "gaussblur needs FLT_EVAL_METHOD 0; on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif

// Fast math reorders sums, drops NaN handling and may flush subnormals.
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "gaussblur must not be built with -ffast-math or -ffinite-math-only"
#endif
