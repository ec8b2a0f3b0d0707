// One number of the tool's standard output, as "%f" writes it on x86-64
// with glibc, whatever this machine's C library does with a NaN.
#pragma once

#include <cstddef>

namespace gaussblur {

// Room for any double in "%f": 309 integer digits, the point, six decimals,
// a sign and the terminator.
inline constexpr std::size_t fixed_text_size = 320;

// Writes value with six digits after the point into text (fixed_text_size
// bytes). A NaN is "-nan" when its sign bit is set and "nan" otherwise.
void format_fixed(char* text, double value);

} // namespace gaussblur
