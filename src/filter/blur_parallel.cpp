// The threaded entry. The image is cut into slabs of whole bands, one per
// thread, the caller's included, and each slab is blurred in two steps
// (slab_step.h): every slab's edges step before any slab's rest. The
// threads take the slabs of each step one at a time, so that a thread the
// system starts late finds its slab done by another rather than holding up
// the call. The
// helper threads are started on first use, kept for later calls and used by
// one call at a time; a child after fork starts its own.
#include "blur_parallel.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "fp_environment.h"
#include "vector/schedule_constants.h"

namespace gaussblur {

namespace {

// Helpers beyond the caller's thread, at most: more than any machine's bands
// could keep busy at once on an ordinary image.
constexpr int most_helpers = 1023;
// Slabs per thread: more would even out threads that run slower, but a
// slab's first and last bands are copied whole before the rest, out of
// cache; on 8000 x 8000 with 4 to 16 threads two slabs per thread were
// slower than one.
constexpr int slabs_per_thread = 1;

// A ticket names a job: (its number * 2 + closed) * ticket_step + the
// helpers it may use. A closed job has all its slabs done.
constexpr unsigned ticket_step = 2048;
static_assert(most_helpers < static_cast<int>(ticket_step));

// A waiter checks this many times before it sleeps (about 2 ms on the Xeon
// of docs/speed.md): handing out a job and meeting between the steps take
// microseconds when the threads stay awake, and waking a sleeping one can
// take longer than a 1080p frame's slab; 4000 checks left 1080p on 16
// threads slower than on one. A helper that took no part in the last job
// sleeps at once, so that idle helpers take no time from the others.
constexpr int spins_before_sleep = 40000;

struct blur_job {
    const blur_implementation* implementation;
    std::uint8_t* image;
    std::uint8_t* scratch;
    int width;
    int height;
    const kernel* weights;
    int slabs;
    int bands;
};

struct worker_pool {
    pthread_mutex_t calls; // one call uses the pool at a time
    pthread_mutex_t lock;  // for sleeping and waking only
    pthread_cond_t changed;
    int sleepers;
    pthread_t helpers[most_helpers];
    unsigned ticket_at_start[most_helpers]; // the last job before each helper began
    int started;
    blur_job job;
    std::atomic<unsigned> ticket;
    std::atomic<int> active; // helpers inside the job
    std::atomic<int> edges_taken;
    std::atomic<int> edges_done;
    std::atomic<int> rest_taken;
    std::atomic<int> rest_done;
    std::atomic<bool> quitting; // helpers leave their loop and end
};

worker_pool pool = {PTHREAD_MUTEX_INITIALIZER,
                    PTHREAD_MUTEX_INITIALIZER,
                    PTHREAD_COND_INITIALIZER,
                    0,
                    {},
                    {},
                    0,
                    {},
                    {0},
                    {0},
                    {0},
                    {0},
                    {0},
                    {0},
                    {false}};

bool closed(unsigned ticket)
{
    return (ticket / ticket_step) % 2 == 1;
}

int helpers_of(unsigned ticket)
{
    return static_cast<int>(ticket % ticket_step);
}

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void wake_sleepers()
{
    pthread_mutex_lock(&pool.lock);
    if (pool.sleepers > 0) {
        pthread_cond_broadcast(&pool.changed);
    }
    pthread_mutex_unlock(&pool.lock);
}

template <typename Ready> void wait_until(Ready ready, int spins = spins_before_sleep)
{
    for (int i = 0; i < spins; ++i) {
        if (ready()) {
            return;
        }
        relax();
    }
    pthread_mutex_lock(&pool.lock);
    ++pool.sleepers;
    while (!ready()) {
        pthread_cond_wait(&pool.changed, &pool.lock);
    }
    --pool.sleepers;
    pthread_mutex_unlock(&pool.lock);
}

void blur_slab_of(const blur_job& job, int slab, slab_step step)
{
    using schedule::chunk;
    const auto first_band = static_cast<int>(std::int64_t{slab} * job.bands / job.slabs);
    const auto end_band = static_cast<int>(std::int64_t{slab + 1} * job.bands / job.slabs);
    const int y0 = first_band * chunk;
    const int y1 = end_band == job.bands ? job.height : end_band * chunk;
    job.implementation->slab(job.image, job.scratch, job.width, job.height, y0, y1, *job.weights,
                             step);
}

// Takes slabs of the job until none is left, each step in turn.
void take_slabs(const blur_job& job)
{
    const int slabs = job.slabs;
    for (int slab = pool.edges_taken.fetch_add(1); slab < slabs;
         slab = pool.edges_taken.fetch_add(1)) {
        blur_slab_of(job, slab, slab_step::edges);
        if (pool.edges_done.fetch_add(1, std::memory_order_acq_rel) + 1 == slabs) {
            wake_sleepers();
        }
    }
    wait_until([slabs] { return pool.edges_done.load(std::memory_order_acquire) >= slabs; });
    for (int slab = pool.rest_taken.fetch_add(1); slab < slabs;
         slab = pool.rest_taken.fetch_add(1)) {
        blur_slab_of(job, slab, slab_step::rest);
        if (pool.rest_done.fetch_add(1, std::memory_order_acq_rel) + 1 == slabs) {
            wake_sleepers();
        }
    }
}

void* run_helper(void* argument)
{
    const auto helper = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
    // Not the ticket as it is now: the job it was started for may already
    // have been handed out.
    unsigned seen = pool.ticket_at_start[helper];
    bool took_part = false;
    for (;;) {
        wait_until(
            [seen] {
                return pool.ticket.load(std::memory_order_acquire) != seen ||
                       pool.quitting.load(std::memory_order_acquire);
            },
            took_part ? spins_before_sleep : 0);
        if (pool.quitting.load(std::memory_order_acquire)) {
            return nullptr;
        }
        const unsigned ticket = pool.ticket.load(std::memory_order_acquire);
        seen = ticket;
        if (closed(ticket)) {
            continue;
        }
        took_part = helper < helpers_of(ticket);
        if (!took_part) {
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
            take_slabs(job);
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

// No call is under way while a process forks, and the child, which has only
// the forking thread, starts with no helpers and unheld locks.
void before_fork()
{
    pthread_mutex_lock(&pool.calls);
    pthread_mutex_lock(&pool.lock);
}

void after_fork_in_parent()
{
    pthread_mutex_unlock(&pool.lock);
    pthread_mutex_unlock(&pool.calls);
}

void after_fork_in_child()
{
    pthread_mutex_init(&pool.calls, nullptr);
    pthread_mutex_init(&pool.lock, nullptr);
    pthread_cond_init(&pool.changed, nullptr);
    pool.sleepers = 0;
    pool.started = 0;
}

pthread_once_t fork_handlers_registered = PTHREAD_ONCE_INIT;

// Runs when the library is unloaded (dlclose) or the program ends: the
// helpers' code is about to go, so they leave their loop and are joined
// first. No call is under way (a host that unloads the library while one of
// its threads still blurs through it has a fault of its own), and in a child
// after fork there are none to join.
__attribute__((destructor)) void stop_helpers()
{
    pthread_mutex_lock(&pool.calls);
    pthread_mutex_lock(&pool.lock);
    pool.quitting.store(true, std::memory_order_release);
    pthread_cond_broadcast(&pool.changed);
    pthread_mutex_unlock(&pool.lock);
    for (int helper = 0; helper < pool.started; ++helper) {
        pthread_join(pool.helpers[helper], nullptr);
    }
    pool.started = 0;
    pool.quitting.store(false, std::memory_order_relaxed);
    pthread_mutex_unlock(&pool.calls);
}

void register_fork_handlers()
{
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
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
    const int bands = height > 0 ? (height - 1) / schedule::chunk + 1 : 0;
    int used = threads >= 1 ? threads : usable_cpus();
    if (used > bands) {
        used = bands;
    }
    // Images narrower or shorter than a register's lanes are not cut into
    // bands: one thread blurs them.
    if (width < schedule::narrow || height < schedule::narrow) {
        used = 1;
    }
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A WebAssembly module built without threads has the caller's alone.
    used = 1;
#endif
    if (used > 1) {
        pthread_mutex_lock(&pool.calls);
        pthread_once(&fork_handlers_registered, register_fork_handlers);
        // The pool may hold more helpers than this call may use.
        const int helpers = start_helpers(used - 1);
        used = 1 + (helpers < used - 1 ? helpers : used - 1);
        if (used == 1) {
            pthread_mutex_unlock(&pool.calls);
        }
    }
    if (used == 1) {
        implementation.blur(image, scratch, width, height, weights);
        restore_fp_environment(caller);
        return;
    }
    const int slabs = used * slabs_per_thread < bands ? used * slabs_per_thread : bands;
    pool.job = {&implementation, image, scratch, width, height, &weights, slabs, bands};
    pool.edges_taken.store(0);
    pool.edges_done.store(0);
    pool.rest_taken.store(0);
    pool.rest_done.store(0);
    const unsigned number = pool.ticket.load() / ticket_step / 2 + 1;
    pool.ticket.store(number * 2 * ticket_step + static_cast<unsigned>(used - 1));
    wake_sleepers();
    take_slabs(pool.job);
    wait_until([slabs] { return pool.rest_done.load(std::memory_order_acquire) >= slabs; });
    pool.ticket.store((number * 2 + 1) * ticket_step);
    wait_until([] { return pool.active.load() == 0; });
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

} // namespace gaussblur
