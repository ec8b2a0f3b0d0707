/* Calls gaussblur_blur from C on planes the gaussblur tool has blurred one
 * by one: the planes are interleaved as the channels of one image, blurred
 * in several layouts and thread counts, and each channel must come out as
 * the tool's file for its plane.
 * Usage: c_interface_check WIDTH HEIGHT SIGMA PLANE BLURRED [PLANE BLURRED]...
 * (one to four pairs, one per channel). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gaussblur/gaussblur.h"

static unsigned char *read_file(const char *name, size_t size)
{
    unsigned char *bytes = malloc(size);
    FILE *file = fopen(name, "rb");
    if (bytes == NULL || file == NULL || fread(bytes, 1, size, file) != size) {
        fprintf(stderr, "cannot read %lu bytes of %s\n", (unsigned long)size, name);
        exit(1);
    }
    fclose(file);
    return bytes;
}

struct layout {
    const char *name;
    int padding;     /* bytes after each row of the destination */
    int upside_down; /* the destination's rows from the bottom up */
    int in_place;
    int threads;
};

int main(int argc, char **argv)
{
    static const struct layout layouts[] = {
        {"packed", 0, 0, 0, 1},
        {"padded, all CPUs", 13, 0, 0, 0},
        {"upside down, padded, two threads", 3, 1, 0, 2},
        {"in place", 0, 0, 1, 0},
    };
    long width;
    long height;
    int channels;
    float sigma;
    size_t plane;
    unsigned char *planes[4];
    unsigned char *blurred[4];
    unsigned char *image;
    size_t l;
    int c;
    if (argc < 6 || argc > 12 || argc % 2 != 0) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT SIGMA PLANE BLURRED [PLANE BLURRED]...\n", argv[0]);
        return 2;
    }
    width = strtol(argv[1], NULL, 10);
    height = strtol(argv[2], NULL, 10);
    sigma = strtof(argv[3], NULL);
    channels = (argc - 4) / 2;
    plane = (size_t)width * (size_t)height;
    for (c = 0; c < channels; ++c) {
        planes[c] = read_file(argv[4 + 2 * c], plane);
        blurred[c] = read_file(argv[5 + 2 * c], plane);
    }
    image = malloc(plane * (size_t)channels);
    if (image == NULL) {
        return 1;
    }
    for (l = 0; l < sizeof layouts / sizeof layouts[0]; ++l) {
        const struct layout *at = &layouts[l];
        const ptrdiff_t row = (ptrdiff_t)width * channels;
        const ptrdiff_t stride = row + at->padding;
        unsigned char *memory = malloc((size_t)stride * (size_t)height);
        unsigned char *first = memory;
        ptrdiff_t step = stride;
        size_t i;
        long y;
        int code;
        if (memory == NULL) {
            return 1;
        }
        for (i = 0; i < plane; ++i) {
            for (c = 0; c < channels; ++c) {
                image[i * (size_t)channels + (size_t)c] = planes[c][i];
            }
        }
        if (at->upside_down) {
            first = memory + (height - 1) * stride;
            step = -stride;
        }
        if (at->in_place) {
            first = image;
            step = row;
        }
        code = gaussblur_blur(image, row, first, step, width, height, channels, sigma,
                              at->threads);
        if (code != GAUSSBLUR_OK) {
            fprintf(stderr, "%s: %s\n", at->name, gaussblur_error_message(code));
            return 1;
        }
        for (y = 0; y < height; ++y) {
            long x;
            for (x = 0; x < width; ++x) {
                for (c = 0; c < channels; ++c) {
                    const size_t pixel = (size_t)(y * width + x);
                    if (first[y * step + x * channels + c] != blurred[c][pixel]) {
                        fprintf(stderr, "%s: channel %d differs from the tool at (%ld, %ld)\n",
                                at->name, c, y, x);
                        return 1;
                    }
                }
            }
        }
        free(memory);
    }
    printf("%d channels of %ld x %ld: every layout gives the tool's bytes\n", channels, width,
           height);
    for (c = 0; c < channels; ++c) {
        free(planes[c]);
        free(blurred[c]);
    }
    free(image);
    return 0;
}
