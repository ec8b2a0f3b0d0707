#include "image_buffer.h"

#include <cstdlib>

namespace gaussblur {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

} // namespace

std::uint8_t* allocate_image_buffer(std::size_t size)
{
    // Small images gain nothing from a huge page and would waste most of one.
    if (size < huge_page / 2) {
        return static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
    }
    const std::size_t rounded = (size + huge_page - 1) / huge_page * huge_page;
    return static_cast<std::uint8_t*>(std::aligned_alloc(huge_page, rounded));
}

void free_image_buffer(std::uint8_t* buffer)
{
    std::free(buffer);
}

} // namespace gaussblur
