// The threaded entry and its pool (docs/design.md explains them with their
// figures). On a vector path the pool runs pieces that wait for none
// (interleaved_threads.cpp); the plain loops, and a call without working
// memory for those, take the schedule of pieces that follows.
//
// The image is cut into pieces of one band's rows (schedule::chunk) by a
// strip of columns. A piece's first pass (down the columns, into the band's
// scratch) reads the image rows of its band and the bands beside, in its
// columns; its second pass (along the rows) reads its band's scratch in its
// columns and the strips beside, and overwrites its band's image rows in
// its columns. So a second pass may run once the first passes of its own
// piece, the pieces on either side and those above and below are done: those
// are all that read what it overwrites or write what it reads. Nothing else
// orders the pieces: there is no meeting point of all threads.
//
// Each thread of a call owns an equal run of consecutive pieces, band by
// band, for their second passes, and takes them in order; before one it does
// whichever of its five first passes no thread has taken (one that another
// is doing, it waits for). In order that is the first pass of the piece
// below, then the second of this one: the rows a second pass reads were
// written a band ago, by the same core, still in its caches. The first
// passes along the top edge of a run are taken by its owner at its start,
// before the thread above reaches them. With the same image shape and thread
// count the next call gives each thread the same run: what it reads first
// is what it wrote the call before. A thread whose run is done takes second
// passes from the end of another's run, so a thread the system starts late
// or runs slowly holds up no one.
//
// The helper threads are started on first use and kept; one call uses them
// at a time. After a call they wait for the next one spinning only while
// calls come close together, and sleep otherwise: a program that blurs a
// frame now and then pays for its blur, not for idle helpers. A child after
// fork starts its own; unloading the library ends them.
#include "blur_parallel.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "fp_environment.h"
#include "interleaved_threads.h"
#include "vector/schedule_constants.h"

namespace gaussblur {

namespace {

// Helpers beyond the caller's thread, at most: more than any machine's
// pieces could keep busy at once on an ordinary image.
constexpr int most_helpers = 1023;
constexpr int most_threads = most_helpers + 1;
// Strips are at most this wide: a band's first and second passes over 1024
// columns stay in the second-level cache (schedule_constants.h).
constexpr int widest_strip = schedule::strip;
// and at least this wide, where the bands alone are too few to give each
// thread pieces_per_thread pieces: a narrower strip loads its window's
// extra columns more often.
constexpr int narrowest_strip = 2 * schedule::chunk;
// Enough for taking from others' runs to even out threads that start late
// or run slowly (17 bands of 1080p give 136 pieces on 15 threads).
constexpr int pieces_per_thread = 8;

// A ticket names a job: (its number * 2 + closed) * ticket_step + the
// helpers it may use. A closed job has all its pieces done; it still names
// its helpers, so that one which comes too late for it still knows that it
// was wanted and spins for the next call rather than falling asleep, late
// for that one too.
constexpr unsigned ticket_step = 2048;
static_assert(most_helpers < static_cast<int>(ticket_step));

// Calls that start within this long of the last one's end are close
// together: the helpers then spin that long for the next before they sleep.
// Waking a sleeping helper takes tens of microseconds, a 1080p frame's
// share on 15 threads about 200.
constexpr std::int64_t close_calls_ns = 1000000;
// Waits inside a call (for a first pass another thread is doing, for the
// last pieces) spin this long before they sleep: a thread the system has
// set aside can keep the others waiting far longer.
constexpr std::int64_t in_call_spin_ns = 1000000;

// Where a piece's first pass stands.
enum : std::uint32_t { not_taken, taken, done };
// A piece's first pass: a word, not a byte, because RISC-V has no byte-wide
// compare-and-swap and GCC would call libatomic for one.
using piece_state = std::atomic<std::uint32_t>;

struct blur_job {
    const blur_implementation* implementation;
    std::uint8_t* image;
    std::uint8_t* scratch;
    int width;
    int height;
    const kernel* weights;
    int threads;
    int bands;
    int strips; // pieces across a band
    int chunks_across;
    int pieces;
    piece_state* first_passes; // a state per piece
    // A job of units that depend on no other has these instead: its pieces
    // are the units, each done whole, in one go.
    unit_work work = nullptr;
    const void* context = nullptr;
};

// The second passes left of a thread's run: next << 32 | end. The owner
// takes next, the others end - 1; a cache line each.
struct alignas(64) run_left {
    std::atomic<std::uint64_t> left{0};
};

// Where waiters sleep, and how many do.
struct sleep_place {
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    std::atomic<int> sleepers{0};
};

// The counter every second pass adds to and each run's word have cache
// lines of their own, which the padding is for.
struct worker_pool { // NOLINT(clang-analyzer-optin.performance.Padding)
    pthread_mutex_t calls = PTHREAD_MUTEX_INITIALIZER; // one call uses the pool at a time
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;  // for sleeping and waking only
    // Waits inside a call and helpers waiting for the next one sleep apart:
    // a finished first pass wakes only those inside the call, not every
    // helper that the call does not use.
    sleep_place in_call;
    sleep_place between_calls;
    pthread_t helpers[most_helpers] = {};
    unsigned ticket_at_start[most_helpers] = {}; // the last job before each helper began
    int started = 0;
    std::int64_t last_end_ns = 0; // when the last call ended, under calls
    // Room for pieces_room first-pass states; atomic only so that a child
    // forked by another thread sees them change in order.
    std::atomic<piece_state*> first_passes{nullptr};
    std::atomic<int> pieces_room{0};
    blur_job job = {};
    std::atomic<unsigned> ticket{0};
    std::atomic<int> active{0};          // helpers inside the job
    std::atomic<bool> quitting{false};   // helpers leave their loop and end
    std::atomic<bool> spin_after{false}; // calls come close together
    alignas(64) std::atomic<int> second_passes_done{0};
    run_left runs[most_threads];
};

worker_pool pool;

bool closed(unsigned ticket)
{
    return (ticket / ticket_step) % 2 == 1;
}

int helpers_of(unsigned ticket)
{
    return static_cast<int>(ticket % ticket_step);
}

std::int64_t now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// After a change that a waiter may sleep on. A waiter counts itself among
// the sleepers before its last look, under the lock it sleeps with, so
// either it sees the change or this sees it.
void wake_sleepers(sleep_place& place = pool.in_call)
{
    if (place.sleepers.load(std::memory_order_seq_cst) == 0) {
        return;
    }
    pthread_mutex_lock(&pool.lock);
    pthread_cond_broadcast(&place.changed);
    pthread_mutex_unlock(&pool.lock);
}

template <typename Ready>
void wait_until(Ready ready, std::int64_t spin_ns, sleep_place& place = pool.in_call)
{
    if (spin_ns > 0) {
        const std::int64_t until = now_ns() + spin_ns;
        do {
            for (int i = 0; i < 64; ++i) {
                if (ready()) {
                    return;
                }
                relax();
            }
        } while (now_ns() < until);
    }
    pthread_mutex_lock(&pool.lock);
    place.sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (!ready()) {
        pthread_cond_wait(&place.changed, &pool.lock);
    }
    place.sleepers.fetch_sub(1, std::memory_order_relaxed);
    pthread_mutex_unlock(&pool.lock);
}

std::uint64_t run_of(int first, int end)
{
    return std::uint64_t{static_cast<std::uint32_t>(first)} << 32 | static_cast<std::uint32_t>(end);
}

// Takes a piece of run: its first left when front, else its last. -1 when
// none is left.
int take_from(run_left& run, bool front)
{
    std::uint64_t left = run.left.load(std::memory_order_relaxed);
    for (;;) {
        const auto next = static_cast<std::uint32_t>(left >> 32);
        const auto end = static_cast<std::uint32_t>(left);
        if (next >= end) {
            return -1;
        }
        const std::uint64_t after = front ? left + (std::uint64_t{1} << 32) : left - 1;
        if (run.left.compare_exchange_weak(left, after, std::memory_order_relaxed)) {
            return static_cast<int>(front ? next : end - 1);
        }
    }
}

// The next second pass for thread self: its own first, then the others'
// from the next thread on. -1 when none is left.
int take_piece(int self, int threads)
{
    const int own = take_from(pool.runs[self], true);
    if (own >= 0) {
        return own;
    }
    for (int k = 1; k < threads; ++k) {
        const int other = self + k < threads ? self + k : self + k - threads;
        const int piece = take_from(pool.runs[other], false);
        if (piece >= 0) {
            return piece;
        }
    }
    return -1;
}

void blur_piece_of(const blur_job& job, int band, int strip, blur_pass pass)
{
    using schedule::chunk;
    const int y0 = band * chunk;
    const int y1 = y0 + chunk < job.height ? y0 + chunk : job.height;
    const auto column_at = [&job](int s) {
        const int x = static_cast<int>(std::int64_t{s} * job.chunks_across / job.strips) * chunk;
        return x < job.width ? x : job.width;
    };
    job.implementation->piece(job.image, job.scratch, job.width, job.height, y0, y1,
                              column_at(strip), column_at(strip + 1), *job.weights, pass);
}

// Whether the first pass of a piece is done, doing it here if no thread has
// taken it; false while another thread is doing it. Pieces outside the
// image have none.
bool first_pass_done(const blur_job& job, int band, int strip)
{
    if (band < 0 || band >= job.bands || strip < 0 || strip >= job.strips) {
        return true;
    }
    piece_state& state = job.first_passes[band * job.strips + strip];
    std::uint32_t seen = state.load(std::memory_order_acquire);
    if (seen == done) {
        return true;
    }
    if (seen == not_taken &&
        state.compare_exchange_strong(seen, taken, std::memory_order_acquire)) {
        blur_piece_of(job, band, strip, blur_pass::down_columns);
        state.store(done, std::memory_order_seq_cst);
        wake_sleepers();
        return true;
    }
    return seen == done;
}

// Whether the five first passes that a piece's second pass needs are done,
// doing those no thread has taken; every one is tried, so that the others'
// are under way while the caller does something else.
bool first_passes_done(const blur_job& job, int band, int strip)
{
    bool all = first_pass_done(job, band - 1, strip);
    all = first_pass_done(job, band, strip - 1) && all;
    all = first_pass_done(job, band, strip) && all;
    all = first_pass_done(job, band, strip + 1) && all;
    return first_pass_done(job, band + 1, strip) && all;
}

// The same once none of them is left to take: only a look, which a waiter
// may take under the pool's lock.
bool first_passes_seen_done(const blur_job& job, int piece)
{
    const int band = piece / job.strips;
    const int strip = piece % job.strips;
    const auto seen_done = [&job](int b, int s) {
        return b < 0 || b >= job.bands || s < 0 || s >= job.strips ||
               job.first_passes[b * job.strips + s].load(std::memory_order_acquire) == done;
    };
    return seen_done(band - 1, strip) && seen_done(band, strip - 1) && seen_done(band, strip) &&
           seen_done(band, strip + 1) && seen_done(band + 1, strip);
}

void count_done(const blur_job& job)
{
    if (pool.second_passes_done.fetch_add(1, std::memory_order_seq_cst) + 1 == job.pieces) {
        wake_sleepers();
    }
}

void second_pass(const blur_job& job, int piece)
{
    blur_piece_of(job, piece / job.strips, piece % job.strips, blur_pass::along_rows);
    count_done(job);
}

// Second passes put aside while a first pass they need is under way on
// another thread, at most: one set aside (a thread that the system stopped
// in the middle of a first pass) can hold up every piece beside it.
constexpr int most_put_aside = 8;

// Thread self's part of the job: second passes, each after the first
// passes it depends on, until none is left. One whose first passes another
// thread is still doing is put aside for later rather than waited for.
void take_part(const blur_job& job, int self)
{
    if (job.work != nullptr) {
        for (int unit = take_piece(self, job.threads); unit >= 0;
             unit = take_piece(self, job.threads)) {
            job.work(job.context, unit, self);
            count_done(job);
        }
        return;
    }
    int aside[most_put_aside];
    int put_aside = 0;
    for (int piece = take_piece(self, job.threads); piece >= 0;
         piece = take_piece(self, job.threads)) {
        // What was put aside first, as soon as it can go.
        int kept = 0;
        for (int i = 0; i < put_aside; ++i) {
            if (first_passes_done(job, aside[i] / job.strips, aside[i] % job.strips)) {
                second_pass(job, aside[i]);
            } else {
                aside[kept++] = aside[i];
            }
        }
        put_aside = kept;
        if (first_passes_done(job, piece / job.strips, piece % job.strips)) {
            second_pass(job, piece);
            continue;
        }
        if (put_aside == most_put_aside) {
            // Full: the oldest is waited for.
            const int oldest = aside[0];
            wait_until([&job, oldest] { return first_passes_seen_done(job, oldest); },
                       in_call_spin_ns);
            second_pass(job, oldest);
            for (int i = 1; i < put_aside; ++i) {
                aside[i - 1] = aside[i];
            }
            --put_aside;
        }
        aside[put_aside++] = piece;
    }
    for (int i = 0; i < put_aside; ++i) {
        const int piece = aside[i];
        wait_until([&job, piece] { return first_passes_seen_done(job, piece); }, in_call_spin_ns);
        second_pass(job, piece);
    }
}

void* run_helper(void* argument)
{
    const auto helper = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
    // Not the ticket as it is now: the job it was started for may already
    // have been handed out.
    unsigned seen = pool.ticket_at_start[helper];
    bool wanted = false;
    for (;;) {
        const bool spin = wanted && pool.spin_after.load(std::memory_order_relaxed);
        wait_until(
            [seen] {
                return pool.ticket.load(std::memory_order_acquire) != seen ||
                       pool.quitting.load(std::memory_order_acquire);
            },
            spin ? close_calls_ns : 0, pool.between_calls);
        if (pool.quitting.load(std::memory_order_acquire)) {
            return nullptr;
        }
        const unsigned ticket = pool.ticket.load(std::memory_order_acquire);
        seen = ticket;
        wanted = helper < helpers_of(ticket);
        if (!wanted || closed(ticket)) {
            continue;
        }
        // Inside the job only while it is still open: the caller closes it
        // before it waits for the helpers inside to leave, so one of the two
        // sees the other.
        pool.active.fetch_add(1, std::memory_order_seq_cst);
        if (pool.ticket.load(std::memory_order_seq_cst) == ticket) {
            const blur_job job = pool.job;
            // A thread inherits its creator's modes; the job is computed in
            // the default ones whatever they were.
            const fp_environment inherited = enter_default_fp_environment();
            take_part(job, helper + 1);
            restore_fp_environment(inherited);
        }
        pool.active.fetch_sub(1, std::memory_order_seq_cst);
        wake_sleepers();
    }
}

// Starts helpers until there are wanted of them, or until the system
// refuses one; returns how many there are.
int start_helpers(int wanted)
{
    if (wanted > most_helpers) {
        wanted = most_helpers;
    }
    if (pool.started >= wanted) {
        return pool.started;
    }
    // Process signals are left to the program's own threads.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    while (pool.started < wanted) {
        void* argument = reinterpret_cast<void*>(static_cast<std::intptr_t>(pool.started));
        pool.ticket_at_start[pool.started] = pool.ticket.load(std::memory_order_relaxed);
        if (pthread_create(&pool.helpers[pool.started], nullptr, run_helper, argument) != 0) {
            break;
        }
        ++pool.started;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return pool.started;
}

// Room for the first-pass states of pieces pieces; false when the system
// has none to give.
bool room_for(int pieces)
{
    if (pool.pieces_room.load(std::memory_order_relaxed) >= pieces) {
        return true;
    }
    void* room = std::malloc(sizeof(piece_state) * static_cast<std::size_t>(pieces));
    if (room == nullptr) {
        return false;
    }
    auto* states = static_cast<piece_state*>(room);
    for (int p = 0; p < pieces; ++p) {
        new (states + p) piece_state(not_taken);
    }
    // The old room goes last: a child forked meanwhile (by another thread)
    // finds room that is still its own, at worst with its size too small.
    void* old = static_cast<void*>(pool.first_passes.load(std::memory_order_relaxed));
    pool.pieces_room.store(0, std::memory_order_release);
    pool.first_passes.store(states, std::memory_order_release);
    pool.pieces_room.store(pieces, std::memory_order_release);
    std::free(old);
    return true;
}

// A child after fork has only the thread that forked, so no call of its own
// is under way there, whatever the parent's other threads were doing: it
// starts with no helpers, unheld locks and no job. Nothing waits in the
// parent, so a fork beside a thread that loops on the threaded entry returns
// at once; the bytes that thread was blurring are copied as they stood, as
// any memory another thread is writing.
void after_fork_in_child()
{
    pthread_mutex_init(&pool.calls, nullptr);
    pthread_mutex_init(&pool.lock, nullptr);
    pthread_cond_init(&pool.in_call.changed, nullptr);
    pool.in_call.sleepers.store(0);
    pthread_cond_init(&pool.between_calls.changed, nullptr);
    pool.between_calls.sleepers.store(0);
    pool.started = 0;
    pool.last_end_ns = 0;
    pool.spin_after.store(false);
    pool.active.store(0);
    pool.quitting.store(false);
    pool.second_passes_done.store(0);
    const unsigned number = pool.ticket.load() / ticket_step / 2;
    pool.ticket.store((number * 2 + 1) * ticket_step);
}

pthread_once_t fork_handlers_registered = PTHREAD_ONCE_INIT;

void register_fork_handlers()
{
    pthread_atfork(nullptr, nullptr, after_fork_in_child);
}

// Runs when the library is unloaded (dlclose) or the program ends: the
// helpers' code is about to go, so they leave their loop and are joined
// first. No call is under way (a host that unloads the library while one of
// its threads still blurs through it has a fault of its own), and in a child
// after fork there are none to join.
__attribute__((destructor)) void stop_helpers()
{
    pthread_mutex_lock(&pool.calls);
    pthread_mutex_lock(&pool.lock);
    pool.quitting.store(true, std::memory_order_seq_cst);
    pthread_cond_broadcast(&pool.between_calls.changed);
    pthread_cond_broadcast(&pool.in_call.changed);
    pthread_mutex_unlock(&pool.lock);
    for (int helper = 0; helper < pool.started; ++helper) {
        pthread_join(pool.helpers[helper], nullptr);
    }
    pool.started = 0;
    pool.quitting.store(false, std::memory_order_relaxed);
    std::free(static_cast<void*>(pool.first_passes.load(std::memory_order_relaxed)));
    pool.first_passes.store(nullptr, std::memory_order_relaxed);
    pool.pieces_room.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&pool.calls);
}

// Hands the job to its helpers and takes part in it; the caller holds
// pool.calls.
void run_job(blur_job job)
{
    const int used = job.threads;
    if (job.work == nullptr) {
        job.first_passes = pool.first_passes.load(std::memory_order_relaxed);
        for (int p = 0; p < job.pieces; ++p) {
            job.first_passes[p].store(not_taken, std::memory_order_relaxed);
        }
    }
    for (int t = 0; t < used; ++t) {
        const auto first = static_cast<int>(std::int64_t{t} * job.pieces / used);
        const auto end = static_cast<int>(std::int64_t{t + 1} * job.pieces / used);
        pool.runs[t].left.store(run_of(first, end), std::memory_order_relaxed);
    }
    pool.second_passes_done.store(0, std::memory_order_relaxed);
    pool.job = job;
    const std::int64_t start = now_ns();
    pool.spin_after.store(pool.last_end_ns != 0 && start - pool.last_end_ns < close_calls_ns,
                          std::memory_order_relaxed);
    const unsigned number = pool.ticket.load() / ticket_step / 2 + 1;
    pool.ticket.store(number * 2 * ticket_step + static_cast<unsigned>(used - 1),
                      std::memory_order_seq_cst);
    wake_sleepers(pool.between_calls);
    take_part(job, 0);
    wait_until(
        [&job] { return pool.second_passes_done.load(std::memory_order_acquire) >= job.pieces; },
        in_call_spin_ns);
    pool.ticket.store((number * 2 + 1) * ticket_step + static_cast<unsigned>(used - 1),
                      std::memory_order_seq_cst);
    wait_until([] { return pool.active.load(std::memory_order_seq_cst) == 0; }, in_call_spin_ns);
    pool.last_end_ns = now_ns();
}

// The pool for a call of up to used threads: how many it may use, at least
// 1; above 1 the caller holds pool.calls and unlocks it after its job.
// first_pass_states is the room the job needs for its pieces' states.
int take_pool(int used, int first_pass_states)
{
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A WebAssembly module built without threads has the caller's alone.
    used = 1;
#endif
    if (used <= 1) {
        return 1;
    }
    pthread_once(&fork_handlers_registered, register_fork_handlers);
    pthread_mutex_lock(&pool.calls);
    // The pool may hold more helpers than this call may use.
    const int helpers = start_helpers(used - 1);
    used = 1 + (helpers < used - 1 ? helpers : used - 1);
    if (used == 1 || (first_pass_states > 0 && !room_for(first_pass_states))) {
        pthread_mutex_unlock(&pool.calls);
        return 1;
    }
    return used;
}

} // namespace

int usable_cpus()
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) {
            return count;
        }
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online < 1 << 20 ? online : 1 << 20) : 1;
}

void blur_image_parallel_with(const blur_implementation& implementation, std::uint8_t* image,
                              std::uint8_t* scratch, int width, int height, const kernel& weights,
                              int threads)
{
    const fp_environment caller = enter_default_fp_environment();
    using schedule::chunk;
    int used = threads >= 1 ? threads : usable_cpus();
    // Images narrower or shorter than a register's lanes are not cut into
    // bands: one thread blurs them.
    if (width < schedule::narrow || height < schedule::narrow) {
        used = 1;
    }
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
    // Pieces that wait for none, where the path has them; without working
    // memory for each thread's band, one thread.
    if (used > 1 && implementation.interleaved_piece != nullptr) {
        if (!blur_plane_on_threads(implementation, image, scratch, width, height, weights, used)) {
            implementation.blur(image, scratch, width, height, weights);
        }
        restore_fp_environment(caller);
        return;
    }
#endif
    if (implementation.piece == nullptr) {
        used = 1;
    }
    const int bands = used > 1 ? (height - 1) / chunk + 1 : 1;
    const int chunks_across = used > 1 ? (width - 1) / chunk + 1 : 1;
    // Strips as wide as the cache allows, narrower while the pieces are too
    // few for the threads, never narrower than narrowest_strip.
    const int fewest_strips = (chunks_across * chunk + widest_strip - 1) / widest_strip;
    const int most_strips = chunks_across * chunk / narrowest_strip;
    const std::int64_t wanted = std::int64_t{pieces_per_thread} * used;
    int strips = static_cast<int>((wanted + bands - 1) / bands);
    strips = strips > most_strips ? most_strips : strips;
    strips = strips < fewest_strips ? fewest_strips : strips;
    strips = strips < 1 ? 1 : strips;
    const std::int64_t pieces = std::int64_t{bands} * strips;
    used = used < pieces ? used : static_cast<int>(pieces);
    used = take_pool(used, static_cast<int>(pieces));
    if (used == 1) {
        implementation.blur(image, scratch, width, height, weights);
        restore_fp_environment(caller);
        return;
    }
    run_job({&implementation, image, scratch, width, height, &weights, used, bands, strips,
             chunks_across, static_cast<int>(pieces), nullptr});
    pthread_mutex_unlock(&pool.calls);
    restore_fp_environment(caller);
}

void blur_image_parallel(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                         const kernel& weights, int threads)
{
    if (width < 1 || height < 1) {
        return; // no image: neither buffer is touched
    }
    blur_image_parallel_with(active_blur(), image, scratch, width, height, weights, threads);
}

void run_units(int units, int threads, unit_work work, const void* context)
{
    const fp_environment caller = enter_default_fp_environment();
    const int used = take_pool(threads < units ? threads : units, 0);
    if (used == 1) {
        for (int unit = 0; unit < units; ++unit) {
            work(context, unit, 0);
        }
    } else {
        blur_job job{};
        job.threads = used;
        job.pieces = units;
        job.bands = units; // one piece each, as a row of pieces
        job.strips = 1;
        job.work = work;
        job.context = context;
        run_job(job);
        pthread_mutex_unlock(&pool.calls);
    }
    restore_fp_environment(caller);
}

} // namespace gaussblur
