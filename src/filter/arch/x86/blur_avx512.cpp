// The blur with AVX-512; the only unit built with -mavx512f, -mavx512bw and
// -mavx512vl, chosen at run time.
#define GAUSSBLUR_PATH avx512
#include "arch/x86/ops_avx512.h"
#include "vector/blur_body.h"
