// Runs the built gaussblur binary as a user would and collects what it did.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gaussblur {

struct program_result {
    int status; // exit status as the shell sees it, or 128 + signal
    std::string out;
    std::string err;
};

struct run_options {
    std::string directory;      // working directory of the child; empty: unchanged
    std::string argv0;          // program name passed as argument 0; empty: the binary path
    long address_space = 0;     // RLIMIT_AS in bytes; 0: unchanged
    long file_size = 0;         // RLIMIT_FSIZE in bytes, SIGXFSZ at its default; 0: unchanged
    bool close_stdin = false;   // start with standard input closed
    bool close_stdout = false;  // start with standard output closed
    bool close_stderr = false;  // start with standard error closed
    bool unprivileged = false;  // run as nobody when the test runs as root, so permissions apply;
                                // the tool runs from a copy that nobody may reach
    std::string stdout_path;    // send standard output here instead of capturing it
    bool stdout_unread = false; // send standard output into a pipe whose reader has gone
    // Called with the child's process id after the start, before the wait.
    std::function<void(int child)> while_running;
};

// Path of the program under test, fixed at build time.
const char* gaussblur_path();

// Whether the program runs under an emulator (a cross build), which does not
// apply every resource limit of the process to the program inside it.
bool program_is_emulated();

// Whether threads can be started in this process: under qemu-i386 (7.2) the
// guest's pthread_create never returns, so an emulated 32-bit x86 build
// checks its threaded blur on real hardware only.
bool threads_start_here();
// threads where threads can be started, else 1: the caller's thread alone.
int threads_here(int threads);

program_result run_gaussblur(const std::vector<std::string>& args, const run_options& options = {});

// The first of path and the directories above it that users other than its
// owner and group may not enter, or empty if everyone may reach path.
std::string closed_to_others(const std::string& path);

// A fresh directory under the temporary directory, removed with its contents
// by remove_tree.
std::string make_temp_dir();
void remove_tree(const std::string& path);

std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool file_exists(const std::string& path);

// Deterministic noise, so a failing case can be reproduced.
std::vector<std::uint8_t> noise_image(std::size_t size, std::uint32_t seed);

// What the tool must write for an input: the plain loops' blur of its first
// width * height bytes.
std::vector<std::uint8_t> expected_blur(std::vector<std::uint8_t> pixels, int width, int height,
                                        float sigma);

// What print writes to standard output, which it does not reach.
std::string printed_to_stdout(const std::function<void()>& print);

// The kernel line the tool prints for sigma, taken from print_kernel.
std::string kernel_line(float sigma);

} // namespace gaussblur
