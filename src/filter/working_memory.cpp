// A few buffers wait in slots that callers empty and fill with one atomic
// exchange each: no lock, no per-thread state that would outlive an
// unloaded library, and concurrent callers each get one of their own. Each
// buffer carries its size in a header before the bytes handed out.
#include "working_memory.h"

#include <atomic>
#include <cstdlib>

#ifdef __EMSCRIPTEN__
#include <emscripten/heap.h>
#include <unistd.h>
#endif

namespace gaussblur {

#ifdef __EMSCRIPTEN__

// The JavaScript module hands each call's pixels over in one block at the
// heap's break and lowers the break again after the call; malloc never
// lowers it (it cannot trim), so memory it took during the call would stay
// above the block, which could then never be given back. The working memory
// is therefore taken the same way, at the break above the block, and given
// back before it. The module is single-threaded and nothing else allocates
// during a blur, so the break is where the memory ends when it comes back.
namespace {

// Before the bytes handed out: where the break was, and where the memory
// ends.
struct claim_header {
    std::uintptr_t break_before;
    std::uintptr_t end;
};
constexpr std::uintptr_t alignment = 64;

} // namespace

std::uint8_t* take_working_memory(std::size_t bytes)
{
    const std::uintptr_t start = *emscripten_get_sbrk_ptr();
    const std::uintptr_t memory = (start + sizeof(claim_header) + alignment - 1) & ~(alignment - 1);
    std::uintptr_t end = 0;
    if (__builtin_add_overflow(memory, bytes, &end)) {
        return nullptr;
    }
    if (sbrk(static_cast<std::intptr_t>(end - start)) == reinterpret_cast<void*>(-1)) {
        return nullptr;
    }
    const claim_header header{start, end};
    __builtin_memcpy(reinterpret_cast<void*>(memory - sizeof header), &header, sizeof header);
    return reinterpret_cast<std::uint8_t*>(memory);
}

void give_back_working_memory(std::uint8_t* memory)
{
    if (memory == nullptr) {
        return;
    }
    claim_header header{};
    __builtin_memcpy(&header, memory - sizeof header, sizeof header);
    std::uintptr_t* const brk = emscripten_get_sbrk_ptr();
    // sbrk keeps the break a multiple of 4.
    if (*brk == ((header.end + 3) & ~std::uintptr_t{3})) {
        *brk = header.break_before;
    }
}

// Nothing is kept between calls here; calls that can stay within the
// bound of other systems do, so that they grow the heap no more.
std::size_t kept_working_memory_bytes()
{
    return std::size_t{64} << 20;
}
#else

namespace {

// As many buffers as callers commonly overlap; one beyond them is freed.
constexpr int slot_count = 8;
// 64 MiB holds the buffers of an 8000 x 8000 plane; larger ones are rare
// enough to be allocated per call.
constexpr std::size_t kept_bytes = std::size_t{64} << 20;
// The header, a whole cache line so that the bytes keep its alignment.
constexpr std::size_t header_bytes = 64;

std::atomic<std::uint8_t*> slots[slot_count];

std::size_t size_of(const std::uint8_t* memory)
{
    std::size_t bytes = 0;
    __builtin_memcpy(&bytes, memory - header_bytes, sizeof bytes);
    return bytes;
}

void release(std::uint8_t* memory)
{
    if (memory != nullptr) {
        std::free(memory - header_bytes);
    }
}

// When the library is unloaded, or the program ends, the kept buffers go.
__attribute__((destructor)) void release_kept_buffers()
{
    for (std::atomic<std::uint8_t*>& slot : slots) {
        release(slot.exchange(nullptr));
    }
}

} // namespace

std::uint8_t* take_working_memory(std::size_t bytes)
{
    for (std::atomic<std::uint8_t*>& slot : slots) {
        std::uint8_t* kept = slot.exchange(nullptr, std::memory_order_acquire);
        if (kept == nullptr) {
            continue;
        }
        if (size_of(kept) >= bytes) {
            return kept;
        }
        release(kept); // too small for this call: a larger one takes its place
    }
    if (bytes > SIZE_MAX - header_bytes) {
        return nullptr;
    }
    void* block = nullptr;
    if (posix_memalign(&block, header_bytes, header_bytes + bytes) != 0) {
        return nullptr;
    }
    auto* memory = static_cast<std::uint8_t*>(block) + header_bytes;
    __builtin_memcpy(memory - header_bytes, &bytes, sizeof bytes);
    return memory;
}

std::size_t kept_working_memory_bytes()
{
    return kept_bytes;
}

void give_back_working_memory(std::uint8_t* memory)
{
    if (memory == nullptr || size_of(memory) > kept_bytes) {
        release(memory);
        return;
    }
    for (std::atomic<std::uint8_t*>& slot : slots) {
        std::uint8_t* empty = nullptr;
        if (slot.compare_exchange_strong(empty, memory, std::memory_order_release)) {
            return;
        }
    }
    release(memory);
}

#endif

} // namespace gaussblur
