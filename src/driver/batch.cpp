// The batch run: one pair of buffers for every file, and the clock around
// all of the file work so the timing line measures the filter as used.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver.h"
#include "image_buffer.h"
#include "raw_image.h"
#include "standard_streams.h"
#include "wall_clock.h"

namespace gaussblur {

namespace {

std::uint8_t* obtain_image(std::size_t size)
{
    std::uint8_t* memory = allocate_image_buffer(size);
    if (memory == nullptr) {
        error(out_of_memory);
    }
    return memory;
}

} // namespace

std::size_t longest_name(char** files, int file_count)
{
    std::size_t longest = 0;
    for (int i = 0; i < file_count; ++i) {
        const std::size_t length = std::strlen(files[i]);
        longest = length > longest ? length : longest;
    }
    return longest;
}

void process_file(const char* name, std::uint8_t* image, std::uint8_t* scratch, int width,
                  int height, const kernel& weights, char* output_name)
{
    std::printf("Processing '%s'\n", name);
    end_line();
    const auto size = static_cast<std::size_t>(width * height);
    read_raw_image(name, image, size);
    blur_image(image, scratch, width, height, weights);
    form_output_name(name, output_name);
    write_raw_image(output_name, image, size);
}

void run_batch(char** files, int file_count, int width, int height, const kernel& weights)
{
    // The caller has checked that width * height fits in an int.
    const auto size = static_cast<std::size_t>(width * height);
    std::uint8_t* image = obtain_image(size);
    std::uint8_t* scratch = obtain_image(size);
    auto* output_name =
        static_cast<char*>(std::malloc(longest_name(files, file_count) + sizeof output_suffix));
    if (output_name == nullptr) {
        error(out_of_memory);
    }
    init_blur();

    const double start = wall_clock_ms();
    for (int i = 0; i < file_count; ++i) {
        process_file(files[i], image, scratch, width, height, weights, output_name);
    }
    const double end = wall_clock_ms();
    print_timing(end - start, file_count);
    end_line();

    std::free(output_name);
    free_image_buffer(scratch);
    free_image_buffer(image);
}

} // namespace gaussblur
