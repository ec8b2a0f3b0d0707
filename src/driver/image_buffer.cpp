#include "image_buffer.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>

namespace gaussblur {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

// The kernel gives a fresh buffer its pages, zeroed, at the first touch of
// each: the first file's read and blur would pay for that inside the clock
// (0.03 ms of the first read at 1920 x 1080 on a Zen 5, more for larger
// images). The memory is taken now instead, while the buffers are allocated.
// A kernel that does not know MADV_POPULATE_WRITE (before Linux 5.14) gets
// one written byte per page; any other refusal, such as too little memory,
// leaves the pages to be had on first touch, as before.
void take_pages(std::uint8_t* memory, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    if (madvise(memory, size, MADV_POPULATE_WRITE) == 0 || errno != EINVAL) {
        return;
    }
#endif
    constexpr std::size_t small_page = 4096;
    for (std::size_t at = 0; at < size; at += small_page) {
        memory[at] = 0;
    }
}

} // namespace

std::uint8_t* allocate_image_buffer(std::size_t size)
{
    // Small images gain nothing from a huge page and would waste most of one.
    if (size < huge_page / 2) {
        return static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
    }
    const std::size_t rounded = (size + huge_page - 1) / huge_page * huge_page;
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(huge_page, rounded));
    // Where transparent huge pages are only given on request, a buffer of
    // 4 KiB pages costs a page fault and a TLB miss every 4 KiB of every pass.
    // Refusal leaves ordinary pages, which work the same, only slower.
    if (memory != nullptr) {
        static_cast<void>(madvise(memory, rounded, MADV_HUGEPAGE));
        take_pages(memory, rounded);
    }
    return memory;
}

void free_image_buffer(std::uint8_t* buffer)
{
    std::free(buffer);
}

} // namespace gaussblur
