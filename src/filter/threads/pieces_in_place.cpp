// In place without a copy of the image: a piece reads the image's rows as
// they were, and its output waits in a band of its own until the pieces
// that read its rows are done: the rows between a band's edges go into the
// image as soon as the band's own pieces are, each edge's once the band
// beside it is done too, moved by whichever thread finishes the last of
// those. The output a thread leaves waiting is bounded: its own
// run goes down the image in order, so that it waits on a band of its own
// for its next piece alone, besides its first band (on the run above) and
// its last (on the run below). A whole band waits in one of the thread's
// two slots; the first band of a run, whose first rows wait on the run
// above until near the end, keeps them in an edge of their own and frees its
// slot as soon as the next band is done. The pieces of the bands left over
// wait in those bands' own rows. A thread whose run is done takes others'
// units only while it has a slot free.
#include "threads/pieces_in_place.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include <sched.h>

#include "threads/thread_pool.h"
#include "vector/schedule_constants.h"

namespace gaussblur {

namespace {

// Slots for whole bands per thread. Two hold a run as it goes down the
// image: the band before the piece in hand, whose last rows wait on it,
// and that piece's; the first band's first rows, which wait on the whole
// run above, go into an edge of the run's own and hold no slot. Once its
// run is done, a thread's last band may wait on the run below, and each
// unit it takes from another's run holds a slot until the band above it
// is done, so that more slots balance the end better: on 4 CPUs, 1920 x
// 1080 and 3840 x 2160 uint16 in place took 1.06 to 1.08 times as long
// with two as with four. A call keeps as many as fit in the working memory
// kept between calls, down to two; with four always, 15 threads on an 8000
// x 8000 image of 16-bit samples needed more, allocated and faulted in
// afresh on every call.
constexpr int most_slots_per_thread = 4;
constexpr int least_slots_per_thread = 2;

// The slots a thread of plan has when it may keep most of them: no more
// than its run's bands and one more.
int slots_per_thread(const piece_plan& plan, int most)
{
    return plan.whole + 1 < most ? static_cast<int>(plan.whole) + 1 : most;
}

std::size_t whole_lines(std::size_t bytes)
{
    return (bytes + 63) / 64 * 64;
}

// A band's output moves in three parts: its first KERNEL_RADIUS rows,
// which the band above reads too, its last KERNEL_RADIUS, which the band
// below reads, and the rows between, which only its own pieces read.
enum band_part { top, middle, bottom, parts };

struct band_state {
    std::atomic<std::ptrdiff_t> left;        // pieces of the band not done yet
    std::atomic<std::uint32_t> moved[parts]; // words: RISC-V has no byte exchange
    std::atomic<int> parts_left;             // when none, a whole band's slot is free
    int slot;                                // where a whole band's output waits
    const std::uint8_t* top_rows;            // a whole band's first rows: its slot or an edge
};

struct alignas(64) free_slots {
    std::atomic<std::uint32_t> bits; // set: the slot is free; taken by its thread alone
};

struct in_place_job {
    const blur_implementation* path;
    const interleaved_image* image;
    const kernel* weights;
    const piece_plan* plan;
    std::uint8_t* workspaces;
    std::size_t workspace_bytes;
    std::size_t row_bytes;
    std::size_t band_bytes;
    std::size_t edge_bytes;
    int slots; // per thread
    band_state* bands;
    free_slots* free;
    // A band of room before the first, so that a view whose row y0 lands
    // on any band's output starts inside the memory.
    std::uint8_t* outputs;
};

std::ptrdiff_t first_left(const piece_plan& plan)
{
    return plan.whole * plan.threads;
}

// Output slot s of the whole bands, then a band of room per band left
// over.
std::uint8_t* slot_output(const in_place_job& job, std::ptrdiff_t s)
{
    return job.outputs + static_cast<std::size_t>(1 + s) * job.band_bytes;
}

std::uint8_t* left_output(const in_place_job& job, std::ptrdiff_t band)
{
    const std::ptrdiff_t slots = std::ptrdiff_t{job.plan->threads} * job.slots;
    return slot_output(job, slots + band - first_left(*job.plan));
}

// The edge where the first rows of run's first whole band wait, after the
// bands left over.
std::uint8_t* run_edge(const in_place_job& job, std::ptrdiff_t run)
{
    return left_output(job, job.plan->bands) + static_cast<std::size_t>(run) * job.edge_bytes;
}

int take_slot(const in_place_job& job, int self)
{
    std::atomic<std::uint32_t>& bits = job.free[self].bits;
    std::uint32_t seen = bits.load(std::memory_order_acquire);
    // Not reached by the bound above; should it be, another thread's band
    // frees a slot.
    while (seen == 0) {
        sched_yield();
        seen = bits.load(std::memory_order_acquire);
    }
    const int k = __builtin_ctz(seen);
    bits.fetch_and(~(std::uint32_t{1} << k), std::memory_order_acquire);
    return self * job.slots + k;
}

bool may_steal(const void* context, int self)
{
    const auto& job = *static_cast<const in_place_job*>(context);
    return job.free[self].bits.load(std::memory_order_acquire) != 0;
}

bool band_done(const in_place_job& job, std::ptrdiff_t band)
{
    return band < 0 || band >= job.plan->bands ||
           job.bands[band].left.load(std::memory_order_seq_cst) == 0;
}

// Moves part of band's output into the image once the pieces that read
// its rows are done, unless another thread has.
void move_when_read(const in_place_job& job, std::ptrdiff_t band, band_part part)
{
    if (band < 0 || band >= job.plan->bands || !band_done(job, band) ||
        (part == top && !band_done(job, band - 1)) ||
        (part == bottom && !band_done(job, band + 1))) {
        return;
    }
    band_state& state = job.bands[band];
    if (state.moved[part].exchange(1, std::memory_order_acq_rel) != 0) {
        return;
    }
    const interleaved_image& image = *job.image;
    const bool whole = band < first_left(*job.plan);
    const std::ptrdiff_t y0 = band * schedule::chunk;
    const std::ptrdiff_t rows =
        y0 + schedule::chunk < image.height ? std::ptrdiff_t{schedule::chunk} : image.height - y0;
    const std::ptrdiff_t starts[parts + 1] = {0, KERNEL_RADIUS, schedule::chunk - KERNEL_RADIUS,
                                              schedule::chunk};
    const std::ptrdiff_t r0 = starts[part] < rows ? starts[part] : rows;
    const std::ptrdiff_t r1 = starts[part + 1] < rows ? starts[part + 1] : rows;
    const std::uint8_t* const rows_at = !whole        ? left_output(job, band)
                                        : part == top ? state.top_rows
                                                      : slot_output(job, state.slot);
    const std::uint8_t* from = rows_at + static_cast<std::size_t>(r0) * job.row_bytes;
    for (std::ptrdiff_t r = r0; r < r1; ++r) {
        std::memcpy(image.destination + (y0 + r) * image.destination_stride, from, job.row_bytes);
        from += job.row_bytes;
    }
    // First rows that wait in an edge left the slot's count when they went
    // there.
    const bool from_edge = whole && part == top && rows_at != slot_output(job, state.slot);
    if (from_edge || state.parts_left.fetch_sub(1, std::memory_order_acq_rel) != 1 || !whole) {
        return;
    }
    const int slots = job.slots;
    job.free[state.slot / slots].bits.fetch_or(std::uint32_t{1} << (state.slot % slots),
                                               std::memory_order_release);
}

void in_place_unit(const void* context, int unit, int self)
{
    const auto& job = *static_cast<const in_place_job*>(context);
    const interleaved_image& image = *job.image;
    const piece p = piece_of(*job.plan, image.width, unit);
    if (p.x_begin == p.x_end) {
        return;
    }
    const std::ptrdiff_t band = p.y0 / schedule::chunk;
    const bool whole = band < first_left(*job.plan);
    const int slot = whole ? take_slot(job, self) : -1;
    std::uint8_t* const output = whole ? slot_output(job, slot) : left_output(job, band);
    // The image as the piece sees it: rows from the band above its own (so
    // that its own starts on a band edge), its output rows in output.
    interleaved_image view = image;
    view.destination_stride = static_cast<std::ptrdiff_t>(job.row_bytes);
    std::ptrdiff_t y0 = 0;
    view.destination = output;
    if (p.y0 > 0) {
        y0 = schedule::chunk;
        view.source = image.source + (p.y0 - y0) * image.source_stride;
        view.height = image.height - (p.y0 - y0);
        view.destination = output - static_cast<std::size_t>(y0) * job.row_bytes;
    }
    job.path->interleaved_piece(
        view, *job.weights, job.workspaces + static_cast<std::size_t>(self) * job.workspace_bytes,
        y0, p.x_begin, p.x_end);
    band_state& state = job.bands[band];
    if (whole) {
        state.slot = slot;
        state.top_rows = output;
        // A run's first band waits on the last of the run above, done near
        // the end: its first rows wait in the run's edge, so that its slot
        // is free once the next band is done. Published with the band.
        const std::ptrdiff_t at = unit % job.plan->per_thread;
        if (at == job.plan->per_thread - job.plan->whole && !band_done(job, band - 1)) {
            std::uint8_t* const edge = run_edge(job, unit / job.plan->per_thread);
            const std::ptrdiff_t rows = image.height - p.y0;
            std::memcpy(edge, output,
                        job.row_bytes *
                            static_cast<std::size_t>(rows < KERNEL_RADIUS ? rows : KERNEL_RADIUS));
            state.top_rows = edge;
            state.parts_left.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    if (state.left.fetch_sub(1, std::memory_order_seq_cst) == 1) {
        move_when_read(job, band, middle);
        move_when_read(job, band, top);
        move_when_read(job, band, bottom);
        move_when_read(job, band - 1, bottom);
        move_when_read(job, band + 1, top);
    }
}

std::size_t states_bytes(const piece_plan& plan)
{
    return whole_lines(sizeof(band_state) * static_cast<std::size_t>(plan.bands)) +
           sizeof(free_slots) * static_cast<std::size_t>(plan.threads);
}

// The bytes of a call in place whose threads have slots slots each.
std::size_t bytes_with_slots(const interleaved_image& image, const piece_plan& plan,
                             std::size_t sample_bytes, int slots)
{
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) *
                                  static_cast<std::size_t>(image.channels) * sample_bytes;
    const std::size_t band_bytes = whole_lines(row_bytes * schedule::chunk);
    const auto outputs = static_cast<std::size_t>(1 + plan.threads * slots_per_thread(plan, slots) +
                                                  (plan.bands - first_left(plan)));
    const std::size_t edges =
        static_cast<std::size_t>(plan.threads) * whole_lines(row_bytes * KERNEL_RADIUS);
    return states_bytes(plan) + outputs * band_bytes + edges;
}

// The most slots per thread whose bytes fit in room, at least the least.
int slots_in(const interleaved_image& image, const piece_plan& plan, std::size_t sample_bytes,
             std::size_t room)
{
    int slots = most_slots_per_thread;
    while (slots > least_slots_per_thread &&
           bytes_with_slots(image, plan, sample_bytes, slots) > room) {
        --slots;
    }
    return slots;
}

} // namespace

std::size_t in_place_bytes(const interleaved_image& image, const piece_plan& plan,
                           std::size_t sample_bytes, std::size_t room)
{
    return bytes_with_slots(image, plan, sample_bytes, slots_in(image, plan, sample_bytes, room));
}

// clang-tidy does not see the writes through the pieces' workspaces.
// NOLINTBEGIN(readability-non-const-parameter)
void blur_pieces_in_place(const blur_implementation& path, const interleaved_image& image,
                          const kernel& weights, const piece_plan& plan, std::size_t sample_bytes,
                          std::uint8_t* workspaces, std::size_t workspace_bytes,
                          std::uint8_t* memory, std::size_t memory_bytes)
{
    const int slots = slots_per_thread(plan, slots_in(image, plan, sample_bytes, memory_bytes));
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) *
                                  static_cast<std::size_t>(image.channels) * sample_bytes;
    auto* bands = reinterpret_cast<band_state*>(memory);
    for (std::ptrdiff_t b = 0; b < plan.bands; ++b) {
        new (bands + b)
            band_state{{b < first_left(plan) ? 1 : 0}, {{0}, {0}, {0}}, {parts}, -1, nullptr};
    }
    // The bands left over are cut into pieces, as many as are not empty.
    for (int t = 0; t < plan.threads && first_left(plan) < plan.bands; ++t) {
        for (int place = 0; place < plan.per_thread; ++place) {
            const piece p = piece_of(plan, image.width, t * plan.per_thread + place);
            if (p.x_begin != p.x_end && p.y0 / schedule::chunk >= first_left(plan)) {
                bands[p.y0 / schedule::chunk].left.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    auto* free = reinterpret_cast<free_slots*>(
        memory + whole_lines(sizeof(band_state) * static_cast<std::size_t>(plan.bands)));
    for (int t = 0; t < plan.threads; ++t) {
        new (free + t) free_slots{{(std::uint32_t{1} << slots) - 1}};
    }
    const in_place_job job{&path,
                           &image,
                           &weights,
                           &plan,
                           workspaces,
                           workspace_bytes,
                           row_bytes,
                           whole_lines(row_bytes * schedule::chunk),
                           whole_lines(row_bytes * KERNEL_RADIUS),
                           slots,
                           bands,
                           free,
                           memory + states_bytes(plan)};
    run_units(plan.units, plan.threads, in_place_unit, &job, may_steal);
}
// NOLINTEND(readability-non-const-parameter)

} // namespace gaussblur
