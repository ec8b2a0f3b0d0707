// The blur of 16-bit and float samples with SIMD128, built with the flags of
// the byte blur's unit of the same path and chosen with it.
#define GAUSSBLUR_PATH simd128_samples
#include "arch/wasm/ops_simd128.h"
#include "arch/wasm/sample_ops_simd128.h"
#include "samples/sample_vector_paths.h"
#include "vector/sample_body.h"
