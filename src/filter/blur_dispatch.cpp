// Chooses the blur for this CPU once per process: the last entry of the
// table that the CPU supports, so the table lists slower paths first.
#include "blur_dispatch.h"

#include "blur_passes.h"

namespace {

bool always_supported()
{
    return true;
}

const blur_implementation implementations[] = {
    {"scalar", blur_image_scalar, always_supported},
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
