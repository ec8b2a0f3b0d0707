// Chooses the blur for this CPU once per process: the last entry of the
// table that the CPU supports, so the table lists slower paths first.
#include "blur_dispatch.h"

#include "blur_passes.h"
#include "blur_vector.h"

namespace gaussblur {

namespace {

bool always_supported()
{
    return true;
}

// The vector paths take the weights as a plain array (see blur_vector.h).
template <void (*path)(std::uint8_t*, std::uint8_t*, int, int, const float*)>
void with_plain_weights(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                        const kernel& weights)
{
    path(image, scratch, width, height, weights.data());
}

const blur_implementation implementations[] = {
    {"scalar", blur_image_scalar, always_supported},
#if GAUSSBLUR_X86_PATHS
    {"sse2", with_plain_weights<blur_image_sse2>, cpu_has_sse2},
    {"avx2", with_plain_weights<blur_image_avx2>, cpu_has_avx2},
#endif
};

const blur_implementation& choose_blur()
{
    const blur_implementation* chosen = &implementations[0];
    for (const blur_implementation& candidate : implementations) {
        if (candidate.cpu_supports()) {
            chosen = &candidate;
        }
    }
    return *chosen;
}

} // namespace

const blur_implementation* blur_implementations(std::size_t* count)
{
    *count = sizeof implementations / sizeof implementations[0];
    return implementations;
}

const blur_implementation& active_blur()
{
    static const blur_implementation& chosen = choose_blur();
    return chosen;
}

void init_blur()
{
    (void)active_blur();
}

void blur_image(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                const kernel& weights)
{
    active_blur().blur(image, scratch, width, height, weights);
}

} // namespace gaussblur
