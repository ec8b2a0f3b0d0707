#include "image_buffer.h"

#include <sys/mman.h>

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
    void* memory = std::aligned_alloc(huge_page, rounded);
    // Where transparent huge pages are only given on request, a buffer of
    // 4 KiB pages costs a page fault and a TLB miss every 4 KiB of every pass.
    // Refusal leaves ordinary pages, which work the same, only slower.
    if (memory != nullptr) {
        static_cast<void>(madvise(memory, rounded, MADV_HUGEPAGE));
    }
    return static_cast<std::uint8_t*>(memory);
}

void free_image_buffer(std::uint8_t* buffer)
{
    std::free(buffer);
}

} // namespace gaussblur
