// A few buffers wait in slots that callers empty and fill with one atomic
// exchange each: no lock, no per-thread state that would outlive an
// unloaded library, and concurrent callers each get one of their own. Each
// buffer carries its size in a header before the bytes handed out.
#include "working_memory.h"

#include <atomic>
#include <cstdlib>

namespace gaussblur {

namespace {

// As many buffers as callers commonly overlap; one beyond them is freed.
constexpr int slot_count = 8;
#ifdef __EMSCRIPTEN__
// The JavaScript module hands every call's pixels over in one block at the
// heap's break and lowers the break again after the call, which memory
// kept above the block would stop; freed, the memory waits in malloc's pool
// below the block for the next call, with no page faults to save.
constexpr std::size_t kept_bytes = 0;
#else
// 64 MiB holds the buffers of an 8000 x 8000 plane; larger ones are rare
// enough to be allocated per call.
constexpr std::size_t kept_bytes = std::size_t{64} << 20;
#endif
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

} // namespace gaussblur
