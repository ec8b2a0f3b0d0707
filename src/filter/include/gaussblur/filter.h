// Public interface of the Gaussian filter: the fixed 33-tap kernel and the
// separable blur that applies it to an 8-bit grayscale image.
//
// None of these functions is async-signal-safe, and none may be called from
// a signal handler: build_kernel sets the floating-point environment and
// calls exp, print_kernel writes through stdio, the first blur chooses the
// implementation under a lock, and the threaded and view entries allocate,
// take the lock of the library's threads and may start threads. A handler
// that calls one during a call it interrupted can wait forever for a lock
// that call holds.
#pragma once

#include <cstddef>
#include <cstdint>

// The library is compiled with hidden visibility; these are the names a
// shared build exports.
#define GAUSSBLUR_EXPORT __attribute__((visibility("default")))

namespace gaussblur {

// The filter always has 2 * KERNEL_RADIUS + 1 taps, whatever sigma is.
inline constexpr int KERNEL_RADIUS = 16;

// weight[d] is the weight of the two taps at distance d from the centre; the
// mirrored half is implied. A plain aggregate, so that code compiled for
// another instruction set can take it without instantiating anything shared.
struct kernel {
    float weight[KERNEL_RADIUS + 1];
};

// Normalised weights for sigma. Any value is accepted: 0 and NaN give an
// all-NaN kernel, huge values a box, tiny values the identity.
GAUSSBLUR_EXPORT kernel build_kernel(float sigma);

// Writes the "Convolution kernel:" line with all 33 taps to standard output.
GAUSSBLUR_EXPORT void print_kernel(const kernel& weights);

// Picks the fastest blur this CPU supports. Calling it is optional (the first
// blur_image does it), but a benchmark calls it before starting its clock.
GAUSSBLUR_EXPORT void init_blur();

// Blurs image in place: down the columns into scratch, then along the rows
// back into image. Both buffers hold width * height bytes, row-major. A
// width or height below 1 is no image: the call returns at once and touches
// no memory, whatever the pointers are.
GAUSSBLUR_EXPORT void blur_image(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                                 const kernel& weights);

// The same blur spread over threads, with the same bytes as blur_image for
// every thread count. threads >= 1 uses at most that many, the caller's
// included (1 runs on the caller's thread alone); 0 or less uses one per CPU
// this process may run on. The threads are kept for later calls. A width or
// height below 1 touches no memory, as for blur_image.
GAUSSBLUR_EXPORT void blur_image_parallel(std::uint8_t* image, std::uint8_t* scratch, int width,
                                          int height, const kernel& weights, int threads);

// What blur_image_view made of its call. Anything but done means that it
// wrote nothing.
enum class view_status {
    done,
    null_pointer,          // source or destination is null
    size_below_one,        // width or height below 1
    channels_out_of_range, // channels outside 1 to 4
    stride_too_small,      // a row stride below width * channels bytes in absolute value
    views_overlap,         // the views share bytes without being the same view
    no_memory,             // the working memory could not be had
    beyond_address_space,  // the rows would run past either end of the address space
    unknown_sample,        // the sample type is none of sample_type's
};

// Blurs an image in someone else's memory into another, or into itself.
// Pixel (y, x) of channel c is at source + y * source_stride + x * channels
// + c, strides in bytes and of either sign (a negative one holds its rows
// upside down, source then pointing at the first row, the highest in
// memory); likewise for destination. channels (1 to 4) interleaved 8-bit
// planes are each blurred to exactly the bytes blur_image gives that plane
// alone. The destination may be the source itself (the same pointer and
// stride), but no other view that shares a byte with it. threads means what
// it means for blur_image_parallel, and no value changes a byte. The library
// keeps its own working memory between calls; any number of threads may
// call at once. Returns done, or the first problem found, before anything
// is written.
GAUSSBLUR_EXPORT view_status blur_image_view(const std::uint8_t* source,
                                             std::ptrdiff_t source_stride,
                                             std::uint8_t* destination,
                                             std::ptrdiff_t destination_stride, std::int64_t width,
                                             std::int64_t height, int channels,
                                             const kernel& weights, int threads);

// What each sample of an image is, in the machine's own byte order: an
// 8-bit level as above, a 16-bit level, unsigned or signed, or a
// single-precision float. Each has its own rounding and range of stored
// values (docs/samples.md); the values are those of the C interface's
// gaussblur_sample.
enum class sample_type { uint8 = 0, uint16 = 1, int16 = 2, float32 = 3 };

// blur_image_view for samples of any sample_type: sample c of pixel (y, x)
// is at source + y * source_stride + (x * channels + c) * the sample's
// size, strides in bytes and of either sign, and neither pointers nor
// strides need be aligned to the sample's size. uint8 is the entry above,
// byte for byte. Each sample type's blur is defined by the table of
// docs/samples.md: the intermediate has the sample's type, and a float32
// NaN comes out as the one quiet NaN 0x7FC00000. The same rules for the
// views, the threads and in-place use as above; a sample value outside
// sample_type is unknown_sample, before anything is written.
GAUSSBLUR_EXPORT view_status blur_image_view(const void* source, std::ptrdiff_t source_stride,
                                             void* destination, std::ptrdiff_t destination_stride,
                                             std::int64_t width, std::int64_t height, int channels,
                                             sample_type sample, const kernel& weights,
                                             int threads);

} // namespace gaussblur
