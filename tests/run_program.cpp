#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "blur_passes.h"
#include "gaussblur/filter.h"
#if defined(__EMSCRIPTEN__)
#include "run_program_node.h"
#endif

namespace gaussblur {

const char* gaussblur_path()
{
    return GAUSSBLUR_BINARY;
}

namespace {

#include "program_emulator.inc"

// The program to execute and its argument vector: the tool itself, or in a
// cross build its emulator, told the argument 0 the tool must see.
std::vector<std::string> command_line(const std::vector<std::string>& args,
                                      const std::string& argv0, const std::string& binary)
{
    std::vector<std::string> words;
    for (const char* const* word = program_emulator; *word != nullptr; ++word) {
        words.emplace_back(*word);
    }
    if (!words.empty() && !argv0.empty()) {
        words.emplace_back("-0");
        words.push_back(argv0);
    }
    words.push_back(binary);
    if (words.size() == 1 && !argv0.empty()) {
        words[0] = argv0;
    }
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#if !defined(__EMSCRIPTEN__)
const char* program_to_execute(const std::string& binary)
{
    return program_emulator[0] != nullptr ? program_emulator[0] : binary.c_str();
}

// The traditional identity of the unprivileged user and group.
constexpr uid_t nobody = 65534;

void set_limit(int resource, long bytes)
{
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    setrlimit(resource, &limit);
}
#endif

// The build tree may lie below a directory only its owner may enter (a
// clone in root's home or in a mktemp -d folder), where nobody cannot reach
// the tool. A copy in a fresh directory everyone may enter runs instead: the
// tool needs no file of the build tree beside itself, the filter's objects
// being linked in.
std::string copy_for_others(const std::string& stage, const std::string& file)
{
    std::string copy = stage + "/" + std::filesystem::path(file).filename().string();
    std::error_code error;
    std::filesystem::copy_file(file, copy, error);
    if (error || chmod(copy.c_str(), 0755) != 0) {
        ADD_FAILURE() << "could not copy " << file << " to " << copy << ": " << error.message();
    }
    return copy;
}

std::string stage_for_others(const std::string& binary)
{
    std::string stage = make_temp_dir();
    if (chmod(stage.c_str(), 0755) != 0) {
        ADD_FAILURE() << "could not open " << stage << " to others";
    }
    (void)copy_for_others(stage, binary);
    return stage;
}

} // namespace

bool program_is_emulated()
{
    return program_emulator[0] != nullptr;
}

bool threads_start_here()
{
#if defined(__i386__)
    return !program_is_emulated();
#else
    return true;
#endif
}

int threads_here(int threads)
{
    return threads_start_here() ? threads : 1;
}

program_result run_gaussblur(const std::vector<std::string>& args, const run_options& options)
{
    const std::string capture = make_temp_dir();
    const std::string out_path =
        options.stdout_path.empty() ? capture + "/out" : options.stdout_path;
    const std::string err_path = capture + "/err";

    // Empty unless the tool runs as nobody, from a copy.
    const std::string stage =
        options.unprivileged && geteuid() == 0 ? stage_for_others(gaussblur_path()) : "";
    const std::string binary =
        stage.empty() ? gaussblur_path()
                      : stage + "/" + std::filesystem::path(gaussblur_path()).filename().string();
    // The copy is still told the tool's own path as its name.
    std::vector<std::string> strings = command_line(
        args, options.argv0.empty() && !stage.empty() ? gaussblur_path() : options.argv0, binary);
#if defined(__EMSCRIPTEN__)
    // Node, the emulator, reads the script that starts the tool as nobody
    // too.
    if (!stage.empty()) {
        strings[1] = copy_for_others(stage, strings[1]);
    }
#endif
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    (void)std::fflush(nullptr);
#if defined(__EMSCRIPTEN__)
    const int status = run_under_node(strings, options, out_path, err_path, capture);
#else
    // vfork, not fork: under qemu-i386 the child of glibc's fork never gets
    // back from it. The child only makes system calls on values computed
    // above, each acting on its own process (descriptors, directory, limits,
    // signal dispositions are not shared by vfork), then executes the
    // program or exits.
    // NOLINTBEGIN(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork)
    const pid_t child = vfork();
    if (child == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(out);
        close(err);
        if (options.stdout_unread) {
            int ends[2];
            if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
                _exit(127);
            }
            close(ends[0]);
            close(ends[1]);
            // As from a shell: a write to the pipe would end the process.
            (void)std::signal(SIGPIPE, SIG_DFL);
        }
        if (options.close_stdin) {
            close(STDIN_FILENO);
        }
        if (options.close_stdout) {
            close(STDOUT_FILENO);
        }
        if (options.close_stderr) {
            close(STDERR_FILENO);
        }
        if (!stage.empty() &&
            (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
            _exit(127);
        }
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
            _exit(127);
        }
        if (options.address_space != 0) {
            set_limit(RLIMIT_AS, options.address_space);
        }
        if (options.file_size != 0) {
            // As from a shell, whatever this test process does with it: a
            // write beyond the limit would end the process.
            (void)std::signal(SIGXFSZ, SIG_DFL);
            set_limit(RLIMIT_FSIZE, options.file_size);
        }
        execv(program_to_execute(binary), argv.data());
        _exit(127);
    }
    // NOLINTEND(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork)
    if (options.while_running) {
        options.while_running(child);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    const int status =
        WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
#endif

    program_result result{};
    result.status = status;
    if (options.stdout_path.empty() && !options.stdout_unread) {
        result.out = slurp(out_path);
    }
    result.err = slurp(err_path);
    remove_tree(capture);
    if (!stage.empty()) {
        remove_tree(stage);
    }
    return result;
}

std::string closed_to_others(const std::string& path)
{
    std::error_code error;
    for (std::filesystem::path at = std::filesystem::absolute(path, error); !error;
         at = at.parent_path()) {
        struct stat info {};
        if (stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return at.string();
        }
        if (at == at.root_path()) {
            break;
        }
    }
    return "";
}

std::string make_temp_dir()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gaussblur-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    return pattern;
}

void remove_tree(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::uint8_t> read_file(const std::string& path)
{
    const std::string bytes = slurp(path);
    return {bytes.begin(), bytes.end()};
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::uint8_t> noise_image(std::size_t size, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> pixels(size);
    for (std::uint8_t& p : pixels) {
        p = static_cast<std::uint8_t>(generator() & 0xff);
    }
    return pixels;
}

std::vector<std::uint8_t> expected_blur(std::vector<std::uint8_t> pixels, int width, int height,
                                        float sigma)
{
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    pixels.resize(size);
    std::vector<std::uint8_t> scratch(size);
    blur_image_scalar(pixels.data(), scratch.data(), width, height, build_kernel(sigma));
    return pixels;
}

std::string printed_to_stdout(const std::function<void()>& print)
{
#if defined(__EMSCRIPTEN__)
    return printed_to_stdout_under_node(print);
#else
    testing::internal::CaptureStdout();
    print();
    (void)std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
#endif
}

std::string kernel_line(float sigma)
{
    return printed_to_stdout([sigma] { print_kernel(build_kernel(sigma)); });
}

} // namespace gaussblur
