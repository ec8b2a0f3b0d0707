// The C entries over blur_image_view. Nothing may leave them but a code: the
// library is built without exceptions, and a foreign caller could not catch
// one anyway.
#include "gaussblur/gaussblur.h"

#include "gaussblur/filter.h"

namespace gaussblur {

namespace {

int code_of(view_status status)
{
    switch (status) {
    case view_status::done:
        return GAUSSBLUR_OK;
    case view_status::null_pointer:
        return GAUSSBLUR_ERROR_NULL_POINTER;
    case view_status::size_below_one:
        return GAUSSBLUR_ERROR_SIZE_BELOW_ONE;
    case view_status::channels_out_of_range:
        return GAUSSBLUR_ERROR_CHANNELS;
    case view_status::stride_too_small:
        return GAUSSBLUR_ERROR_STRIDE_TOO_SMALL;
    case view_status::views_overlap:
        return GAUSSBLUR_ERROR_OVERLAP;
    case view_status::no_memory:
        return GAUSSBLUR_ERROR_NO_MEMORY;
    case view_status::beyond_address_space:
        return GAUSSBLUR_ERROR_BEYOND_ADDRESS_SPACE;
    case view_status::unknown_sample:
        return GAUSSBLUR_ERROR_SAMPLE;
    }
    return GAUSSBLUR_ERROR_NO_MEMORY; // unreachable: every status is listed
}

} // namespace

} // namespace gaussblur

extern "C" int gaussblur_blur(const uint8_t* source, ptrdiff_t source_stride, uint8_t* destination,
                              ptrdiff_t destination_stride, int64_t width, int64_t height,
                              int channels, float sigma, int threads)
{
    using namespace gaussblur;
    // The kernel is built only for a call that will be blurred; its cost is
    // nothing beside a pixel's.
    return code_of(blur_image_view(source, source_stride, destination, destination_stride, width,
                                   height, channels, build_kernel(sigma), threads));
}

extern "C" int gaussblur_blur_samples(const void* source, ptrdiff_t source_stride,
                                      void* destination, ptrdiff_t destination_stride,
                                      int64_t width, int64_t height, int channels, int sample,
                                      float sigma, int threads)
{
    using namespace gaussblur;
    // The int is taken as it came: a value outside the enumeration is
    // refused by the view entry, not made one by the cast.
    return code_of(blur_image_view(source, source_stride, destination, destination_stride, width,
                                   height, channels, static_cast<sample_type>(sample),
                                   build_kernel(sigma), threads));
}

extern "C" const char* gaussblur_error_message(int code)
{
    switch (code) {
    case GAUSSBLUR_OK:
        return "success";
    case GAUSSBLUR_ERROR_NULL_POINTER:
        return "source or destination is a null pointer";
    case GAUSSBLUR_ERROR_SIZE_BELOW_ONE:
        return "width or height is below 1";
    case GAUSSBLUR_ERROR_CHANNELS:
        return "channels is outside 1 to 4";
    case GAUSSBLUR_ERROR_STRIDE_TOO_SMALL:
        return "a row stride is smaller in absolute value than width x channels bytes";
    case GAUSSBLUR_ERROR_OVERLAP:
        return "source and destination overlap without being the same view";
    case GAUSSBLUR_ERROR_NO_MEMORY:
        return "the blur's working memory cannot be allocated";
    case GAUSSBLUR_ERROR_BEYOND_ADDRESS_SPACE:
        return "the rows of an image run past the end of the address space";
    case GAUSSBLUR_ERROR_SAMPLE:
        return "sample is none of GAUSSBLUR_UINT8, GAUSSBLUR_UINT16, GAUSSBLUR_INT16 and "
               "GAUSSBLUR_FLOAT32";
    default:
        return "unknown gaussblur error code";
    }
}
