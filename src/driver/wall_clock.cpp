#include "wall_clock.h"

#include <sys/time.h>

#include <cstdio>
#include <limits>

#include "fixed_format.h"

namespace gaussblur {

double wall_clock_ms()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_usec) * 0.001;
}

void print_timing(double elapsed_ms, int image_count)
{
    double per_image = elapsed_ms / static_cast<double>(image_count);
    // With no images and no time elapsed this is 0 / 0, printed with x86's
    // sign on every machine (see build_kernel).
    if (image_count == 0 && elapsed_ms == 0.0) {
        per_image = -std::numeric_limits<double>::quiet_NaN();
    }
    char elapsed_text[fixed_text_size];
    char per_image_text[fixed_text_size];
    format_fixed(elapsed_text, elapsed_ms);
    format_fixed(per_image_text, per_image);
    std::printf("time: %s ms, %d images => %s ms/image\n", elapsed_text, image_count,
                per_image_text);
}

} // namespace gaussblur
