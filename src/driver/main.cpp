/*
 * Checks the arguments before touching an image, then blurs every file with one kernel; a file
 * that fails exits inside run_batch, so status 0 means all were written.
 */
#include "driver.h"
#include "raw_image.h"
#include "standard_streams.h"

int main(int argc, char** argv)
{
    using namespace gaussblur;
    open_standard_streams();
    ignore_departed_reader();
    fail_writes_beyond_size_limit();
    run_arguments arguments{};
    if (const char* failure = check_arguments(argc, argv, &arguments)) {
        // With an empty argument vector there is no program name to show.
        usage(failure, argc > 0 && argv[0] != nullptr ? argv[0] : "gaussblur");
    }
    // Has to follow check_arguments: until that succeeds, files is null and file_count is 0.
    buffer_standard_streams(arguments.files, arguments.file_count);
    const kernel weights = build_kernel(arguments.sigma);
    print_kernel(weights);
    end_line();
    run_batch(arguments.files, arguments.file_count, arguments.width, arguments.height, weights);
    return 0;
}
