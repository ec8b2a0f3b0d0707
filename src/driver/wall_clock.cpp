#include "wall_clock.h"

#include <sys/time.h>

#include <cstdio>

namespace gaussblur {

double wall_clock_ms()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_usec) * 0.001;
}

void print_timing(double elapsed_ms, int image_count)
{
    std::printf("time: %f ms, %d images => %f ms/image\n", elapsed_ms, image_count,
                elapsed_ms / static_cast<double>(image_count));
}

} // namespace gaussblur
