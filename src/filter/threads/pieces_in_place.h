// The pieces of a threaded blur whose destination is its source: each
// piece reads the image itself and leaves its band's output aside, and a
// band's output goes into the image once no piece will read its rows again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blur_dispatch.h"
#include "gaussblur/filter.h"
#include "interleaved_image.h"
#include "threads/piece_schedule.h"

namespace gaussblur {

// The bytes that blur_pieces_in_place needs beside the pieces' workspaces:
// for fewer output slots where those for more do not fit in room.
std::size_t in_place_bytes(const interleaved_image& image, const piece_plan& plan,
                           std::size_t sample_bytes, std::size_t room);

// Blurs image (its source its destination, samples of sample_bytes bytes)
// in the pieces of plan, a piece workspace of workspace_bytes per thread
// from workspaces; memory holds memory_bytes, at least in_place_bytes of
// any room, aligned for any vector, and the call keeps as many output
// slots as fit in it.
void blur_pieces_in_place(const blur_implementation& path, const interleaved_image& image,
                          const kernel& weights, const piece_plan& plan, std::size_t sample_bytes,
                          std::uint8_t* workspaces, std::size_t workspace_bytes,
                          std::uint8_t* memory, std::size_t memory_bytes);

} // namespace gaussblur
