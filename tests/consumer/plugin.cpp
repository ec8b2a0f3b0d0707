// A plugin of someone else's: a shared library with a C entry point that
// carries the installed filter inside it, as a Python extension or an image
// editor's plug-in would.
#include <cstdint>
#include <cstdio>
#include <vector>

#include <gaussblur/filter.h>

// Blurs the raw image in input into output; returns 0 on success.
extern "C" __attribute__((visibility("default"))) int
blur_raw_file(const char* input, const char* output, int width, int height, float sigma)
{
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> image(size);
    std::vector<std::uint8_t> scratch(size);
    std::FILE* in = std::fopen(input, "rb");
    if (in == nullptr) {
        return 1;
    }
    const bool complete = std::fread(image.data(), size, 1, in) == 1;
    (void)std::fclose(in);
    if (!complete) {
        return 1;
    }
    gaussblur::blur_image(image.data(), scratch.data(), width, height,
                          gaussblur::build_kernel(sigma));
    std::FILE* out = std::fopen(output, "wb");
    if (out == nullptr) {
        return 1;
    }
    const bool written = std::fwrite(image.data(), size, 1, out) == 1;
    return std::fclose(out) == 0 && written ? 0 : 1;
}
