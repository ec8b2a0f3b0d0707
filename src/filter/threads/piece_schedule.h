// The one schedule of every threaded blur: an image of 1 to 4 interleaved
// channels (a packed plane is one of 1) blurred on several threads in
// pieces of a band, whole or a run of its columns, each on its own through the
// path's interleaved_piece entry, which reads a source that no piece
// writes: in place, the image's rows before any output reaches them
// (threads/pieces_in_place.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "blur_dispatch.h"
#include "gaussblur/filter.h"
#include "interleaved_image.h"

namespace gaussblur {

// How an image is cut into pieces for threads threads: each thread's run of
// units holds the same number of whole bands of schedule::chunk rows, in
// order down the image, and before them its equal share of the bands left
// over, cut across their columns in whole chunks (at most two pieces, a
// unit each, one of them empty where the share lies in one band). Whole
// bands read no column twice; only the few bands left over pay for the
// columns on each side that a cut piece's first pass also covers.
struct piece_plan {
    std::ptrdiff_t bands;
    std::ptrdiff_t whole;         // whole bands per thread
    std::ptrdiff_t chunks_across; // chunks in a row
    int per_thread;               // units in each thread's run
    int threads;
    int units;
};

piece_plan plan_pieces(const interleaved_image& image, int threads);

// A piece: the outputs x_begin .. x_end - 1 of the band from y0; none when
// x_begin == x_end.
struct piece {
    std::ptrdiff_t y0;
    std::ptrdiff_t x_begin;
    std::ptrdiff_t x_end;
};

piece piece_of(const piece_plan& plan, std::ptrdiff_t width, int unit);

// Blurs image on up to threads threads (at least 2) with path, the image
// at least schedule::narrow pixels each way, its destination the source
// itself or apart from it. Where the working memory for every thread's band
// is refused, on fewer threads; false, with nothing written, when there is
// none for two threads' bands or, in place, for a copy of the image.
bool blur_interleaved_on_threads(const blur_implementation& path, const interleaved_image& image,
                                 const kernel& weights, int threads);
// The same for samples of sample_bytes bytes each (2 or 4: 16-bit and
// float samples), through path's entries for them: the image's pointers
// and strides are then in bytes, its width in pixels.
bool blur_interleaved_on_threads(const blur_implementation& path, const interleaved_image& image,
                                 const kernel& weights, int threads, std::size_t sample_bytes);

// What a call takes where there are no threads to share it, or no memory
// for theirs: the whole image on the caller's thread with path, in the
// default floating-point modes. False, with nothing written, when even one
// thread's workspace is refused.
bool blur_interleaved_alone(const blur_implementation& path, const interleaved_image& image,
                            const kernel& weights);

// The same for a packed plane blurred in place, as blur_image_parallel
// blurs it: the threads first copy the image into scratch (width x height
// bytes), then blur the pieces from there back into the image.
bool blur_plane_on_threads(const blur_implementation& path, std::uint8_t* image,
                           std::uint8_t* scratch, int width, int height, const kernel& weights,
                           int threads);

} // namespace gaussblur
