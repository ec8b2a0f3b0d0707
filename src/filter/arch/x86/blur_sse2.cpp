// The blur with SSE2, the baseline of every x86-64 CPU.
#define GAUSSBLUR_PATH sse2
#include "arch/x86/ops_sse2.h"
#include "vector/blur_body.h"
