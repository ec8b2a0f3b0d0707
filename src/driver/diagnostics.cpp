// The tool's only failure path. Messages are always printed through "%s",
// so a per cent sign in a file name is shown as it is.
#include <cstdio>
#include <cstdlib>

#include "driver.h"

namespace gaussblur {

void error(const char* message)
{
    (void)std::fprintf(stderr, "ERROR: %s\n", message);
    // The line leaves whole, before anything else the exit flushes.
    (void)std::fflush(stderr);
    // exit, not _exit: lines already on standard output must still arrive.
    std::exit(-1);
}

void usage(const char* message, const char* program)
{
    (void)std::fprintf(stderr, "Usage: %s width height sigma file1 ... fileN\n", program);
    (void)std::fprintf(stderr, "Example: %s 1920 1080 3 f1.gray f2.gray f3.gray\n", program);
    error(message);
}

} // namespace gaussblur
