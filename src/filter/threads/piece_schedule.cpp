// The cut of an interleaved image into the pieces of a threaded blur, and
// the pool's job that blurs them: no piece waits for another, since each
// reads only a source that nothing writes and writes only its own
// rectangle of the destination. In place, the pieces read a copy of the
// image that they make a band at a time as they first need it.
#include "threads/piece_schedule.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include <sched.h>

#include "fp_environment.h"
#include "threads/thread_pool.h"
#include "vector/schedule_constants.h"
#include "working_memory.h"

namespace gaussblur {

namespace {

// A piece is at least this many pixels wide: its pass down the columns
// also covers the KERNEL_RADIUS columns on each side that its pass along
// the rows reads, an eighth more here.
constexpr std::ptrdiff_t narrowest_piece = 4 * schedule::chunk;
// Enough pieces for the threads that finish early to even out those that
// start late or run slowly.
constexpr std::ptrdiff_t pieces_per_thread = 8;
// As many as the pool has threads.
constexpr int most_threads = 1024;

// Where the copy of a band of a plane blurred in place stands: a word, as
// RISC-V has no byte-wide compare-and-swap.
enum : std::uint32_t { not_copied, copying, copied };
using band_copy = std::atomic<std::uint32_t>;

// An image blurred in place is first copied, a band of rows at a time, from
// the image (from, rows from_stride apart) into the pieces' source (to,
// packed rows of row_bytes).
struct rows_copy {
    const std::uint8_t* from;
    std::ptrdiff_t from_stride;
    std::uint8_t* to;
    std::size_t row_bytes;
    std::ptrdiff_t height;
    band_copy* bands; // a state per band
};

struct interleaved_job {
    const blur_implementation* path;
    const interleaved_image* image;
    const kernel* weights;
    std::uint8_t* workspaces;
    std::size_t workspace_bytes; // each thread's
    std::ptrdiff_t strips;
    std::ptrdiff_t bands;
    const rows_copy* copy; // null when the source is not the destination
};

// Copies a band unless another thread has, or waits while another does: a
// band takes microseconds.
void copy_band(const rows_copy& copy, std::ptrdiff_t band)
{
    band_copy& state = copy.bands[band];
    std::uint32_t seen = state.load(std::memory_order_acquire);
    if (seen == not_copied &&
        state.compare_exchange_strong(seen, copying, std::memory_order_acquire)) {
        const std::ptrdiff_t y0 = band * schedule::chunk;
        const std::ptrdiff_t y1 =
            y0 + schedule::chunk < copy.height ? y0 + schedule::chunk : copy.height;
        std::uint8_t* to = copy.to + static_cast<std::size_t>(y0) * copy.row_bytes;
        const std::uint8_t* from = copy.from + y0 * copy.from_stride;
        if (copy.from_stride == static_cast<std::ptrdiff_t>(copy.row_bytes)) {
            std::memcpy(to, from, static_cast<std::size_t>(y1 - y0) * copy.row_bytes);
        } else {
            for (std::ptrdiff_t y = y0; y < y1; ++y) {
                std::memcpy(to, from, copy.row_bytes);
                to += copy.row_bytes;
                from += copy.from_stride;
            }
        }
        state.store(copied, std::memory_order_release);
        return;
    }
    while (state.load(std::memory_order_acquire) != copied) {
        sched_yield();
    }
}

void blur_interleaved_unit(const void* context, int unit, int self)
{
    const auto& job = *static_cast<const interleaved_job*>(context);
    const std::ptrdiff_t band = unit / job.strips;
    const std::ptrdiff_t strip = unit % job.strips;
    if (job.copy != nullptr) {
        // What the piece reads, its band and the rows beside it; and its
        // band before its own output overwrites it.
        for (std::ptrdiff_t b = band - 1; b <= band + 1; ++b) {
            if (b >= 0 && b < job.bands) {
                copy_band(*job.copy, b);
            }
        }
    }
    job.path->interleaved_piece(
        *job.image, *job.weights,
        job.workspaces + static_cast<std::size_t>(self) * job.workspace_bytes,
        band * schedule::chunk, strip_start(job.image->width, job.strips, strip),
        strip_start(job.image->width, job.strips, strip + 1));
}

// Blurs the pieces of image on working memory of its own: a band
// workspace per thread and, given an image to copy first, its bands'
// states; the pieces then read the copy. Refused that memory, on half the
// threads, down to two; false, with nothing written, when even that is
// refused.
bool blur_pieces(const blur_implementation& path, interleaved_image image, const kernel& weights,
                 int threads, rows_copy* copy)
{
    // A piece needs the workspace of a band, the whole blur's on an image
    // of the band's height.
    const std::ptrdiff_t band_rows =
        image.height < schedule::chunk ? image.height : std::ptrdiff_t{schedule::chunk};
    const std::size_t each =
        (path.interleaved_workspace(image.width, band_rows, image.channels) + 63) / 64 * 64;
    for (; threads >= 2; threads /= 2) {
        const piece_plan plan = plan_pieces(image, threads);
        const std::size_t workspaces_bytes = each * static_cast<std::size_t>(plan.threads);
        const std::size_t states_bytes =
            copy != nullptr ? sizeof(band_copy) * static_cast<std::size_t>(plan.bands) : 0;
        std::uint8_t* memory = take_working_memory(workspaces_bytes + states_bytes);
        if (memory == nullptr) {
            continue;
        }
        interleaved_image from = image;
        if (copy != nullptr) {
            copy->bands = reinterpret_cast<band_copy*>(memory + workspaces_bytes);
            for (std::ptrdiff_t b = 0; b < plan.bands; ++b) {
                new (copy->bands + b) band_copy(not_copied);
            }
            from.source = copy->to;
            from.source_stride = static_cast<std::ptrdiff_t>(copy->row_bytes);
        }
        const interleaved_job job{&path, &from,       &weights,   memory,
                                  each,  plan.strips, plan.bands, copy};
        run_units(static_cast<int>(plan.bands * plan.strips), plan.threads, blur_interleaved_unit,
                  &job);
        give_back_working_memory(memory);
        return true;
    }
    return false;
}

} // namespace

piece_plan plan_pieces(const interleaved_image& image, int threads)
{
    const std::ptrdiff_t bands = (image.height - 1) / schedule::chunk + 1;
    const std::ptrdiff_t wanted = (pieces_per_thread * threads + bands - 1) / bands;
    const std::ptrdiff_t most = image.width / narrowest_piece;
    std::ptrdiff_t strips = wanted < most ? wanted : most;
    strips = strips < 1 ? 1 : strips;
    // A count of pieces the pool takes.
    if (bands * strips > std::ptrdiff_t{1} << 30) {
        strips = 1;
    }
    const std::ptrdiff_t pieces = bands * strips;
    int used = pieces < threads ? static_cast<int>(pieces) : threads;
    used = used < most_threads ? used : most_threads;
    return {bands, strips, used};
}

std::ptrdiff_t strip_start(std::ptrdiff_t width, std::ptrdiff_t strips, std::ptrdiff_t strip)
{
    const std::ptrdiff_t chunks_across = (width - 1) / schedule::chunk + 1;
    // In 64 bits: on 32-bit targets the product may not fit.
    const std::int64_t x = std::int64_t{strip} * chunks_across / strips * schedule::chunk;
    return x < width ? static_cast<std::ptrdiff_t>(x) : width;
}

// clang-tidy does not see the writes through the views made of image and
// scratch.
// NOLINTBEGIN(readability-non-const-parameter)
bool blur_plane_on_threads(const blur_implementation& path, std::uint8_t* image,
                           std::uint8_t* scratch, int width, int height, const kernel& weights,
                           int threads)
{
    const interleaved_image plane{image, width, image, width, width, height, 1};
    rows_copy copy{image, width, scratch, static_cast<std::size_t>(width), height, nullptr};
    return blur_pieces(path, plane, weights, threads, &copy);
}
// NOLINTEND(readability-non-const-parameter)

bool blur_interleaved_alone(const blur_implementation& path, const interleaved_image& image,
                            const kernel& weights)
{
    std::uint8_t* workspace =
        take_working_memory(path.interleaved_workspace(image.width, image.height, image.channels));
    if (workspace == nullptr) {
        return false;
    }
    const fp_environment caller = enter_default_fp_environment();
    path.interleaved(image, weights, workspace);
    restore_fp_environment(caller);
    give_back_working_memory(workspace);
    return true;
}

bool blur_interleaved_on_threads(const blur_implementation& path, const interleaved_image& image,
                                 const kernel& weights, int threads)
{
    return blur_interleaved_on_threads(path, image, weights, threads, 1);
}

bool blur_interleaved_on_threads(const blur_implementation& path, const interleaved_image& image,
                                 const kernel& weights, int threads, std::size_t sample_bytes)
{
    if (image.source != image.destination) {
        return blur_pieces(path, image, weights, threads, nullptr);
    }
    // A buffer of its own, apart from the pieces' workspaces: reused from
    // call to call as long as the image fits the buffers kept. The image
    // is in memory, so the size of its packed copy fits a size_t.
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) *
                                  static_cast<std::size_t>(image.channels) * sample_bytes;
    std::uint8_t* packed = take_working_memory(row_bytes * static_cast<std::size_t>(image.height));
    if (packed == nullptr) {
        return false;
    }
    rows_copy copy{image.source, image.source_stride, packed, row_bytes, image.height, nullptr};
    const bool blurred = blur_pieces(path, image, weights, threads, &copy);
    give_back_working_memory(packed);
    return blurred;
}

} // namespace gaussblur
