// A host that loads a library with the filter inside, blurs on its threads,
// unloads it and counts its own threads, as a plugin host does:
//   unload_host plugin PATH    PATH exports blur_on_threads (threaded_plugin.cpp)
//   unload_host library PATH   PATH is the filter library itself
// Each round loads the library, makes one call (or none) and unloads it
// with the helpers just done, or asleep after a pause; one round forks and
// unloads in the child as well. Exits 0 when every round held, 77 when the
// system keeps the library loaded after dlclose (nothing is then tested).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

struct kernel {
    float weight[17];
};

bool as_plugin = false;

int threads_of_process()
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(tasks);
    return count;
}

void pause_ms(long ms)
{
    timespec pause = {ms / 1000, ms % 1000 * 1000000};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

// A joined thread's task can be listed for a moment after the join returns.
bool threads_come_back_to(int expected)
{
    for (int tries = 0; tries < 200; ++tries) {
        if (threads_of_process() == expected) {
            return true;
        }
        pause_ms(5);
    }
    return false;
}

// Blurs through the loaded library; 0 when the threaded bytes are blur_image's.
int blur_through(void* library, int width, int height, int threads)
{
    if (as_plugin) {
        using entry = int (*)(int, int, int);
        auto* blur = reinterpret_cast<entry>(dlsym(library, "blur_on_threads"));
        return blur == nullptr ? 2 : blur(width, height, threads);
    }
    using build_fn = kernel (*)(float);
    using blur_fn = void (*)(std::uint8_t*, std::uint8_t*, int, int, const kernel&);
    using parallel_fn = void (*)(std::uint8_t*, std::uint8_t*, int, int, const kernel&, int);
    auto* build = reinterpret_cast<build_fn>(dlsym(library, "_ZN9gaussblur12build_kernelEf"));
    auto* blur =
        reinterpret_cast<blur_fn>(dlsym(library, "_ZN9gaussblur10blur_imageEPhS0_iiRKNS_6kernelE"));
    auto* parallel = reinterpret_cast<parallel_fn>(
        dlsym(library, "_ZN9gaussblur19blur_image_parallelEPhS0_iiRKNS_6kernelEi"));
    if (build == nullptr || blur == nullptr || parallel == nullptr) {
        return 2;
    }
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> threaded(size);
    for (std::size_t i = 0; i < size; ++i) {
        threaded[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    }
    std::vector<std::uint8_t> alone = threaded;
    std::vector<std::uint8_t> scratch(size);
    const kernel weights = build(2.5f);
    parallel(threaded.data(), scratch.data(), width, height, weights, threads);
    blur(alone.data(), scratch.data(), width, height, weights);
    return threaded == alone ? 0 : 1;
}

struct round_case {
    const char* name;
    int threads;   // -1: no call
    long pause_ms; // between the call and dlclose
    bool fork_first;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 ||
        (std::strcmp(argv[1], "plugin") != 0 && std::strcmp(argv[1], "library") != 0)) {
        (void)std::fprintf(stderr, "usage: unload_host plugin|library PATH\n");
        return 2;
    }
    as_plugin = std::strcmp(argv[1], "plugin") == 0;
    const char* path = argv[2];
    // A runtime may keep a thread of its own from the first one a program
    // starts on (ThreadSanitizer does): one started and joined here first.
    pthread_t first;
    if (pthread_create(
            &first, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
        pthread_join(first, nullptr);
    }
    const int before = threads_of_process();
    const round_case rounds[] = {
        {"no call", -1, 0, false},
        {"one thread", 1, 0, false},
        {"every CPU, unloaded at once", 0, 0, false},
        {"four threads, unloaded at once", 4, 0, false},
        {"every CPU, unloaded once the helpers sleep", 0, 300, false},
        {"every CPU, unloaded in a child after fork too", 0, 0, true},
        {"every CPU again", 0, 0, false},
    };
    for (const round_case& r : rounds) {
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            (void)std::fprintf(stderr, "%s\n", dlerror());
            return 1;
        }
        if (r.threads >= 0) {
            const int result = blur_through(library, 1920, 1080, r.threads);
            if (result != 0) {
                (void)std::fprintf(stderr, "%s: %s\n", r.name,
                                   result == 2 ? "entry not found" : "threaded bytes differ");
                return 1;
            }
        }
        pause_ms(r.pause_ms);
        if (r.fork_first) {
            const pid_t child = fork();
            if (child == 0) {
                alarm(60);
                // Only the forking thread is copied: the child's pool is empty.
                const bool held = dlclose(library) == 0 && threads_come_back_to(1);
                _exit(held ? 0 : 1);
            }
            int status = 0;
            if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0) {
                (void)std::fprintf(stderr, "%s: the child did not unload cleanly (status %d)\n",
                                   r.name, status);
                return 1;
            }
        }
        if (dlclose(library) != 0) {
            (void)std::fprintf(stderr, "%s: %s\n", r.name, dlerror());
            return 1;
        }
        void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        if (still != nullptr) {
            dlclose(still);
            (void)std::printf("the system keeps %s loaded after dlclose: nothing to check\n", path);
            return 77;
        }
        if (!threads_come_back_to(before)) {
            (void)std::fprintf(stderr, "%s: %d threads after unloading, %d before loading\n",
                               r.name, threads_of_process(), before);
            return 1;
        }
    }
    (void)std::printf("%zu rounds unloaded cleanly, %d thread(s) left\n", std::size(rounds),
                      before);
    return 0;
}
