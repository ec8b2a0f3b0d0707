// The working memory of a blur call, kept per thread between calls: a fresh
// buffer of the plane's size costs a page fault every page, more than the
// copy into out, while calls on frames of one size come one after another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gaussblur {

// At least bytes for the calling thread, valid until its next call here;
// throws std::bad_alloc (before anything is written) when there is none.
std::uint8_t* thread_workspace(std::size_t bytes);

// Lets go of the calling thread's buffer if it is larger than is worth
// keeping between calls.
void trim_thread_workspace();

} // namespace gaussblur
