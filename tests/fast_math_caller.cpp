// Blurs one raw image through the library from a program built with
// -ffast-math, whose start-up code flushes subnormals (and on x86 reads
// them as zero) for the whole process:
//   fast_math_caller WIDTH HEIGHT SIGMA INPUT OUTPUT
// Sigma is read by strtof: rounding a double to a subnormal float here would
// itself be flushed, before the library is ever called.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gaussblur/filter.h"

int main(int argc, char** argv)
{
    using namespace gaussblur;
    if (argc != 6) {
        (void)std::fprintf(stderr, "usage: fast_math_caller width height sigma input output\n");
        return 2;
    }
    const auto width = static_cast<int>(std::strtol(argv[1], nullptr, 10));
    const auto height = static_cast<int>(std::strtol(argv[2], nullptr, 10));
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> image(size);
    std::vector<std::uint8_t> scratch(size);
    std::FILE* in = std::fopen(argv[4], "rb");
    if (in == nullptr || std::fread(image.data(), size, 1, in) != 1) {
        return 1;
    }
    (void)std::fclose(in);
    blur_image(image.data(), scratch.data(), width, height,
               build_kernel(std::strtof(argv[3], nullptr)));
    std::FILE* out = std::fopen(argv[5], "wb");
    if (out == nullptr || std::fwrite(image.data(), size, 1, out) != 1 || std::fclose(out) != 0) {
        return 1;
    }
    return 0;
}
