// Every quantity here is computed in unsigned address arithmetic, checked
// for overflow, so that no view, however absurd, makes a check itself
// undefined or lets a bad one through.
#include "view_checks.h"

namespace gaussblur {

namespace {

using address = std::uintptr_t;

// The bytes a view's rows cover: its lowest row starts at low, the rows are
// step apart upward, each row_bytes long.
struct row_span {
    address low;
    address step;
    address row_bytes;
    address rows;
    address end; // one past the last byte of the highest row
};

address magnitude(std::ptrdiff_t stride)
{
    // Through unsigned arithmetic: -PTRDIFF_MIN does not exist.
    const auto bits = static_cast<address>(stride);
    return stride < 0 ? address{0} - bits : bits;
}

// The span of a view, or false when it runs past either end of memory.
bool span_of(image_view view, address row_bytes, std::int64_t height, row_span& span)
{
    const address step = magnitude(view.stride);
    const auto rows = static_cast<address>(height);
    address below = 0; // from the first row to the lowest
    if (__builtin_mul_overflow(rows - 1, step, &below)) {
        return false;
    }
    const auto first = reinterpret_cast<address>(view.data);
    address low = first;
    if (view.stride < 0) {
        if (below > first) {
            return false;
        }
        low = first - below;
    }
    address length = 0;
    address end = 0;
    if (__builtin_add_overflow(below, row_bytes, &length) ||
        __builtin_add_overflow(low, length, &end) || length > static_cast<address>(PTRDIFF_MAX)) {
        return false;
    }
    span = {low, step, row_bytes, rows, end};
    return true;
}

// Whether a row of bytes [a, a + row_bytes) meets any row of span. The rows
// of a span are at least row_bytes apart, so only the first one that ends
// after a can start before the row ends.
bool meets_a_row(address a, const row_span& span)
{
    const address row_bytes = span.row_bytes;
    if (a + row_bytes <= span.low) {
        return false;
    }
    if (a < span.low + row_bytes) {
        return true;
    }
    const address first = (a - row_bytes - span.low) / span.step + 1;
    return first < span.rows && span.low + first * span.step < a + row_bytes;
}

bool share_a_byte(const row_span& s, const row_span& d)
{
    if (s.end <= d.low || d.end <= s.low) {
        return false;
    }
    for (address i = 0; i < s.rows; ++i) {
        if (meets_a_row(s.low + i * s.step, d)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool same_view(image_view source, image_view destination, std::int64_t height)
{
    return source.data == destination.data && (source.stride == destination.stride || height == 1);
}

view_status check_views(image_view source, image_view destination, std::int64_t width,
                        std::int64_t height, int channels)
{
    if (source.data == nullptr || destination.data == nullptr) {
        return view_status::null_pointer;
    }
    if (width < 1 || height < 1) {
        return view_status::size_below_one;
    }
    if (channels < 1 || channels > 4) {
        return view_status::channels_out_of_range;
    }
    // A row wider than any stride can be is wider than every stride too.
    const auto largest = static_cast<std::uint64_t>(PTRDIFF_MAX);
    address row_bytes = 0;
    if (static_cast<std::uint64_t>(width) > largest ||
        __builtin_mul_overflow(static_cast<address>(width), static_cast<address>(channels),
                               &row_bytes) ||
        magnitude(source.stride) < row_bytes || magnitude(destination.stride) < row_bytes) {
        return view_status::stride_too_small;
    }
    if (static_cast<std::uint64_t>(height) > largest) {
        return view_status::beyond_address_space;
    }
    row_span s{};
    row_span d{};
    if (!span_of(source, row_bytes, height, s) || !span_of(destination, row_bytes, height, d)) {
        return view_status::beyond_address_space;
    }
    if (!same_view(source, destination, height) && share_a_byte(s, d)) {
        return view_status::views_overlap;
    }
    return view_status::done;
}

} // namespace gaussblur
