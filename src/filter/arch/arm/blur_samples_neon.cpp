// The blur of 16-bit and float samples with NEON, built with the flags of
// the byte blur's unit of the same path and chosen with it.
#define GAUSSBLUR_PATH neon_samples
#include "arch/arm/ops_neon.h"
#include "arch/arm/sample_ops_neon.h"
#include "samples/sample_vector_paths.h"
#include "vector/sample_body.h"
