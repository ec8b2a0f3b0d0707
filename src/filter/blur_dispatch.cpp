// Chooses the blur for this CPU once per process: the last entry of the
// table that the CPU supports, so the table lists slower paths first.
#include "blur_dispatch.h"

#include "blur_passes.h"
#include "blur_vector.h"

namespace {

bool always_supported()
{
    return true;
}

#if GAUSSBLUR_X86_PATHS
void blur_sse2(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
               const kernel& weights)
{
    blur_image_sse2(image, scratch, width, height, weights.data());
}

void blur_avx2(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
               const kernel& weights)
{
    blur_image_avx2(image, scratch, width, height, weights.data());
}
#endif

const blur_implementation implementations[] = {
    {"scalar", blur_image_scalar, always_supported},
#if GAUSSBLUR_X86_PATHS
    {"sse2", blur_sse2, cpu_has_sse2},
    {"avx2", blur_avx2, cpu_has_avx2},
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
