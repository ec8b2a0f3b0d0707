// The cut of an interleaved image into the pieces of a threaded blur, and
// the pool's job that blurs them: no piece waits for another, since each
// reads only a source that nothing writes and writes only its own
// rectangle of the destination. In place, the pieces' outputs wait aside
// until no piece reads their rows (threads/pieces_in_place.h).
#include "threads/piece_schedule.h"

#include <cstddef>
#include <cstdint>

#include "fp_environment.h"
#include "threads/pieces_in_place.h"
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

struct interleaved_job {
    const blur_implementation* path;
    const interleaved_image* image;
    const kernel* weights;
    std::uint8_t* workspaces;
    std::size_t workspace_bytes; // each thread's
    const piece_plan* plan;
};

void blur_interleaved_unit(const void* context, int unit, int self)
{
    const auto& job = *static_cast<const interleaved_job*>(context);
    const piece p = piece_of(*job.plan, job.image->width, unit);
    if (p.x_begin == p.x_end) {
        return;
    }
    job.path->interleaved_piece(*job.image, *job.weights,
                                job.workspaces +
                                    static_cast<std::size_t>(self) * job.workspace_bytes,
                                p.y0, p.x_begin, p.x_end);
}

// The caller's scratch from its first whole line on: where, and how much.
struct scratch_lines {
    std::uint8_t* first;
    std::size_t bytes;
};

scratch_lines whole_lines_of(std::uint8_t* scratch, std::size_t scratch_bytes)
{
    if (scratch == nullptr) {
        return {nullptr, 0};
    }
    const std::size_t skip = (64 - reinterpret_cast<std::uintptr_t>(scratch) % 64) % 64;
    return {scratch + skip, scratch_bytes >= skip ? scratch_bytes - skip : 0};
}

// In place, the threads to blur image on: threads, or down to half of
// them the most whose working memory, with the fewest output slots, is
// no more than is kept between calls. Memory beyond that is taken afresh,
// and its pages touched, on every call: 15 threads on an 8000 x 8000
// float32 image in place (about 112 MB) took 22 ms on the EPYC of
// docs/speed.md, against 6 ms into a new buffer.
int threads_kept_in_place(const interleaved_image& image, int threads, std::size_t sample_bytes,
                          std::size_t each, std::uint8_t* scratch, std::size_t scratch_bytes)
{
    const std::size_t kept = kept_working_memory_bytes();
    const std::size_t room = whole_lines_of(scratch, scratch_bytes).bytes;
    for (int t = threads; t >= 2 && 2 * t >= threads; --t) {
        const piece_plan plan = plan_pieces(image, t);
        const std::size_t beside = in_place_bytes(image, plan, sample_bytes, 0);
        const std::size_t needed =
            each * static_cast<std::size_t>(plan.threads) + (beside <= room ? 0 : beside);
        if (needed <= kept) {
            return t;
        }
    }
    return threads;
}

// Blurs the pieces of image on working memory of its own: a band
// workspace per thread and, in place, what blur_pieces_in_place needs,
// from scratch (scratch_bytes of it) where that is large enough. Refused
// that memory, on half the threads, down to two; false, with nothing
// written, when even that is refused.
bool blur_pieces(const blur_implementation& path, const interleaved_image& image,
                 const kernel& weights, int threads, std::size_t sample_bytes,
                 std::uint8_t* scratch, std::size_t scratch_bytes)
{
    // A piece needs the workspace of a band, the whole blur's on an image
    // of the band's height.
    const std::ptrdiff_t band_rows =
        image.height < schedule::chunk ? image.height : std::ptrdiff_t{schedule::chunk};
    const std::size_t each =
        (path.interleaved_workspace(image.width, band_rows, image.channels) + 63) / 64 * 64;
    // Views that are not the same one share no byte.
    const bool in_place = image.source == image.destination;
    if (in_place) {
        threads = threads_kept_in_place(image, threads, sample_bytes, each, scratch, scratch_bytes);
    }
    for (; threads >= 2; threads /= 2) {
        const piece_plan plan = plan_pieces(image, threads);
        const std::size_t workspaces_bytes = each * static_cast<std::size_t>(plan.threads);
        const std::size_t kept = kept_working_memory_bytes();
        std::size_t beside =
            in_place ? in_place_bytes(image, plan, sample_bytes,
                                      kept > workspaces_bytes ? kept - workspaces_bytes : 0)
                     : 0;
        // The caller's scratch, from its first whole line on.
        std::uint8_t* aside = nullptr;
        if (in_place && scratch != nullptr) {
            const scratch_lines lines = whole_lines_of(scratch, scratch_bytes);
            if (in_place_bytes(image, plan, sample_bytes, lines.bytes) <= lines.bytes) {
                aside = lines.first;
                beside = lines.bytes;
            }
        }
        std::uint8_t* memory =
            take_working_memory(workspaces_bytes + (aside == nullptr ? beside : 0));
        if (memory == nullptr) {
            continue;
        }
        if (in_place) {
            blur_pieces_in_place(path, image, weights, plan, sample_bytes, memory, each,
                                 aside != nullptr ? aside : memory + workspaces_bytes, beside);
        } else {
            const interleaved_job job{&path, &image, &weights, memory, each, &plan};
            run_units(plan.units, plan.threads, blur_interleaved_unit, &job);
        }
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
    // The pieces of the bands left over come first: in place their
    // outputs wait for the pieces beside them, which are then done early.
    const std::ptrdiff_t cut = plan.per_thread - plan.whole;
    const std::ptrdiff_t at = unit % plan.per_thread;
    if (at >= cut) {
        return {(thread * plan.whole + at - cut) * schedule::chunk, 0, width};
    }
    // The bands left over, taken as one row of chunks after another, in
    // one equal run of chunks per thread.
    const std::ptrdiff_t first_left = plan.whole * plan.threads;
    const std::ptrdiff_t left = (plan.bands - first_left) * plan.chunks_across;
    const std::ptrdiff_t begin = thread * left / plan.threads;
    const std::ptrdiff_t end = (thread + 1) * left / plan.threads;
    // The first piece ends where the share does or where its band does.
    const std::ptrdiff_t band_end = (begin / plan.chunks_across + 1) * plan.chunks_across;
    const std::ptrdiff_t from = at == 0 ? begin : band_end;
    const std::ptrdiff_t to = at == 0 ? (end < band_end ? end : band_end) : end;
    if (from >= to) {
        return {0, 0, 0};
    }
    const std::ptrdiff_t band = first_left + from / plan.chunks_across;
    const std::ptrdiff_t x_begin = from % plan.chunks_across * schedule::chunk;
    const std::ptrdiff_t x_end = (to - 1) % plan.chunks_across * schedule::chunk + schedule::chunk;
    return {band * schedule::chunk, x_begin, x_end < width ? x_end : width};
}

// clang-tidy does not see the writes through the view made of image.
// NOLINTBEGIN(readability-non-const-parameter)
bool blur_plane_on_threads(const blur_implementation& path, std::uint8_t* image,
                           std::uint8_t* scratch, int width, int height, const kernel& weights,
                           int threads)
{
    const interleaved_image plane{image, width, image, width, width, height, 1};
    return blur_pieces(path, plane, weights, threads, 1, scratch,
                       static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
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
    return blur_pieces(path, image, weights, threads, sample_bytes, nullptr, 0);
}

} // namespace gaussblur
