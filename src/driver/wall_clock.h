#pragma once

namespace gaussblur {

// Wall-clock milliseconds since the epoch, at microsecond resolution.
double wall_clock_ms();

// "time: ... ms, N images => ... ms/image"; zero images prints the
// division by zero as the C library renders it.
void print_timing(double elapsed_ms, int image_count);

} // namespace gaussblur
