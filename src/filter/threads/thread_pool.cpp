// The pool that the threaded blurs run on (docs/design.md explains it with
// its figures). A call's units are cut into one equal run per thread, taken
// in order by its owner; a thread whose run is done takes units from the
// end of another's, so a thread the system starts late or runs slowly holds
// up no one. With the same units and threads the next call gives each
// thread the same run: what it reads first is what it wrote the call before.
//
// The helper threads are started on first use and kept; one call uses them
// at a time. After a call they wait for the next one spinning only while
// calls come close together, and sleep otherwise: a program that blurs a
// frame now and then pays for its blur, not for idle helpers. A child after
// fork starts its own; unloading the library ends them.
#include "threads/thread_pool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "fp_environment.h"

namespace gaussblur {

namespace {

// Helpers beyond the caller's thread, at most: more than any machine's
// units could keep busy at once on an ordinary image.
constexpr int most_helpers = 1023;
constexpr int most_threads = most_helpers + 1;
// A ticket names a job: (its number * 2 + closed) * ticket_step + the
// helpers it may use. A closed job has all its units done; it still names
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
// Waits inside a call (the caller's, for the last units) spin this long
// before they sleep: a thread the system has set aside can keep the others
// waiting far longer.
constexpr std::int64_t in_call_spin_ns = 1000000;

struct units_job {
    int units;
    int threads;
    unit_work work;
    const void* context;
    steal_check may_steal;
};

// The units left of a thread's run: next << 32 | end. The owner
// takes next, the others end - 1; a cache line each.
struct alignas(64) run_left {
    std::atomic<std::uint64_t> left{0};
};

// Where waiters sleep, and how many do.
struct sleep_place {
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    std::atomic<int> sleepers{0};
};

// The counter every unit adds to and each run's word have cache
// lines of their own, which the padding is for.
struct worker_pool { // NOLINT(clang-analyzer-optin.performance.Padding)
    pthread_mutex_t calls = PTHREAD_MUTEX_INITIALIZER; // one call uses the pool at a time
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;  // for sleeping and waking only
    // The caller waiting for the last units and helpers waiting for the
    // next call sleep apart: the end of a call wakes only its caller, not
    // every helper that the call did not use.
    sleep_place in_call;
    sleep_place between_calls;
    pthread_t helpers[most_helpers] = {};
    unsigned ticket_at_start[most_helpers] = {}; // the last job before each helper began
    int started = 0;
    std::int64_t last_end_ns = 0; // when the last call ended, under calls
    units_job job = {};
    std::atomic<unsigned> ticket{0};
    std::atomic<int> active{0};          // helpers inside the job
    std::atomic<bool> quitting{false};   // helpers leave their loop and end
    std::atomic<bool> spin_after{false}; // calls come close together
    alignas(64) std::atomic<int> units_done{0};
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

// Takes a unit of run: its first left when front, else its last. -1 when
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

// The next unit for thread self: its own first, then the others' from the
// next thread on, as the job allows. -1 when none is left to it.
int take_unit(const units_job& job, int self)
{
    const int threads = job.threads;
    const int own = take_from(pool.runs[self], true);
    if (own >= 0) {
        return own;
    }
    if (job.may_steal != nullptr && !job.may_steal(job.context, self)) {
        return -1;
    }
    for (int k = 1; k < threads; ++k) {
        const int other = self + k < threads ? self + k : self + k - threads;
        const int unit = take_from(pool.runs[other], false);
        if (unit >= 0) {
            return unit;
        }
    }
    return -1;
}

void count_done(const units_job& job)
{
    if (pool.units_done.fetch_add(1, std::memory_order_seq_cst) + 1 == job.units) {
        wake_sleepers();
    }
}

// Thread self's part of the job: units, its own run's first, until none is
// left.
void take_part(const units_job& job, int self)
{
    for (int unit = take_unit(job, self); unit >= 0; unit = take_unit(job, self)) {
        job.work(job.context, unit, self);
        count_done(job);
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
            const units_job job = pool.job;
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
    pool.units_done.store(0);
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
    pthread_mutex_unlock(&pool.calls);
}

// Hands the job to its helpers and takes part in it; the caller holds
// pool.calls.
void run_job(const units_job& job)
{
    const int used = job.threads;
    for (int t = 0; t < used; ++t) {
        const auto first = static_cast<int>(std::int64_t{t} * job.units / used);
        const auto end = static_cast<int>(std::int64_t{t + 1} * job.units / used);
        pool.runs[t].left.store(run_of(first, end), std::memory_order_relaxed);
    }
    pool.units_done.store(0, std::memory_order_relaxed);
    pool.job = job;
    const std::int64_t start = now_ns();
    pool.spin_after.store(pool.last_end_ns != 0 && start - pool.last_end_ns < close_calls_ns,
                          std::memory_order_relaxed);
    const unsigned number = pool.ticket.load() / ticket_step / 2 + 1;
    pool.ticket.store(number * 2 * ticket_step + static_cast<unsigned>(used - 1),
                      std::memory_order_seq_cst);
    wake_sleepers(pool.between_calls);
    take_part(job, 0);
    wait_until([&job] { return pool.units_done.load(std::memory_order_acquire) >= job.units; },
               in_call_spin_ns);
    pool.ticket.store((number * 2 + 1) * ticket_step + static_cast<unsigned>(used - 1),
                      std::memory_order_seq_cst);
    wait_until([] { return pool.active.load(std::memory_order_seq_cst) == 0; }, in_call_spin_ns);
    pool.last_end_ns = now_ns();
}

// The pool for a call of up to used threads: how many it may use, at least
// 1; above 1 the caller holds pool.calls and unlocks it after its job.
int take_pool(int used)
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
    if (used == 1) {
        pthread_mutex_unlock(&pool.calls);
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

void run_units(int units, int threads, unit_work work, const void* context, steal_check may_steal)
{
    const fp_environment caller = enter_default_fp_environment();
    const int used = take_pool(threads < units ? threads : units);
    if (used == 1) {
        for (int unit = 0; unit < units; ++unit) {
            work(context, unit, 0);
        }
    } else {
        run_job({units, used, work, context, may_steal});
        pthread_mutex_unlock(&pool.calls);
    }
    restore_fp_environment(caller);
}

} // namespace gaussblur
