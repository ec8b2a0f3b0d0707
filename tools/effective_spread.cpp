// Prints the README's table of how wide the 33-tap kernel really is: the
// standard deviation of its normalised weights against the sigma asked for.
// Past a few pixels the taps at radius 16 cut the Gaussian's tails off, so
// the spread falls behind sigma and levels off at the box's 9.52.
#include <cmath>
#include <cstdio>
#include <limits>

#include "gaussblur/filter.h"

int main()
{
    using namespace gaussblur;
    const float sigmas[] = {0.25f, 0.5f,  1.0f,  2.0f,  3.0f,
                            4.0f,  5.0f,  6.0f,  8.0f,  10.0f,
                            12.0f, 16.0f, 20.0f, 50.0f, std::numeric_limits<float>::infinity()};
    (void)std::puts("| sigma | effective spread | spread / sigma |");
    (void)std::puts("|---|---|---|");
    for (const float sigma : sigmas) {
        const kernel weights = build_kernel(sigma);
        // Both halves, in double: the table describes the weights, it does
        // not redo the filter's single-precision arithmetic.
        double total = weights.weight[0];
        double moment = 0.0;
        for (int d = 1; d <= KERNEL_RADIUS; ++d) {
            total += 2.0 * weights.weight[d];
            moment += 2.0 * weights.weight[d] * d * d;
        }
        const double spread = std::sqrt(moment / total);
        if (std::isinf(sigma)) {
            (void)std::printf("| infinite (a box) | %.2f | 0 |\n", spread);
        } else {
            (void)std::printf("| %g | %.2f | %.2f |\n", static_cast<double>(sigma), spread,
                              spread / sigma);
        }
    }
    return 0;
}
