// The working memory of the view entry, kept between calls: a fresh buffer
// of a frame's size costs a page fault every page, while calls on frames of
// one size come one after another, from one thread or from several.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gaussblur {

// At least bytes of memory for the caller alone until it gives them back,
// aligned for any vector; null when there is none.
std::uint8_t* take_working_memory(std::size_t bytes);

// The most bytes a buffer may have and still be kept between calls: a call
// whose memory can be made smaller at some cost of speed stays within it.
std::size_t kept_working_memory_bytes();

// Hands memory from take_working_memory back for a later call, or frees it
// if it is larger than is worth keeping.
void give_back_working_memory(std::uint8_t* memory);

} // namespace gaussblur
