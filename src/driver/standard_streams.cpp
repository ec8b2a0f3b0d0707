#include "standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "driver.h"

namespace gaussblur {

namespace {

constexpr char null_device[] = "/dev/null";

// The kernel line, or the timing line: two doubles in %f take at most 317
// characters each, so neither line comes near this.
constexpr std::size_t longest_fixed_line = 1024;

// Standard output keeps using its buffer until the process ends; kept here
// so that it stays reachable.
char* output_buffer = nullptr;

} // namespace

void open_standard_streams()
{
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is the closed stream itself.
        const int opened = open(null_device, O_RDWR);
        if (opened != stream) {
            error(null_device);
        }
    }
}

void ignore_departed_reader()
{
    (void)std::signal(SIGPIPE, SIG_IGN);
}

void buffer_standard_output(char** files, int file_count)
{
    const std::size_t size = longest_name(files, file_count) + longest_fixed_line;
    output_buffer = static_cast<char*>(std::malloc(size));
    if (output_buffer == nullptr || std::setvbuf(stdout, output_buffer, _IOFBF, size) != 0) {
        error(out_of_memory);
    }
}

void end_line()
{
    // Standard output is not checked: nobody reading it must not stop a run.
    (void)std::fflush(stdout);
}

} // namespace gaussblur
