// The SSE2 path's sums of a group of four rows of subnormal pixels
// (filter_rows.h), in assembly. SSE2's instructions overwrite one of their
// two operands, so each pair needs a row copied; GCC added copies and
// broadcasts of its own, about 360 instructions a group, and at that count
// the instructions rather than the pipes set the pace (the float pairs'
// group ran no faster written this way; the subnormal one ran 8 % faster
// than GCC's). Here a group takes 287.
//
// Registers: the four sums, the four rows below the pairs (xmm4-7) and the
// four above (xmm8-11), each row in the register of its number modulo 4,
// so that the row that leaves a set at one distance makes room for the one
// that enters at the next; the weight (xmm12) and a pair (xmm13). A row's
// last pair is made in the row's own register, with no copy. Included by
// ops_sse2.h, in its namespace.
#pragma once

#include "gaussblur/filter.h"
#include "vector/schedule_constants.h"

#ifndef GAUSSBLUR_PATH
#error "a path unit defines GAUSSBLUR_PATH before including its operations"
#endif

namespace gaussblur::GAUSSBLUR_PATH {

static_assert(schedule::chunk == 64 && KERNEL_RADIUS == 16 && schedule::group_rows == 4,
              "the offsets below are those of rows of 64 floats, 256 bytes apart");

// GAUSSBLUR_SSE2_PAIRS_m(w): the products of one distance d, d mod 4 = m,
// added to the sums, the weight at byte w of the table; pair i is the row
// below in register (i - d) mod 4 of its set and the row above in register
// (i + d) mod 4. GAUSSBLUR_SSE2_ROWS_m(below, above): the rows of distance
// d + 1 that enter the sets, at those bytes of the window, each into the
// register of the row that left.
#define GAUSSBLUR_SSE2_PAIRS_0(w)                                                                  \
    "movaps " #w "(%[scaled]), %%xmm12\n\t"                                                        \
    "paddd %%xmm4, %%xmm8\n\t"                                                                     \
    "mulps %%xmm12, %%xmm8\n\t"                                                                    \
    "addps %%xmm8, %[s0]\n\t"                                                                      \
    "movdqa %%xmm5, %%xmm13\n\t"                                                                   \
    "paddd %%xmm9, %%xmm13\n\t"                                                                    \
    "mulps %%xmm12, %%xmm13\n\t"                                                                   \
    "addps %%xmm13, %[s1]\n\t"                                                                     \
    "movdqa %%xmm6, %%xmm13\n\t"                                                                   \
    "paddd %%xmm10, %%xmm13\n\t"                                                                   \
    "mulps %%xmm12, %%xmm13\n\t"                                                                   \
    "addps %%xmm13, %[s2]\n\t"                                                                     \
    "paddd %%xmm11, %%xmm7\n\t"                                                                    \
    "mulps %%xmm12, %%xmm7\n\t"                                                                    \
    "addps %%xmm7, %[s3]\n\t"
#define GAUSSBLUR_SSE2_PAIRS_1(w)                                                                  \
    "movaps " #w "(%[scaled]), %%xmm12\n\t"                                                        \
    "paddd %%xmm7, %%xmm9\n\t"                                                                     \
    "mulps %%xmm12, %%xmm9\n\t"                                                                    \
    "addps %%xmm9, %[s0]\n\t"                                                                      \
    "movdqa %%xmm4, %%xmm13\n\t"                                                                   \
    "paddd %%xmm10, %%xmm13\n\t"                                                                   \
    "mulps %%xmm12, %%xmm13\n\t"                                                                   \
    "addps %%xmm13, %[s1]\n\t"                                                                     \
    "movdqa %%xmm5, %%xmm13\n\t"                                                                   \
    "paddd %%xmm11, %%xmm13\n\t"                                                                   \
    "mulps %%xmm12, %%xmm13\n\t"                                                                   \
    "addps %%xmm13, %[s2]\n\t"                                                                     \
    "paddd %%xmm8, %%xmm6\n\t"                                                                     \
    "mulps %%xmm12, %%xmm6\n\t"                                                                    \
    "addps %%xmm6, %[s3]\n\t"
#define GAUSSBLUR_SSE2_PAIRS_2(w)                                                                  \
    "movaps " #w "(%[scaled]), %%xmm12\n\t"                                                        \
    "paddd %%xmm6, %%xmm10\n\t"                                                                    \
    "mulps %%xmm12, %%xmm10\n\t"                                                                   \
    "addps %%xmm10, %[s0]\n\t"                                                                     \
    "movdqa %%xmm7, %%xmm13\n\t"                                                                   \
    "paddd %%xmm11, %%xmm13\n\t"                                                                   \
    "mulps %%xmm12, %%xmm13\n\t"                                                                   \
    "addps %%xmm13, %[s1]\n\t"                                                                     \
    "movdqa %%xmm4, %%xmm13\n\t"                                                                   \
    "paddd %%xmm8, %%xmm13\n\t"                                                                    \
    "mulps %%xmm12, %%xmm13\n\t"                                                                   \
    "addps %%xmm13, %[s2]\n\t"                                                                     \
    "paddd %%xmm9, %%xmm5\n\t"                                                                     \
    "mulps %%xmm12, %%xmm5\n\t"                                                                    \
    "addps %%xmm5, %[s3]\n\t"
#define GAUSSBLUR_SSE2_PAIRS_3(w)                                                                  \
    "movaps " #w "(%[scaled]), %%xmm12\n\t"                                                        \
    "paddd %%xmm5, %%xmm11\n\t"                                                                    \
    "mulps %%xmm12, %%xmm11\n\t"                                                                   \
    "addps %%xmm11, %[s0]\n\t"                                                                     \
    "movdqa %%xmm6, %%xmm13\n\t"                                                                   \
    "paddd %%xmm8, %%xmm13\n\t"                                                                    \
    "mulps %%xmm12, %%xmm13\n\t"                                                                   \
    "addps %%xmm13, %[s1]\n\t"                                                                     \
    "movdqa %%xmm7, %%xmm13\n\t"                                                                   \
    "paddd %%xmm9, %%xmm13\n\t"                                                                    \
    "mulps %%xmm12, %%xmm13\n\t"                                                                   \
    "addps %%xmm13, %[s2]\n\t"                                                                     \
    "paddd %%xmm10, %%xmm4\n\t"                                                                    \
    "mulps %%xmm12, %%xmm4\n\t"                                                                    \
    "addps %%xmm4, %[s3]\n\t"
#define GAUSSBLUR_SSE2_ROWS_0(below, above)                                                        \
    "movaps " #below "(%[at]), %%xmm7\n\t"                                                         \
    "movaps " #above "(%[at]), %%xmm8\n\t"
#define GAUSSBLUR_SSE2_ROWS_1(below, above)                                                        \
    "movaps " #below "(%[at]), %%xmm6\n\t"                                                         \
    "movaps " #above "(%[at]), %%xmm9\n\t"
#define GAUSSBLUR_SSE2_ROWS_2(below, above)                                                        \
    "movaps " #below "(%[at]), %%xmm5\n\t"                                                         \
    "movaps " #above "(%[at]), %%xmm10\n\t"
#define GAUSSBLUR_SSE2_ROWS_3(below, above)                                                        \
    "movaps " #below "(%[at]), %%xmm4\n\t"                                                         \
    "movaps " #above "(%[at]), %%xmm11\n\t"

// at is window row r - 16 of the group's first output row r, at its
// column; scaled the scaled weights, four lanes each.
inline void subnormal_sums(const float* at, const float* scaled,
                           vec (&sum)[schedule::group_rows][1])
{
    constexpr int rows_read = 2 * KERNEL_RADIUS + schedule::group_rows;
    vec s0;
    vec s1;
    vec s2;
    vec s3;
    // clang-format off
    asm("movaps (%[scaled]), %%xmm12\n\t"
        "movaps 4096(%[at]), %[s0]\n\t"
        "mulps %%xmm12, %[s0]\n\t"
        "movaps 4352(%[at]), %[s1]\n\t"
        "mulps %%xmm12, %[s1]\n\t"
        "movaps 4608(%[at]), %[s2]\n\t"
        "mulps %%xmm12, %[s2]\n\t"
        "movaps 4864(%[at]), %[s3]\n\t"
        "mulps %%xmm12, %[s3]\n\t"
        "movaps 3840(%[at]), %%xmm7\n\t"
        "movaps 4352(%[at]), %%xmm9\n\t"
        "movaps 4096(%[at]), %%xmm4\n\t"
        "movaps 4608(%[at]), %%xmm10\n\t"
        "movaps 4352(%[at]), %%xmm5\n\t"
        "movaps 4864(%[at]), %%xmm11\n\t"
        "movaps 4608(%[at]), %%xmm6\n\t"
        "movaps 5120(%[at]), %%xmm8\n\t"
        GAUSSBLUR_SSE2_PAIRS_1(16)
        GAUSSBLUR_SSE2_ROWS_1(3584, 5376)
        GAUSSBLUR_SSE2_PAIRS_2(32)
        GAUSSBLUR_SSE2_ROWS_2(3328, 5632)
        GAUSSBLUR_SSE2_PAIRS_3(48)
        GAUSSBLUR_SSE2_ROWS_3(3072, 5888)
        GAUSSBLUR_SSE2_PAIRS_0(64)
        GAUSSBLUR_SSE2_ROWS_0(2816, 6144)
        GAUSSBLUR_SSE2_PAIRS_1(80)
        GAUSSBLUR_SSE2_ROWS_1(2560, 6400)
        GAUSSBLUR_SSE2_PAIRS_2(96)
        GAUSSBLUR_SSE2_ROWS_2(2304, 6656)
        GAUSSBLUR_SSE2_PAIRS_3(112)
        GAUSSBLUR_SSE2_ROWS_3(2048, 6912)
        GAUSSBLUR_SSE2_PAIRS_0(128)
        GAUSSBLUR_SSE2_ROWS_0(1792, 7168)
        GAUSSBLUR_SSE2_PAIRS_1(144)
        GAUSSBLUR_SSE2_ROWS_1(1536, 7424)
        GAUSSBLUR_SSE2_PAIRS_2(160)
        GAUSSBLUR_SSE2_ROWS_2(1280, 7680)
        GAUSSBLUR_SSE2_PAIRS_3(176)
        GAUSSBLUR_SSE2_ROWS_3(1024, 7936)
        GAUSSBLUR_SSE2_PAIRS_0(192)
        GAUSSBLUR_SSE2_ROWS_0(768, 8192)
        GAUSSBLUR_SSE2_PAIRS_1(208)
        GAUSSBLUR_SSE2_ROWS_1(512, 8448)
        GAUSSBLUR_SSE2_PAIRS_2(224)
        GAUSSBLUR_SSE2_ROWS_2(256, 8704)
        GAUSSBLUR_SSE2_PAIRS_3(240)
        GAUSSBLUR_SSE2_ROWS_3(0, 8960)
        GAUSSBLUR_SSE2_PAIRS_0(256)
        : [s0] "=&x"(s0), [s1] "=&x"(s1), [s2] "=&x"(s2), [s3] "=&x"(s3)
        : [at] "r"(at), [scaled] "r"(scaled),
          "m"(*reinterpret_cast<const float(*)[rows_read * schedule::chunk]>(at)),
          "m"(*reinterpret_cast<const float(*)[(KERNEL_RADIUS + 1) * lanes]>(scaled))
        : "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13");
    // clang-format on
    sum[0][0] = s0;
    sum[1][0] = s1;
    sum[2][0] = s2;
    sum[3][0] = s3;
}

#undef GAUSSBLUR_SSE2_PAIRS_0
#undef GAUSSBLUR_SSE2_PAIRS_1
#undef GAUSSBLUR_SSE2_PAIRS_2
#undef GAUSSBLUR_SSE2_PAIRS_3
#undef GAUSSBLUR_SSE2_ROWS_0
#undef GAUSSBLUR_SSE2_ROWS_1
#undef GAUSSBLUR_SSE2_ROWS_2
#undef GAUSSBLUR_SSE2_ROWS_3

} // namespace gaussblur::GAUSSBLUR_PATH
