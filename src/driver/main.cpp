#include "driver.h"

int main(int argc, char** argv)
{
    using namespace gaussblur;
    run_arguments arguments{};
    if (const char* failure = check_arguments(argc, argv, &arguments)) {
        // With an empty argument vector there is no program name to show.
        usage(failure, argc > 0 && argv[0] != nullptr ? argv[0] : "gaussblur");
    }
    const kernel weights = build_kernel(arguments.sigma);
    print_kernel(weights);
    run_batch(arguments.files, arguments.file_count, arguments.width, arguments.height, weights);
    return 0;
}
