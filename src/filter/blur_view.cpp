// The view entry: its checks, its working memory, and the blur, through
// the interleaved entries of the active path: whole on one thread, in
// pieces of a band by a strip of columns on several (in place, from a copy
// of the image). Without the memory for that copy, several threads go
// through the packed entries, each channel's plane copied in and out, and
// without that either, one thread: a call on several threads needs no
// memory that the same call on one would not.
#include "blur_view.h"

#include "blur_dispatch.h"
#include "blur_parallel.h"
#include "plane_tiles.h"
#include "threads/piece_schedule.h"
#include "vector/schedule_constants.h"
#include "view_checks.h"
#include "working_memory.h"

namespace gaussblur {

namespace {

// The threads asked for, 0 meaning one per usable CPU.
int threads_for(int threads)
{
    return threads >= 1 ? threads : usable_cpus();
}

// The rows are blurred where they lie, all channels at once: no plane is
// copied out and back, and the pass down the columns takes a colour
// image's rows as one grey image's. The vector paths cut images thinner
// than a register's lanes into lines of their own, which their packed
// entries do; tiles keep a plane within the sizes those take.
bool blurs_interleaved(std::int64_t width, std::int64_t height, const tile_plan& plan)
{
    return width >= schedule::narrow && height >= schedule::narrow && !plan.rows_cut &&
           !plan.columns_cut;
}

// Each channel's plane through the packed threaded entry, with the working
// memory of plane_tiles.h, which does not depend on the threads.
// clang-tidy does not see the writes through the planes that destination
// starts.
// NOLINTBEGIN(readability-non-const-parameter)
view_status blur_planes(const std::uint8_t* source, std::ptrdiff_t source_stride,
                        std::uint8_t* destination, std::ptrdiff_t destination_stride,
                        std::int64_t width, std::int64_t height, int channels,
                        const kernel& weights, int threads, const tile_plan& plan, bool in_place)
{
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

} // namespace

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
    if (!blurs_interleaved(width, height, plan)) {
        return blur_planes(source, source_stride, destination, destination_stride, width, height,
                           channels, weights, threads, plan, in_place);
    }
    // The checks found both views inside the address space, so their sizes
    // fit a ptrdiff_t on 32-bit targets too.
    const interleaved_image image{source,
                                  source_stride,
                                  destination,
                                  destination_stride,
                                  static_cast<std::ptrdiff_t>(width),
                                  static_cast<std::ptrdiff_t>(height),
                                  channels};
    const int used = threads_for(threads);
    if (used > 1) {
        if (blur_interleaved_on_threads(active_blur(), image, weights, used)) {
            return view_status::done;
        }
        // In place the pieces want a copy of the image; the planes make do
        // with a plane's.
        if (in_place &&
            blur_planes(source, source_stride, destination, destination_stride, width, height,
                        channels, weights, threads, plan, in_place) == view_status::done) {
            return view_status::done;
        }
    }
    return blur_interleaved_alone(active_blur(), image, weights) ? view_status::done
                                                                 : view_status::no_memory;
}

view_status blur_image_view(const std::uint8_t* source, std::ptrdiff_t source_stride,
                            std::uint8_t* destination, std::ptrdiff_t destination_stride,
                            std::int64_t width, std::int64_t height, int channels,
                            const kernel& weights, int threads)
{
    return blur_image_view_in_tiles(source, source_stride, destination, destination_stride, width,
                                    height, channels, weights, threads, largest_pixel_limit);
}

} // namespace gaussblur
