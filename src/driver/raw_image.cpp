// Raw files through descriptors: one system call moves the whole image where
// the stream functions would copy it through their own buffer.
#include "raw_image.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "driver.h"

namespace gaussblur {

namespace {

// A signal or a transfer limit may stop a call part-way; the image is only
// complete once every byte has moved.
bool read_fully(int file, std::uint8_t* pixels, std::size_t size)
{
    while (size > 0) {
        const ssize_t count = read(file, pixels, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false; // an error, or the end of a file shorter than the image
        }
        pixels += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

bool write_fully(int file, const std::uint8_t* pixels, std::size_t size)
{
    while (size > 0) {
        const ssize_t count = write(file, pixels, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        pixels += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// Blocks set aside for the whole image let the file system place it in one
// extent instead of block by block as the write goes. The file keeps its
// size, so until the last byte is written it stays visibly short. The write
// alone decides whether the output can be had: a refusal here (no support,
// or too little space, where compression or a later deletion could still
// let the write through) only loses the one extent.
void reserve(int file, std::size_t size)
{
#ifdef __linux__
    while (fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
           errno == EINTR) {
    }
#else
    (void)file;
    (void)size;
#endif
}

bool cut_to(int file, off_t size)
{
    while (ftruncate(file, size) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// An image the file-size limit cannot hold would stop at the limit; it is
// refused before a byte of it is written.
bool within_size_limit(std::size_t size)
{
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           size <= limit.rlim_cur;
}

// A regular output reaches the image's size only with its last byte, so
// that however the run ends (a signal, a failed write) an unfinished output
// is shorter than the image. Truncating an older output to nothing would
// make the file system free every block and allocate it again: cutting it
// just below the image's size and writing over the rest in place leaves the
// same file for a fraction of the cost.
bool prepare_regular_output(int file, off_t old_size, std::size_t size)
{
    const auto new_size = static_cast<off_t>(size);
    if (old_size >= new_size && !cut_to(file, new_size - 1)) {
        return false;
    }
    if (!within_size_limit(size)) {
        return false;
    }
    if (old_size < new_size) {
        reserve(file, size);
    }
    return true;
}

} // namespace

void read_raw_image(const char* name, std::uint8_t* pixels, std::size_t size)
{
    const int file = open(name, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        error(name);
    }
    if (!read_fully(file, pixels, size)) {
        error(name);
    }
    // Nothing was written through an input, so closing it cannot lose data.
    (void)close(file);
}

void write_raw_image(const char* name, const std::uint8_t* pixels, std::size_t size)
{
    // A device or a pipe, or a link to one, is written as it is. A link
    // that leads nowhere yet gets its target created.
    const int file = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0) {
        error(name);
    }
    if (S_ISREG(status.st_mode) && !prepare_regular_output(file, status.st_size, size)) {
        error(name);
    }
    if (!write_fully(file, pixels, size)) {
        error(name);
    }
    // Some file systems only report a failed write when the file is closed.
    if (close(file) != 0) {
        error(name);
    }
}

void fail_writes_beyond_size_limit()
{
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

void form_output_name(const char* name, char* output_name)
{
    const std::size_t length = std::strlen(name);
    std::memcpy(output_name, name, length + 1);
    std::memcpy(output_name + length, output_suffix, sizeof output_suffix);
}

} // namespace gaussblur
