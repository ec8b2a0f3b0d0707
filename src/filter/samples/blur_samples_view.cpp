// The view entry for every sample type. uint8 is the byte entry's, call
// and all; the wider types are checked as the byte entry checks its views,
// with rows as many times longer as a sample has bytes, and blurred by
// the path that the implementation table chose for this CPU
// (sample_paths.h): on several threads through the one threaded schedule,
// otherwise whole on the caller's.
#include <cstdint>

#include "gaussblur/filter.h"
#include "samples/sample_paths.h"
#include "threads/piece_schedule.h"
#include "threads/thread_pool.h"
#include "vector/schedule_constants.h"
#include "view_checks.h"

namespace gaussblur {

namespace {

// The problems of view_status in the order the byte entry finds them, the
// sample type checked once the channels are: the rows' length needs it.
view_status check_sample_views(image_view from, image_view to, std::int64_t width,
                               std::int64_t height, int channels, sample_type sample)
{
    if (from.data == nullptr || to.data == nullptr) {
        return view_status::null_pointer;
    }
    if (width < 1 || height < 1) {
        return view_status::size_below_one;
    }
    if (channels < 1 || channels > 4) {
        return view_status::channels_out_of_range;
    }
    const auto size = static_cast<std::int64_t>(sample_bytes(sample));
    if (size == 0) {
        return view_status::unknown_sample;
    }
    // A row longer than memory is longer than any stride.
    if (width > PTRDIFF_MAX / size) {
        return view_status::stride_too_small;
    }
    return check_views(from, to, width * size, height, channels);
}

} // namespace

view_status blur_image_view(const void* source, std::ptrdiff_t source_stride, void* destination,
                            std::ptrdiff_t destination_stride, std::int64_t width,
                            std::int64_t height, int channels, sample_type sample,
                            const kernel& weights, int threads)
{
    if (sample == sample_type::uint8) {
        return blur_image_view(static_cast<const std::uint8_t*>(source), source_stride,
                               static_cast<std::uint8_t*>(destination), destination_stride, width,
                               height, channels, weights, threads);
    }
    const image_view from{static_cast<const std::uint8_t*>(source), source_stride};
    const image_view to{static_cast<std::uint8_t*>(destination), destination_stride};
    const view_status checked = check_sample_views(from, to, width, height, channels, sample);
    if (checked != view_status::done) {
        return checked;
    }
    const blur_implementation& path = active_sample_blur(sample);
    // The checks found both views inside the address space, so their sizes
    // fit a ptrdiff_t on 32-bit targets too.
    const interleaved_image image{from.data,
                                  source_stride,
                                  static_cast<std::uint8_t*>(destination),
                                  destination_stride,
                                  static_cast<std::ptrdiff_t>(width),
                                  static_cast<std::ptrdiff_t>(height),
                                  channels};
    const int used = threads >= 1 ? threads : usable_cpus();
    // The schedule cuts images at least a chunk's lanes each way; without
    // the working memory for two threads' bands, one thread blurs it all.
    if (used > 1 && width >= schedule::narrow && height >= schedule::narrow &&
        blur_interleaved_on_threads(path, image, weights, used, sample_bytes(sample))) {
        return view_status::done;
    }
    return blur_interleaved_alone(path, image, weights) ? view_status::done
                                                        : view_status::no_memory;
}

} // namespace gaussblur
