// The view entry, and each implementation's entry for interleaved channels
// on one thread: every channel of every layout gives the bytes blur_image
// gives that plane alone, for any thread count and any cut into tiles.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blur_dispatch.h"
#include "blur_view.h"
#include "gaussblur/filter.h"
#include "implementation_cases.h"
#include "plane_tiles.h"
#include "run_program.h"

namespace gaussblur {

namespace {

using bytes = std::vector<std::uint8_t>;

// What the bytes around and between the rows hold: a write there shows.
constexpr std::uint8_t padding_byte = 0x5a;

// How source and destination lie in memory.
struct layout {
    const char* name;
    int source_padding;      // bytes after each row
    int destination_padding; // ignored in place
    bool source_upside_down;
    bool destination_upside_down;
    bool in_place;
};

const layout layouts[] = {
    {"packed", 0, 0, false, false, false},
    {"padded", 3, 17, false, false, false},
    {"source upside down", 0, 5, true, false, false},
    {"destination upside down, padded", 64, 0, false, true, false},
    {"both upside down", 1, 2, true, true, false},
    {"in place", 0, 0, false, false, true},
    {"in place, padded, upside down", 9, 0, true, true, true},
};

// Rows in a buffer of their own, padded, the view's pointer at its first
// row (the highest in memory when upside down).
struct placed_image {
    bytes memory;
    std::uint8_t* first_row;
    std::ptrdiff_t stride;
};

placed_image place(std::int64_t width, std::int64_t height, int channels, int padding,
                   bool upside_down)
{
    const std::ptrdiff_t row = width * channels + padding;
    placed_image placed{bytes(static_cast<std::size_t>(row * height), padding_byte), nullptr, row};
    placed.first_row = placed.memory.data();
    if (upside_down) {
        placed.first_row += (height - 1) * row;
        placed.stride = -row;
    }
    return placed;
}

std::uint8_t& at(const placed_image& image, std::int64_t y, std::int64_t x, int channels, int c)
{
    return image.first_row[y * image.stride + x * channels + c];
}

// The planes of an interleaved image, each blurred alone by blur_image.
std::vector<bytes> planes_blurred_alone(const bytes& interleaved, int width, int height,
                                        int channels, float sigma)
{
    const kernel weights = build_kernel(sigma);
    std::vector<bytes> planes;
    for (int c = 0; c < channels; ++c) {
        bytes plane(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < plane.size(); ++i) {
            plane[i] = interleaved[i * channels + c];
        }
        bytes scratch(plane.size());
        blur_image(plane.data(), scratch.data(), width, height, weights);
        planes.push_back(plane);
    }
    return planes;
}

struct view_case {
    int width;
    int height;
    int channels;
    const layout* where;
    int threads;
    float sigma;
    std::int64_t pixel_limit = largest_pixel_limit;
    // Given, its interleaved entry blurs the image instead of the view
    // entry.
    const blur_implementation* entry = nullptr;
    // Given too, its entry for pieces blurs each band in pieces of these
    // widths in turn, as threads would.
    const std::vector<int>* piece_widths = nullptr;
};

std::string describe(const view_case& c)
{
    return std::string(c.entry != nullptr ? c.entry->name : "view entry") + ": " +
           std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
           std::to_string(c.channels) + ", " + c.where->name + ", threads " +
           std::to_string(c.threads) + ", sigma " + std::to_string(c.sigma) + ", tiles of " +
           std::to_string(c.pixel_limit);
}

// Blurs a noise image laid out as the case says and compares every byte of
// the destination's memory: each channel with its plane blurred alone, the
// padding with what it was.
void expect_planes_blurred_alone(const view_case& c, std::uint32_t seed)
{
    SCOPED_TRACE(describe(c));
    const layout& l = *c.where;
    const bytes pixels =
        noise_image(static_cast<std::size_t>(c.width) * c.height * c.channels, seed);
    const std::vector<bytes> expected =
        planes_blurred_alone(pixels, c.width, c.height, c.channels, c.sigma);

    placed_image source =
        place(c.width, c.height, c.channels, l.source_padding, l.source_upside_down);
    placed_image destination_memory = l.in_place
                                          ? placed_image{}
                                          : place(c.width, c.height, c.channels,
                                                  l.destination_padding, l.destination_upside_down);
    for (int y = 0; y < c.height; ++y) {
        std::memcpy(&at(source, y, 0, c.channels, 0),
                    pixels.data() + static_cast<std::size_t>(y) * c.width * c.channels,
                    static_cast<std::size_t>(c.width) * c.channels);
    }
    const placed_image& destination = l.in_place ? source : destination_memory;
    if (c.entry != nullptr) {
        // Filled with a pattern, and aligned as the library's own working
        // memory is.
        bytes workspace(c.entry->interleaved_workspace(c.width, c.height, c.channels) + 64, 0xa5);
        std::uint8_t* aligned =
            workspace.data() + (64 - reinterpret_cast<std::uintptr_t>(workspace.data()) % 64) % 64;
        const interleaved_image image{source.first_row,   source.stride, destination.first_row,
                                      destination.stride, c.width,       c.height,
                                      c.channels};
        if (c.piece_widths == nullptr) {
            c.entry->interleaved(image, build_kernel(c.sigma), aligned);
        } else {
            std::size_t next = 0;
            for (int y0 = 0; y0 < c.height; y0 += schedule::chunk) {
                for (int x0 = 0; x0 < c.width;) {
                    const int wanted = (*c.piece_widths)[next++ % c.piece_widths->size()];
                    const int x1 = x0 + wanted < c.width ? x0 + wanted : c.width;
                    c.entry->interleaved_piece(image, build_kernel(c.sigma), aligned, y0, x0, x1);
                    x0 = x1;
                }
            }
        }
    } else {
        const view_status status = blur_image_view_in_tiles(
            source.first_row, source.stride, destination.first_row, destination.stride, c.width,
            c.height, c.channels, build_kernel(c.sigma), threads_here(c.threads), c.pixel_limit);
        ASSERT_EQ(status, view_status::done);
    }

    bytes seen_padding;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            for (int ch = 0; ch < c.channels; ++ch) {
                const std::uint8_t want = expected[ch][static_cast<std::size_t>(y) * c.width + x];
                if (at(destination, y, x, c.channels, ch) != want) {
                    FAIL() << "channel " << ch << " differs at (" << y << ", " << x << ")";
                }
            }
        }
        const std::uint8_t* row = &at(destination, y, 0, c.channels, 0);
        const int padding = l.in_place ? l.source_padding : l.destination_padding;
        for (int i = 0; i < padding; ++i) {
            ASSERT_EQ(row[c.width * c.channels + i], padding_byte) << "padding of row " << y;
        }
    }
    if (!l.in_place) {
        for (int y = 0; y < c.height; ++y) {
            ASSERT_EQ(
                std::memcmp(&at(source, y, 0, c.channels, 0),
                            pixels.data() + static_cast<std::size_t>(y) * c.width * c.channels,
                            static_cast<std::size_t>(c.width) * c.channels),
                0)
                << "the source changed in row " << y;
        }
    }
}

constexpr int thread_counts[] = {1, 2, 0, 3};
constexpr float view_sigmas[] = {3.0f, 1.0f, 20.0f, 0.5f};

} // namespace

// Every size that crosses an edge of the vector schedule, each with one of
// the combinations of channels, layout, threads and sigma in turn, so that
// the table meets each combination many times without multiplying its
// images.
TEST(BlurView, EachChannelIsItsPlaneBlurredAloneOnEveryScheduleSize)
{
    constexpr int layout_count = sizeof layouts / sizeof layouts[0];
    int i = 0;
    for (const size_case s : sizes()) {
        const view_case c{s.width,
                          s.height,
                          1 + i % 4,
                          &layouts[(i / 4) % layout_count],
                          thread_counts[(i / 3) % 4],
                          view_sigmas[(i / 5) % 4]};
        expect_planes_blurred_alone(c, static_cast<std::uint32_t>(i));
        if (HasFatalFailure()) {
            return;
        }
        ++i;
    }
}

// Every combination on a few sizes: several bands for the threads, bands
// wide enough for threads to cut them into strips of columns, and images
// thinner than a register's lanes either way.
TEST(BlurView, EveryLayoutChannelCountAndThreadCount)
{
    struct size {
        int width;
        int height;
    };
    std::uint32_t seed = 100;
    for (const size s : {size{37, 41}, size{130, 140}, size{600, 70}, size{5, 90}, size{90, 3}}) {
        for (int channels = 1; channels <= 4; ++channels) {
            for (const layout& l : layouts) {
                for (const int threads : thread_counts) {
                    expect_planes_blurred_alone({s.width, s.height, channels, &l, threads, 3.0f},
                                                seed++);
                    if (HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

// Planes larger than a call takes go in bands of full rows or in tiles
// across rows and columns, each with 16 rows or columns of context: small
// limits take small images along that path. A wide kernel makes a cut a row
// or column short of its context show.
TEST(BlurView, TilesGiveTheWholePlanesBytes)
{
    struct tile_case {
        int width;
        int height;
        int channels;
        std::int64_t pixel_limit;
    };
    const tile_case cases[] = {
        {40, 200, 1, 40 * 33},        // bands of one row out
        {40, 200, 2, 40 * 50},        // bands of a few rows out
        {37, 1000, 1, 37 * 100 + 5},  // many bands, a partial last one
        {200, 300, 4, 200 * 300 - 1}, // one pixel over
        {400, 100, 3, 2500},          // rows too long: tiles across rows and columns
        {3000, 60, 1, 4096},          // tiles across columns alone
        {5000, 10, 2, 5000},
        {20, 20, 2, smallest_pixel_limit}, // one output pixel per tile
    };
    std::uint32_t seed = 500;
    for (const tile_case t : cases) {
        for (const layout& l : layouts) {
            const int threads = thread_counts[seed % 4];
            expect_planes_blurred_alone(
                {t.width, t.height, t.channels, &l, threads, 50.0f, t.pixel_limit}, seed++);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

class InterleavedEntries : public testing::TestWithParam<std::size_t> {};

// Each implementation's entry on every size of the schedule's table that
// it takes (at least narrow pixels each way), the channels, layouts and
// sigmas in turn as above.
TEST_P(InterleavedEntries, EachChannelIsItsPlaneBlurredAloneOnEveryScheduleSize)
{
    const blur_implementation& candidate = implementation_at(GetParam());
    if (!candidate.cpu_supports()) {
        GTEST_SKIP() << "this CPU cannot run the " << candidate.name << " blur";
    }
    constexpr int layout_count = sizeof layouts / sizeof layouts[0];
    int i = 0;
    for (const size_case s : sizes()) {
        if (s.width < schedule::narrow || s.height < schedule::narrow) {
            continue;
        }
        const view_case c{s.width,
                          s.height,
                          1 + i % 4,
                          &layouts[(i / 4) % layout_count],
                          1,
                          view_sigmas[(i / 5) % 4],
                          largest_pixel_limit,
                          &candidate};
        expect_planes_blurred_alone(c, static_cast<std::uint32_t>(i));
        if (HasFatalFailure()) {
            return;
        }
        ++i;
    }
}

// A band of interleaved channels goes in strips of pixels, a number that
// depends on the channels, from two strips' width on; each strip's second
// pass runs a chunk behind its first and reads columns kept from the strip
// before, and the last strip may be a single pixel. In place, the rows
// above each band are read from a copy of their input. Every layout on the
// widths around those edges, several bands tall.
TEST_P(InterleavedEntries, StripsAndBandsOfEveryChannelCount)
{
    const blur_implementation& candidate = implementation_at(GetParam());
    if (!candidate.cpu_supports()) {
        GTEST_SKIP() << "this CPU cannot run the " << candidate.name << " blur";
    }
    if (GetParam() == 0) {
        GTEST_SKIP() << "the plain loops blur the whole image at once, with no strips or bands";
    }
    std::uint32_t seed = 900;
    for (int channels = 1; channels <= 4; ++channels) {
        const int strip = schedule::interleaved_strip[channels];
        for (const int width : {2 * strip - 1, 2 * strip, 3 * strip + 1}) {
            for (const layout& l : layouts) {
                const int height = 2 * schedule::chunk + 1 + static_cast<int>(seed % 7);
                expect_planes_blurred_alone(
                    {width, height, channels, &l, 1, 20.0f, largest_pixel_limit, &candidate},
                    seed++);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// A band's window rows that lie inside the image and span whole chunks of
// byte columns are converted without the edge rule: the second band's
// window ends on the last row at height 2 chunks + KERNEL_RADIUS, one row
// before it or past it either side. Every channel count and layout, at a
// sigma whose outermost weights move a byte.
TEST_P(InterleavedEntries, WindowsEndingOnTheLastRow)
{
    const blur_implementation& candidate = implementation_at(GetParam());
    if (!candidate.cpu_supports()) {
        GTEST_SKIP() << "this CPU cannot run the " << candidate.name << " blur";
    }
    std::uint32_t seed = 1300;
    constexpr int edge = 2 * schedule::chunk + KERNEL_RADIUS;
    for (int height = edge - 1; height <= edge + 1; ++height) {
        for (int channels = 1; channels <= 4; ++channels) {
            for (const layout& l : layouts) {
                expect_planes_blurred_alone(
                    {97, height, channels, &l, 1, 20.0f, largest_pixel_limit, &candidate}, seed++);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// Several threads blur a colour image in pieces of a band by a strip of
// columns, each on its own: a piece's pass down the columns also covers the
// KERNEL_RADIUS columns on each side that its pass along the rows reads,
// and a wide piece goes in strips as a whole band does. Pieces of any width
// from a single pixel, starting anywhere, put together give the whole
// image's bytes, with the image's own edges at the first and last piece.
TEST_P(InterleavedEntries, PiecesOfBandsGiveTheWholeImage)
{
    const blur_implementation& candidate = implementation_at(GetParam());
    if (!candidate.cpu_supports()) {
        GTEST_SKIP() << "this CPU cannot run the " << candidate.name << " blur";
    }
    if (candidate.interleaved_piece == nullptr) {
        GTEST_SKIP() << "the " << candidate.name << " blur has no pieces: threads blur a channel "
                     << "at a time";
    }
    std::uint32_t seed = 1300;
    for (int channels = 1; channels <= 4; ++channels) {
        const int strip = schedule::interleaved_strip[channels];
        const std::vector<int> piece_widths[] = {
            {1, 15, KERNEL_RADIUS, 63, 200},
            {strip - 1, 2, strip + KERNEL_RADIUS + 1, 3 * strip + 5},
            {schedule::chunk, 4 * schedule::chunk},
        };
        for (const std::vector<int>& widths : piece_widths) {
            for (const layout& l : layouts) {
                if (l.in_place) {
                    continue; // pieces overwrite what their neighbours read
                }
                const int width = 3 * strip + 7 + static_cast<int>(seed % 5);
                const int height = schedule::chunk + 20 + static_cast<int>(seed % 3);
                expect_planes_blurred_alone({width, height, channels, &l, 1, 20.0f,
                                             largest_pixel_limit, &candidate, &widths},
                                            seed++);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// The interleaved entry has passes of its own (four channels go in quads),
// which must choose their arithmetic for the weights as the grey blur does:
// weights that no kernel has give the plain loops' bytes too.
TEST_P(InterleavedEntries, MatchThePlainLoopsForWeightsNoKernelHas)
{
    const blur_implementation& candidate = implementation_at(GetParam());
    if (!candidate.cpu_supports()) {
        GTEST_SKIP() << "this CPU cannot run the " << candidate.name << " blur";
    }
    if (std::string(candidate.name) == "neon") {
        GTEST_SKIP() << "NEON converts as to_pixel only the sums of build_kernel's weights";
    }
    if (GetParam() == 0) {
        GTEST_SKIP() << "the plain loops are the blur the other rows are held to";
    }
    const blur_implementation& plain = implementation_at(0);
    constexpr int width = 77;
    constexpr int height = 53;
    const auto blurred = [](const blur_implementation& entry, const bytes& pixels, int channels,
                            const kernel& weights) {
        bytes out(pixels.size());
        bytes workspace(entry.interleaved_workspace(width, height, channels) + 64);
        std::uint8_t* aligned =
            workspace.data() + (64 - reinterpret_cast<std::uintptr_t>(workspace.data()) % 64) % 64;
        entry.interleaved({pixels.data(), width * channels, out.data(), width * channels, width,
                           height, channels},
                          weights, aligned);
        return out;
    };
    for (int channels = 1; channels <= 4; ++channels) {
        const bytes pixels =
            noise_image(static_cast<std::size_t>(width) * height * channels, 40 + channels);
        for (const float centre : weights_no_kernel_has) {
            for (const float others : weights_no_kernel_has) {
                const kernel weights = odd_kernel(centre, others);
                ASSERT_EQ(blurred(candidate, pixels, channels, weights),
                          blurred(plain, pixels, channels, weights))
                    << candidate.name << ", " << channels << " channels, centre " << centre
                    << ", others " << others;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blur, InterleavedEntries, every_implementation(), implementation_name);

} // namespace gaussblur
