// What this x86 CPU can run, asked once when the blur is chosen.
#include "blur_vector.h"

namespace gaussblur {

bool cpu_has_sse2()
{
    return __builtin_cpu_supports("sse2");
}

bool cpu_has_avx2()
{
    // The compiler's check covers the operating system's saving of the
    // 256-bit registers as well as the instruction set.
    return __builtin_cpu_supports("avx2");
}

} // namespace gaussblur
