// The threaded entry. The image is cut into slabs of whole bands, one per
// thread, the caller's included; a slab's first pass reads rows that the
// second pass of the slab beside it overwrites, so every slab does that
// reading first and all meet once at a barrier (slab_barrier.h). The helper
// threads are started on first use, kept for later calls and used by one
// call at a time; a child after fork starts its own.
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
constexpr unsigned ticket_step = 2048;
static_assert(most_helpers + 1 < static_cast<int>(ticket_step));

// A waiter checks this many times before it sleeps: handing out a job and
// meeting at the barrier take microseconds when the threads stay awake, and
// a 1080p frame on many cores takes a few hundred.
constexpr int spins_before_sleep = 20000;

struct blur_job {
    const blur_implementation* implementation;
    std::uint8_t* image;
    std::uint8_t* scratch;
    int width;
    int height;
    const kernel* weights;
    int slabs; // the caller's and the helpers', one each
    int bands;
};

// A counter that threads wait on until it reaches a value: spinning first,
// then asleep on the pool's condition variable.
struct worker_pool {
    pthread_mutex_t calls; // one call uses the pool at a time
    pthread_mutex_t lock;  // for sleeping and waking only
    pthread_cond_t changed;
    int sleepers;
    pthread_t helpers[most_helpers];
    unsigned ticket_at_start[most_helpers]; // the last job before each helper began
    int started;
    blur_job job;
    // The job's number times ticket_step plus its count of slabs: a helper
    // that takes no part in a job reads this alone, never the job.
    std::atomic<unsigned> ticket;
    std::atomic<int> arrived;  // slabs at the barrier
    std::atomic<int> finished; // helpers done with the job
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
                    {0}};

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

template <typename Ready> void wait_until(Ready ready)
{
    for (int i = 0; i < spins_before_sleep; ++i) {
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

void meet_at_barrier(void* context)
{
    (void)context;
    const int slabs = pool.job.slabs;
    if (pool.arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == slabs) {
        wake_sleepers();
        return;
    }
    wait_until([slabs] { return pool.arrived.load(std::memory_order_acquire) >= slabs; });
}

void blur_slab_of(const blur_job& job, int slab)
{
    using schedule::chunk;
    const auto first_band = static_cast<int>(std::int64_t{slab} * job.bands / job.slabs);
    const auto end_band = static_cast<int>(std::int64_t{slab + 1} * job.bands / job.slabs);
    const int y0 = first_band * chunk;
    const int y1 = end_band == job.bands ? job.height : end_band * chunk;
    const slab_barrier barrier = {meet_at_barrier, nullptr};
    job.implementation->slab(job.image, job.scratch, job.width, job.height, y0, y1, *job.weights,
                             barrier);
}

void* run_helper(void* argument)
{
    const auto helper = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
    // Not the ticket as it is now: the job it was started for may already
    // have been handed out.
    unsigned seen = pool.ticket_at_start[helper];
    for (;;) {
        wait_until([seen] { return pool.ticket.load(std::memory_order_acquire) != seen; });
        seen = pool.ticket.load(std::memory_order_acquire);
        // The caller does not hand out another job before this one's
        // helpers are done with it, so a helper of this job reads it whole.
        if (helper + 1 >= static_cast<int>(seen % ticket_step)) {
            continue;
        }
        const blur_job job = pool.job;
        // A thread inherits its creator's modes; the job is computed in the
        // default ones whatever they were.
        const fp_environment inherited = enter_default_fp_environment();
        blur_slab_of(job, helper + 1);
        restore_fp_environment(inherited);
        pool.finished.fetch_add(1, std::memory_order_acq_rel);
        wake_sleepers();
    }
    return nullptr;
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
        pthread_detach(pool.helpers[pool.started]);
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
    int slabs = threads >= 1 ? threads : usable_cpus();
    if (slabs > bands) {
        slabs = bands;
    }
    // Images narrower or shorter than a register's lanes are not cut into
    // bands: one thread blurs them.
    if (width < schedule::narrow || height < schedule::narrow) {
        slabs = 1;
    }
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A WebAssembly module built without threads has the caller's alone.
    slabs = 1;
#endif
    if (slabs <= 1) {
        implementation.blur(image, scratch, width, height, weights);
        restore_fp_environment(caller);
        return;
    }
    pthread_mutex_lock(&pool.calls);
    pthread_once(&fork_handlers_registered, register_fork_handlers);
    slabs = 1 + start_helpers(slabs - 1);
    if (slabs == 1) {
        pthread_mutex_unlock(&pool.calls);
        implementation.blur(image, scratch, width, height, weights);
        restore_fp_environment(caller);
        return;
    }
    pool.job = {&implementation, image, scratch, width, height, &weights, slabs, bands};
    pool.arrived.store(0, std::memory_order_relaxed);
    pool.finished.store(0, std::memory_order_relaxed);
    const unsigned ticket = pool.ticket.load(std::memory_order_relaxed);
    pool.ticket.store((ticket / ticket_step + 1) * ticket_step + static_cast<unsigned>(slabs),
                      std::memory_order_release);
    wake_sleepers();
    blur_slab_of(pool.job, 0);
    const int helpers = slabs - 1;
    wait_until([helpers] { return pool.finished.load(std::memory_order_acquire) >= helpers; });
    pthread_mutex_unlock(&pool.calls);
    restore_fp_environment(caller);
}

void blur_image_parallel(std::uint8_t* image, std::uint8_t* scratch, int width, int height,
                         const kernel& weights, int threads)
{
    blur_image_parallel_with(active_blur(), image, scratch, width, height, weights, threads);
}

} // namespace gaussblur
