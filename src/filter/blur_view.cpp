// The view entry: its checks, its working memory, and the blur, through
// the interleaved entries of the active path: whole on one thread, in
// pieces of a band by a strip of columns on several. In place on several
// threads it goes through the packed entries, each channel's plane copied
// in and out.
#include "blur_view.h"

#include "blur_dispatch.h"
#include "blur_parallel.h"
#include "fp_environment.h"
#include "plane_tiles.h"
#include "vector/schedule_constants.h"
#include "view_checks.h"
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

// The threads asked for, 0 meaning one per usable CPU.
int threads_for(int threads)
{
    return threads >= 1 ? threads : usable_cpus();
}

// The rows are blurred where they lie, all channels at once: no plane is
// copied out and back, and the pass down the columns takes a colour
// image's rows as one grey image's. The vector paths cut images thinner
// than a register's lanes into lines of their own, which their packed
// entries do; tiles keep a plane within the sizes those take. Several
// threads write pieces whose neighbours' input must stay as it was, so
// they need a destination that is not the source.
bool blurs_interleaved(std::int64_t width, std::int64_t height, int threads, bool in_place,
                       const tile_plan& plan)
{
    if (width < schedule::narrow || height < schedule::narrow || plan.rows_cut ||
        plan.columns_cut) {
        return false;
    }
    return threads_for(threads) == 1 || (!in_place && active_blur().interleaved_piece != nullptr);
}

struct interleaved_job {
    const blur_implementation* path;
    const interleaved_image* image;
    const kernel* weights;
    std::uint8_t* workspaces;
    std::size_t workspace_bytes; // each thread's
    std::ptrdiff_t strips;
    std::ptrdiff_t chunks_across;
};

void blur_interleaved_unit(const void* context, int unit, int self)
{
    const auto& job = *static_cast<const interleaved_job*>(context);
    const std::ptrdiff_t band = unit / job.strips;
    const std::ptrdiff_t strip = unit % job.strips;
    const auto column_at = [&job](std::ptrdiff_t s) {
        // In 64 bits: on 32-bit targets the product may not fit.
        const std::int64_t x = std::int64_t{s} * job.chunks_across / job.strips * schedule::chunk;
        return x < job.image->width ? static_cast<std::ptrdiff_t>(x) : job.image->width;
    };
    job.path->interleaved_piece(*job.image, *job.weights,
                                job.workspaces +
                                    static_cast<std::size_t>(self) * job.workspace_bytes,
                                band * schedule::chunk, column_at(strip), column_at(strip + 1));
}

view_status blur_interleaved(const interleaved_image& image, const kernel& weights, int threads)
{
    const blur_implementation& path = active_blur();
    const std::ptrdiff_t bands = (image.height - 1) / schedule::chunk + 1;
    const std::ptrdiff_t chunks_across = (image.width - 1) / schedule::chunk + 1;
    int used = threads_for(threads);
    std::ptrdiff_t strips = 1;
    if (used > 1) {
        const std::ptrdiff_t wanted = (pieces_per_thread * used + bands - 1) / bands;
        const std::ptrdiff_t most = image.width / narrowest_piece;
        strips = wanted < most ? wanted : most;
        strips = strips < 1 ? 1 : strips;
        // A count of pieces the pool takes, and room for each thread.
        const std::ptrdiff_t pieces = bands * strips;
        used = pieces < used ? static_cast<int>(pieces) : used;
        used = used < 1024 ? used : 1024;
        if (pieces > 1 << 30) {
            used = 1;
        }
    }
    if (used > 1) {
        const std::size_t each =
            (path.interleaved_workspace(image.width, image.height, image.channels) + 63) / 64 * 64;
        std::uint8_t* workspaces = take_working_memory(each * static_cast<std::size_t>(used));
        if (workspaces == nullptr) {
            return view_status::no_memory;
        }
        const interleaved_job job{&path, &image, &weights, workspaces, each, strips, chunks_across};
        run_units(static_cast<int>(bands * strips), used, blur_interleaved_unit, &job);
        give_back_working_memory(workspaces);
        return view_status::done;
    }
    std::uint8_t* workspace =
        take_working_memory(path.interleaved_workspace(image.width, image.height, image.channels));
    if (workspace == nullptr) {
        return view_status::no_memory;
    }
    const fp_environment caller = enter_default_fp_environment();
    path.interleaved(image, weights, workspace);
    restore_fp_environment(caller);
    give_back_working_memory(workspace);
    return view_status::done;
}

} // namespace

// clang-tidy does not see the writes through the planes that destination
// starts.
// NOLINTBEGIN(readability-non-const-parameter)
view_status blur_image_view_in_tiles(const std::uint8_t* source, std::ptrdiff_t source_stride,
                                     std::uint8_t* destination, std::ptrdiff_t destination_stride,
                                     std::int64_t width, std::int64_t height, int channels,
                                     const kernel& weights, int threads, std::int64_t pixel_limit)
{
    const image_view from{source, source_stride};
    const image_view to{destination, destination_stride};
    const view_status checked = check_views(from, to, width, height, channels);
    if (checked != view_status::done) {
        return checked;
    }
    const tile_plan plan = plan_tiles(height, width, pixel_limit);
    const bool in_place = same_view(from, to, height);
    if (blurs_interleaved(width, height, threads, in_place, plan)) {
        // The checks found both views inside the address space, so their
        // sizes fit a ptrdiff_t on 32-bit targets too.
        const interleaved_image image{source,
                                      source_stride,
                                      destination,
                                      destination_stride,
                                      static_cast<std::ptrdiff_t>(width),
                                      static_cast<std::ptrdiff_t>(height),
                                      channels};
        return blur_interleaved(image, weights, threads);
    }
    const bool packed = channels == 1 && destination_stride == width;
    std::uint8_t* workspace =
        take_working_memory(plane_tiles_workspace(plan, height, width, in_place, packed));
    if (workspace == nullptr) {
        return view_status::no_memory;
    }
    // Only read through it: a plane's source and destination share a type.
    auto* readable = const_cast<std::uint8_t*>(source);
    for (int channel = 0; channel < channels; ++channel) {
        const strided_plane plane_in{readable + channel, source_stride, channels};
        const strided_plane plane_out{destination + channel, destination_stride, channels};
        blur_plane_in_tiles(plane_in, plane_out, height, width, weights, threads, plan, in_place,
                            workspace);
    }
    give_back_working_memory(workspace);
    return view_status::done;
}
// NOLINTEND(readability-non-const-parameter)

view_status blur_image_view(const std::uint8_t* source, std::ptrdiff_t source_stride,
                            std::uint8_t* destination, std::ptrdiff_t destination_stride,
                            std::int64_t width, std::int64_t height, int channels,
                            const kernel& weights, int threads)
{
    return blur_image_view_in_tiles(source, source_stride, destination, destination_stride, width,
                                    height, channels, weights, threads, largest_pixel_limit);
}

} // namespace gaussblur
