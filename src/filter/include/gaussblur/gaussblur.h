/* The C interface of the gaussblur library, for C (C99 on) and for any
 * language that calls C: Rust, Go, Julia, C#, Python's ctypes and the like.
 *
 * gaussblur_blur blurs an image of width x height pixels with channels
 * (1 to 4) interleaved 8-bit channels, each channel exactly as the gaussblur
 * tool blurs a grey image of that size with that sigma. Pixel (y, x) of
 * channel c is at source + y * source_stride + x * channels + c; strides are
 * in bytes and may be negative (the pointer is then the first row, the
 * highest in memory: rows upside down). The destination is laid out the same
 * way with its own stride. It may be the source itself (the same pointer and
 * the same stride) but no other view that shares a byte with it.
 *
 * threads >= 1 uses at most that many threads, the caller's included; 0 or
 * less uses one per CPU the process may run on. The bytes are the same for
 * every value. The library keeps its own working memory and threads between
 * calls; any number of threads may call at once.
 *
 * Returns 0 on success, otherwise one of the negative codes below; a call
 * that fails has written nothing. gaussblur_error_message names the problem
 * of a code in a static string.
 *
 * gaussblur_blur is not async-signal-safe: it allocates, takes the lock of
 * the library's threads and may start threads, so a signal handler that
 * calls it during a call it interrupted can wait forever for a lock that
 * call holds. gaussblur_error_message touches nothing but its static
 * strings and may be called anywhere. */
#ifndef GAUSSBLUR_GAUSSBLUR_H
#define GAUSSBLUR_GAUSSBLUR_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define GAUSSBLUR_C_EXPORT __attribute__((visibility("default")))
#else
#define GAUSSBLUR_C_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    GAUSSBLUR_OK = 0,
    GAUSSBLUR_ERROR_NULL_POINTER = -1,        /* source or destination is NULL */
    GAUSSBLUR_ERROR_SIZE_BELOW_ONE = -2,      /* width or height below 1 */
    GAUSSBLUR_ERROR_CHANNELS = -3,            /* channels outside 1 to 4 */
    GAUSSBLUR_ERROR_STRIDE_TOO_SMALL = -4,    /* |stride| below width * channels */
    GAUSSBLUR_ERROR_OVERLAP = -5,             /* views share bytes, not the same view */
    GAUSSBLUR_ERROR_NO_MEMORY = -6,           /* working memory could not be had */
    GAUSSBLUR_ERROR_BEYOND_ADDRESS_SPACE = -7 /* rows run past either end of memory */
};

GAUSSBLUR_C_EXPORT int gaussblur_blur(const uint8_t* source, ptrdiff_t source_stride,
                                      uint8_t* destination, ptrdiff_t destination_stride,
                                      int64_t width, int64_t height, int channels, float sigma,
                                      int threads);

/* What each sample is, in the machine's own byte order (docs/samples.md). */
typedef enum gaussblur_sample {
    GAUSSBLUR_UINT8 = 0,  /* 0..255, as gaussblur_blur takes them */
    GAUSSBLUR_UINT16 = 1, /* 0..65535 */
    GAUSSBLUR_INT16 = 2,  /* -32768..32767 */
    GAUSSBLUR_FLOAT32 = 3 /* IEEE single precision; any NaN comes out as 0x7FC00000 */
} gaussblur_sample;

/* The code of a sample value that is none of gaussblur_sample's. */
enum { GAUSSBLUR_ERROR_SAMPLE = -8 };

/* gaussblur_blur for samples of any gaussblur_sample type: sample c of
 * pixel (y, x) is at source + y * source_stride + (x * channels + c) * the
 * sample's size in bytes, strides in bytes and of either sign. Pointers and
 * strides need not be aligned to the sample's size. GAUSSBLUR_UINT8 gives
 * gaussblur_blur's bytes; the other types follow the table of
 * docs/samples.md. The same views, in-place use, threads and error codes as
 * gaussblur_blur, and GAUSSBLUR_ERROR_SAMPLE for a sample value that is
 * none of gaussblur_sample's. */
GAUSSBLUR_C_EXPORT int gaussblur_blur_samples(const void* source, ptrdiff_t source_stride,
                                              void* destination, ptrdiff_t destination_stride,
                                              int64_t width, int64_t height, int channels,
                                              int sample, float sigma, int threads);

GAUSSBLUR_C_EXPORT const char* gaussblur_error_message(int code);

#ifdef __cplusplus
}
#endif

#endif
