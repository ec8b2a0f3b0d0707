// The blur with NEON, which every AArch64 CPU has.
#define GAUSSBLUR_PATH neon
#include "arch/arm/ops_neon.h"
#include "vector/blur_body.h"
