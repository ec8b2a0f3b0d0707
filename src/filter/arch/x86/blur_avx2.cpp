// The blur with AVX2; the only unit built with -mavx2, chosen at run time.
#define GAUSSBLUR_PATH avx2
#include "arch/x86/ops_avx2.h"
#include "vector/blur_body.h"
