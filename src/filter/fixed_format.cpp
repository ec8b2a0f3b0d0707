#include "fixed_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace gaussblur {

void format_fixed(char* text, double value)
{
    // C leaves the spelling of a NaN, and whether its sign shows, to the
    // library. The bits are read directly so that the installed archive
    // defines no inline function of the standard library's.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint64_t magnitude = bits & ~(std::uint64_t{1} << 63);
    if (magnitude > 0x7ff0000000000000) {
        (void)std::snprintf(text, fixed_text_size, "%s", (bits >> 63) != 0 ? "-nan" : "nan");
        return;
    }
    (void)std::snprintf(text, fixed_text_size, "%f", value);
}

} // namespace gaussblur
