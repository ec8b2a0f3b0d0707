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

// Where there are fewer bands than threads, a piece is at least this many
// chunks wide: its pass down the columns also covers the KERNEL_RADIUS
// columns on each side that its pass along the rows reads, an eighth more
// here.
constexpr std::ptrdiff_t narrowest_piece = 4;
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
    const piece_plan* plan;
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
    const piece p = piece_of(*job.plan, job.image->width, unit);
    if (p.x_begin == p.x_end) {
        return;
    }
    const std::ptrdiff_t band = p.y0 / schedule::chunk;
    if (job.copy != nullptr) {
        // What the piece reads, its band and the rows beside it; and its
        // band before its own output overwrites it.
        for (std::ptrdiff_t b = band - 1; b <= band + 1; ++b) {
            if (b >= 0 && b < job.plan->bands) {
                copy_band(*job.copy, b);
            }
        }
    }
    job.path->interleaved_piece(*job.image, *job.weights,
                                job.workspaces +
                                    static_cast<std::size_t>(self) * job.workspace_bytes,
                                p.y0, p.x_begin, p.x_end);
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
        const interleaved_job job{&path, &from, &weights, memory, each, &plan, copy};
        run_units(plan.units, plan.threads, blur_interleaved_unit, &job);
        give_back_working_memory(memory);
        return true;
    }
    return false;
}

} // namespace

piece_plan plan_pieces(const interleaved_image& image, int threads)
{
    const std::ptrdiff_t bands = (image.height - 1) / schedule::chunk + 1;
    const std::ptrdiff_t chunks_across = (image.width - 1) / schedule::chunk + 1;
    // Fewer bands than threads: no more threads than there are pieces of
    // the narrowest width, or of the whole width in a narrower image.
    std::ptrdiff_t used = threads < most_threads ? threads : most_threads;
    if (bands < used) {
        const std::ptrdiff_t least =
            chunks_across < narrowest_piece ? chunks_across : narrowest_piece;
        const std::ptrdiff_t pieces = bands * chunks_across / least;
        used = pieces < used ? pieces : used;
        used = used < 1 ? 1 : used;
    }
    const std::ptrdiff_t whole = bands / used;
    // The view entry's tiles keep a plane below 2^31 pixels, so below 2^21
    // bands, and every count here fits an int.
    const std::ptrdiff_t per_thread = whole + (bands % used != 0 ? 2 : 0);
    return {bands,
            whole,
            chunks_across,
            static_cast<int>(per_thread),
            static_cast<int>(used),
            static_cast<int>(per_thread * used)};
}

piece piece_of(const piece_plan& plan, std::ptrdiff_t width, int unit)
{
    const std::ptrdiff_t thread = unit / plan.per_thread;
    const std::ptrdiff_t place = unit % plan.per_thread;
    if (place < plan.whole) {
        return {(thread * plan.whole + place) * schedule::chunk, 0, width};
    }
    // The bands left over, taken as one row of chunks after another, in
    // one equal run of chunks per thread.
    const std::ptrdiff_t first_left = plan.whole * plan.threads;
    const std::ptrdiff_t left = (plan.bands - first_left) * plan.chunks_across;
    const std::ptrdiff_t begin = thread * left / plan.threads;
    const std::ptrdiff_t end = (thread + 1) * left / plan.threads;
    // The first piece ends where the share does or where its band does.
    const std::ptrdiff_t band_end = (begin / plan.chunks_across + 1) * plan.chunks_across;
    const std::ptrdiff_t from = place == plan.whole ? begin : band_end;
    const std::ptrdiff_t to = place == plan.whole ? (end < band_end ? end : band_end) : end;
    if (from >= to) {
        return {0, 0, 0};
    }
    const std::ptrdiff_t band = first_left + from / plan.chunks_across;
    const std::ptrdiff_t x_begin = from % plan.chunks_across * schedule::chunk;
    const std::ptrdiff_t x_end = (to - 1) % plan.chunks_across * schedule::chunk + schedule::chunk;
    return {band * schedule::chunk, x_begin, x_end < width ? x_end : width};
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
