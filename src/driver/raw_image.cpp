#include "raw_image.h"

#include <cstdio>
#include <cstring>

#include "driver.h"

namespace gaussblur {

void read_raw_image(const char* name, std::uint8_t* pixels, std::size_t size)
{
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        error(name);
    }
    if (std::fread(pixels, size, 1, file) != 1) {
        error(name);
    }
    // Nothing was written through an input, so closing it cannot lose data.
    (void)std::fclose(file);
}

void write_raw_image(const char* name, const std::uint8_t* pixels, std::size_t size)
{
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) {
        error(name);
    }
    if (std::fwrite(pixels, size, 1, file) != 1) {
        error(name);
    }
    // A small image may still sit in the stream's buffer: a full disk only
    // shows when it is flushed here.
    if (std::fclose(file) != 0) {
        error(name);
    }
}

void form_output_name(const char* name, char* output_name)
{
    const std::size_t length = std::strlen(name);
    std::memcpy(output_name, name, length + 1);
    std::memcpy(output_name + length, output_suffix, sizeof output_suffix);
}

} // namespace gaussblur
