#include "thread_workspace.h"

#include <memory>
#include <new>

#include "image_buffer.h"

namespace gaussblur {
namespace {

// 64 MiB holds the buffers of an 8000 x 8000 plane; larger ones are rare
// enough to be allocated per call.
constexpr std::size_t kept_bytes = std::size_t{64} << 20;

struct buffer_release {
    void operator()(std::uint8_t* buffer) const { free_image_buffer(buffer); }
};

thread_local std::unique_ptr<std::uint8_t[], buffer_release> buffer;
thread_local std::size_t buffer_bytes = 0;

} // namespace

std::uint8_t* thread_workspace(std::size_t bytes)
{
    if (bytes > buffer_bytes || !buffer) {
        buffer.reset();
        buffer_bytes = 0;
        buffer.reset(allocate_image_buffer(bytes));
        if (!buffer) {
            throw std::bad_alloc();
        }
        buffer_bytes = bytes;
    }
    return buffer.get();
}

void trim_thread_workspace()
{
    if (buffer_bytes > kept_bytes) {
        buffer.reset();
        buffer_bytes = 0;
    }
}

} // namespace gaussblur
