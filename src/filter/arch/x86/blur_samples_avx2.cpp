// The blur of 16-bit and float samples with AVX2, built with the flags of
// the byte blur's unit of the same path and chosen with it.
#define GAUSSBLUR_PATH avx2_samples
#include "arch/x86/ops_avx2.h"
#include "arch/x86/sample_ops_avx2.h"
#include "samples/sample_vector_paths.h"
#include "vector/sample_body.h"
