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

// The kernel line, the timing line (two doubles in %f take at most 317
// characters each) and what an error line adds to a name (the output suffix,
// "ERROR: ") all stay well within this.
constexpr std::size_t longest_fixed_line = 1024;

// The streams keep using their buffers until the process ends; kept here so
// that they stay reachable.
char* output_buffer = nullptr;
char* error_buffer = nullptr;

char* buffer_stream(std::FILE* stream, std::size_t size)
{
    auto* buffer = static_cast<char*>(std::malloc(size));
    if (buffer == nullptr || std::setvbuf(stream, buffer, _IOFBF, size) != 0) {
        error(out_of_memory);
    }
    return buffer;
}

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

void buffer_standard_streams(char** files, int file_count)
{
    const std::size_t size = longest_name(files, file_count) + longest_fixed_line;
    output_buffer = buffer_stream(stdout, size);
    error_buffer = buffer_stream(stderr, size);
}

void end_line()
{
    // Standard output is not checked: nobody reading it must not stop a run.
    (void)std::fflush(stdout);
}

} // namespace gaussblur
