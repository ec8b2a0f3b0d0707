/* Blurs one image of the sample corpus (tests/corpus/samples) through
 * gaussblur_blur_samples from C: the file's little-endian samples are put
 * in the machine's order, blurred on every CPU, and written back
 * little-endian, so that a program built against an installed package
 * gives the bytes that digests.txt lists.
 * Usage: sample_corpus_check TYPE WIDTH HEIGHT CHANNELS SIGMA INPUT OUTPUT
 * (TYPE u16, s16 or f32, as the files' extensions). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gaussblur/gaussblur.h"

/* Reverses each sample's bytes where the machine is big-endian. */
static void to_or_from_little_endian(unsigned char *bytes, size_t count, size_t size)
{
    const unsigned short one = 1;
    size_t i, j;
    if (*(const unsigned char *)&one == 1) {
        return;
    }
    for (i = 0; i < count; ++i) {
        for (j = 0; j < size / 2; ++j) {
            unsigned char kept = bytes[i * size + j];
            bytes[i * size + j] = bytes[i * size + size - 1 - j];
            bytes[i * size + size - 1 - j] = kept;
        }
    }
}

int main(int argc, char **argv)
{
    int sample, code;
    long width, height, channels;
    size_t size, count;
    unsigned char *image;
    FILE *file;
    if (argc != 8) {
        fprintf(stderr, "usage: %s TYPE WIDTH HEIGHT CHANNELS SIGMA INPUT OUTPUT\n", argv[0]);
        return 2;
    }
    if (strcmp(argv[1], "u16") == 0) {
        sample = GAUSSBLUR_UINT16;
        size = 2;
    } else if (strcmp(argv[1], "s16") == 0) {
        sample = GAUSSBLUR_INT16;
        size = 2;
    } else if (strcmp(argv[1], "f32") == 0) {
        sample = GAUSSBLUR_FLOAT32;
        size = 4;
    } else {
        fprintf(stderr, "unknown sample type %s\n", argv[1]);
        return 2;
    }
    width = atol(argv[2]);
    height = atol(argv[3]);
    channels = atol(argv[4]);
    count = (size_t)(width * height * channels);
    image = malloc(count * size);
    file = fopen(argv[6], "rb");
    if (image == NULL || file == NULL || fread(image, size, count, file) != count) {
        fprintf(stderr, "cannot read %lu samples of %s\n", (unsigned long)count, argv[6]);
        return 1;
    }
    fclose(file);
    to_or_from_little_endian(image, count, size);
    code = gaussblur_blur_samples(image, (ptrdiff_t)(width * channels * (long)size), image,
                                  (ptrdiff_t)(width * channels * (long)size), width, height,
                                  (int)channels, sample, (float)atof(argv[5]), 0);
    if (code != GAUSSBLUR_OK) {
        fprintf(stderr, "gaussblur: %s\n", gaussblur_error_message(code));
        return 1;
    }
    to_or_from_little_endian(image, count, size);
    file = fopen(argv[7], "wb");
    if (file == NULL || fwrite(image, size, count, file) != count || fclose(file) != 0) {
        fprintf(stderr, "cannot write %s\n", argv[7]);
        return 1;
    }
    free(image);
    return 0;
}
