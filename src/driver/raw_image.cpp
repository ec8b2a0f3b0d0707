// Raw files through descriptors: one system call moves the whole image where
// the stream functions would copy it through their own buffer.
#include "raw_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Reserving the whole size first lets the file system allocate the image in
// one extent instead of block by block as the write goes. Where it cannot
// reserve (EOPNOTSUPP, ENOSYS, or EINVAL, which with a valid range means the
// mode is refused), the write allocates as usual. Anything else, a lack of
// space or a file-size limit above all, would stop the write as well and so
// is a failure of the output.
bool reserve(int file, std::size_t size)
{
#ifdef __linux__
    while (fallocate(file, 0, 0, static_cast<off_t>(size)) != 0) {
        if (errno == EINTR) {
            continue;
        }
        return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
    }
#else
    (void)file;
    (void)size;
#endif
    return true;
}

bool cut_to_size(int file, std::size_t size)
{
    while (ftruncate(file, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            return false;
        }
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
    int file = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool rewrite_in_place = false;
    if (file >= 0) {
        if (!reserve(file, size)) {
            error(name);
        }
    } else if (errno == EEXIST) {
        // Truncating an existing file would make the file system free every
        // block and allocate it again; writing over the old bytes and cutting
        // off any excess afterwards leaves the same file for a fraction of
        // the cost. A device or a pipe is written as it is. Without O_EXCL
        // this open also creates the target of a dangling link.
        file = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        struct stat status {};
        if (file < 0 || fstat(file, &status) != 0) {
            error(name);
        }
        rewrite_in_place = S_ISREG(status.st_mode);
    } else {
        error(name);
    }
    if (!write_fully(file, pixels, size)) {
        error(name);
    }
    if (rewrite_in_place && !cut_to_size(file, size)) {
        error(name);
    }
    // Some file systems only report a failed write when the file is closed.
    if (close(file) != 0) {
        error(name);
    }
}

void form_output_name(const char* name, char* output_name)
{
    const std::size_t length = std::strlen(name);
    std::memcpy(output_name, name, length + 1);
    std::memcpy(output_name + length, output_suffix, sizeof output_suffix);
}

} // namespace gaussblur
