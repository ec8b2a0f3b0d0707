// The blur with WebAssembly's SIMD128, which node and current browsers run.
#define GAUSSBLUR_PATH simd128
#include "arch/wasm/ops_simd128.h"
#include "vector/blur_body.h"
