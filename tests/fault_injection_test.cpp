// Failures of the system around the tool: limits, full devices, files that
// change during a batch, and a broken standard output. Each case checks the
// status, the message and which files exist afterwards with which bytes.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace gaussblur {

namespace {

using image = std::vector<std::uint8_t>;

struct batch_dir {
    std::string path = make_temp_dir();
    ~batch_dir() { remove_tree(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

bool is_prefix(const image& part, const image& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Every byte of a failed output is this run's result or what an older
// output held at that place, and the output is visibly short: a size check
// tells it from a complete one. What is there beyond that depends on where
// the run stopped.
void expect_visibly_short(const image& written, const image& blurred, const image& older)
{
    EXPECT_LT(written.size(), blurred.size());
    for (std::size_t i = 0; i < written.size() && i < blurred.size(); ++i) {
        if (written[i] != blurred[i] && (i >= older.size() || written[i] != older[i])) {
            ADD_FAILURE() << "byte " << i << " is " << int{written[i]} << ", neither the result "
                          << int{blurred[i]} << " nor the older output's byte";
            return;
        }
    }
}

// An output the file-size limit cannot hold fails like any other write: the
// run ends with the output's name (not with SIGXFSZ, which the test leaves at
// its default, as a shell does), later files are not touched, and the output
// is left short whether it is new or an older one of any size.
TEST(FaultInjection, WriteCutShortByFileSizeLimit)
{
    struct limit_case {
        int width;
        int height;
        long limit;
        long older_output; // size of an earlier run's output; -1: none
    };
    for (const limit_case c :
         {limit_case{300, 400, 50000, -1}, limit_case{40, 30, 1000, -1},
          limit_case{300, 400, 50000, 20000}, limit_case{300, 400, 50000, 120000},
          limit_case{300, 400, 50000, 200000}, limit_case{40, 30, 1000, 3000}}) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << ", older output " << c.older_output);
        batch_dir dir;
        const image pixels = noise_image(static_cast<std::size_t>(c.width) * c.height, 21);
        write_file(dir / "a.gray", pixels);
        write_file(dir / "b.gray", pixels);
        const image older = noise_image(static_cast<std::size_t>(std::max(c.older_output, 0L)), 24);
        if (c.older_output >= 0) {
            write_file(dir / "a.gray.out.gray", older);
        }
        const program_result result = run_gaussblur(
            {std::to_string(c.width), std::to_string(c.height), "3", "a.gray", "b.gray"},
            {.directory = dir.path, .file_size = c.limit});
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.err, "ERROR: a.gray.out.gray\n");
        EXPECT_EQ(result.out, kernel_line(3.0f) + "Processing 'a.gray'\n");
        expect_visibly_short(read_file(dir / "a.gray.out.gray"),
                             expected_blur(pixels, c.width, c.height, 3.0f), older);
        EXPECT_FALSE(file_exists(dir / "b.gray.out.gray"));
    }
}

// A full file system fails an output like the file-size limit does. The
// file system is a small tmpfs mounted in a mount namespace of this test
// process's own, so nobody else sees it.
TEST(FaultInjection, WriteCutShortByAFullFileSystem)
{
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "a program under node cannot mount a file system";
#else
    batch_dir dir;
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("gaussblur-test", dir.path.c_str(), "tmpfs", 0, "size=200k") != 0) {
        GTEST_SKIP() << "mounting a small file system needs root with CAP_SYS_ADMIN: "
                     << std::strerror(errno);
    }
    // Unmounted before the directory is removed, whatever fails on the way.
    struct mounted {
        const std::string& at;
        ~mounted() { EXPECT_EQ(umount(at.c_str()), 0) << std::strerror(errno); }
    } const tmpfs{dir.path};
    // The input takes 30 of the 50 pages, which leaves too few for its output.
    const image pixels = noise_image(300 * 400, 27);
    write_file(dir / "a.gray", pixels);
    ASSERT_EQ(read_file(dir / "a.gray"), pixels);
    ASSERT_EQ(symlink("a.gray", (dir / "b.gray").c_str()), 0);
    const program_result result =
        run_gaussblur({"300", "400", "3", "a.gray", "b.gray"}, {.directory = dir.path});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, "ERROR: a.gray.out.gray\n");
    EXPECT_EQ(result.out, kernel_line(3.0f) + "Processing 'a.gray'\n");
    expect_visibly_short(read_file(dir / "a.gray.out.gray"), expected_blur(pixels, 300, 400, 3.0f),
                         {});
    EXPECT_FALSE(file_exists(dir / "b.gray.out.gray"));
#endif
}

// A write to standard output beyond the limit must not end the run either:
// the lines only report on it.
TEST(FaultInjection, StandardOutputBeyondTheFileSizeLimit)
{
    batch_dir dir;
    const image pixels = noise_image(8 * 8, 26);
    write_file(dir / "a.gray", pixels);
    constexpr long limit = 100; // under the kernel line, over the image
    const program_result result =
        run_gaussblur({"8", "8", "3", "a.gray"},
                      {.directory = dir.path, .file_size = limit, .stdout_path = dir / "out"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir / "a.gray.out.gray"), expected_blur(pixels, 8, 8, 3.0f));
    const image printed = read_file(dir / "out");
    EXPECT_EQ(std::string(printed.begin(), printed.end()), kernel_line(3.0f).substr(0, limit));
}

// Whether the tool opened name, in the directory that watch (an inotify
// descriptor) watches, before it ended.
bool wait_for_open(int watch, int child, const std::string& name)
{
    alignas(inotify_event) char events[4096];
    for (;;) {
        pollfd ready{watch, POLLIN, 0};
        // The wait is bounded only to look at the child between events.
        if (poll(&ready, 1, 100) > 0) {
            const ssize_t length = read(watch, events, sizeof events);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0 && name == event->name) {
                    return true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            continue;
        }
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child) {
            return false;
        }
    }
}

// A run killed while it writes an output leaves it complete or visibly short,
// never at its full size with wrong bytes (zeros of a reservation, or new
// bytes followed by an older output's). The signal goes as soon as the tool
// has opened the output; a kill before it changed a byte leaves an older
// output as it was, as a kill before the open would.
TEST(FaultInjection, KilledWhileWritingAnOutput)
{
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "a program under node cannot act while the tool runs";
#endif
    constexpr int side = 1500; // a write of a millisecond or more
    constexpr std::size_t size = std::size_t{side} * side;
    // A flat image blurs to a flat image, so the full result costs nothing to
    // check.
    const std::uint8_t flat = 200;
    const std::uint8_t result_byte = expected_blur(image(40 * 40, flat), 40, 40, 3.0f)[0];
    struct kill_case {
        int signal;
        long older_output; // size of an earlier run's output; -1: none
    };
    constexpr auto whole = static_cast<long>(size);
    for (const kill_case c :
         {kill_case{SIGTERM, -1}, kill_case{SIGINT, -1}, kill_case{SIGTERM, whole},
          kill_case{SIGINT, whole + 5000}, kill_case{SIGHUP, whole * 3 / 4}}) {
        SCOPED_TRACE(testing::Message()
                     << strsignal(c.signal) << ", older output " << c.older_output);
        batch_dir dir;
        write_file(dir / "a.gray", image(size, flat));
        const image older(static_cast<std::size_t>(std::max(c.older_output, 0L)), 17);
        if (c.older_output >= 0) {
            write_file(dir / "a.gray.out.gray", older);
        }
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_OPEN), 0);
        bool killed = false;
        const program_result result =
            run_gaussblur({std::to_string(side), std::to_string(side), "3", "a.gray"},
                          {.directory = dir.path, .while_running = [&](int child) {
                               killed = wait_for_open(watch, child, "a.gray.out.gray") &&
                                        kill(child, c.signal) == 0;
                           }});
        close(watch);
        ASSERT_TRUE(killed) << "the tool ended before it opened its output: " << result.err;
        const image written = read_file(dir / "a.gray.out.gray");
        const bool complete = written == image(size, result_byte);
        // The signal may come after the last byte.
        EXPECT_TRUE(result.status == 128 + c.signal || (result.status == 0 && complete))
            << result.status;
        if (!complete && written != older) {
            expect_visibly_short(written, image(size, result_byte), older);
        }
    }
}

// A standard stream the tool was started without must not be replaced by an
// output file: the error message (or lines still waiting for standard
// output) would be written into the image. The output fails while it is
// open and still empty, refused for the file-size limit before a byte is
// written, so that a message sent to it would arrive.
TEST(FaultInjection, StartedWithStandardStreamsClosed)
{
    struct closed_case {
        bool stdin_closed;
        bool stdout_closed;
        bool stderr_closed;
    };
    for (const closed_case c : {closed_case{false, false, true}, closed_case{false, true, false},
                                closed_case{true, true, true}}) {
        SCOPED_TRACE(testing::Message()
                     << "closed:" << (c.stdin_closed ? " stdin" : "")
                     << (c.stdout_closed ? " stdout" : "") << (c.stderr_closed ? " stderr" : ""));
        batch_dir dir;
        const image pixels = noise_image(40 * 30, 25);
        write_file(dir / "a.gray", pixels);
        const program_result result =
            run_gaussblur({"40", "30", "3", "a.gray"}, {.directory = dir.path,
                                                        .file_size = 1000,
                                                        .close_stdin = c.stdin_closed,
                                                        .close_stdout = c.stdout_closed,
                                                        .close_stderr = c.stderr_closed});
        EXPECT_EQ(result.status, 255);
        if (!c.stdout_closed) {
            EXPECT_EQ(result.out, kernel_line(3.0f) + "Processing 'a.gray'\n");
        }
        if (!c.stderr_closed) {
            EXPECT_EQ(result.err, "ERROR: a.gray.out.gray\n");
        }
        EXPECT_EQ(read_file(dir / "a.gray"), pixels);
        EXPECT_TRUE(
            is_prefix(read_file(dir / "a.gray.out.gray"), expected_blur(pixels, 40, 30, 3.0f)));
    }
}

// The first input is a pipe, so the test decides when the tool gets past
// it; meanwhile the second input is removed, or replaced by a directory.
TEST(FaultInjection, InputChangesBetweenTwoFiles)
{
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "a program under node can make no FIFO and cannot act while the tool runs";
#endif
    enum class change { removed, made_a_directory };
    for (const change what : {change::removed, change::made_a_directory}) {
        batch_dir dir;
        const image pixels = noise_image(40 * 30, 22);
        ASSERT_EQ(mkfifo((dir / "a.gray").c_str(), 0600), 0);
        write_file(dir / "b.gray", pixels);
        const auto feed = [&](int /*child*/) {
            // Opening blocks until the tool opens its end.
            const int pipe = open((dir / "a.gray").c_str(), O_WRONLY);
            ASSERT_GE(pipe, 0);
            std::filesystem::remove(dir / "b.gray");
            if (what == change::made_a_directory) {
                std::filesystem::create_directory(dir / "b.gray");
            }
            ASSERT_EQ(write(pipe, pixels.data(), pixels.size()),
                      static_cast<ssize_t>(pixels.size()));
            close(pipe);
        };
        const program_result result = run_gaussblur({"40", "30", "3", "a.gray", "b.gray"},
                                                    {.directory = dir.path, .while_running = feed});
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.err, "ERROR: b.gray\n");
        EXPECT_EQ(read_file(dir / "a.gray.out.gray"), expected_blur(pixels, 40, 30, 3.0f));
        EXPECT_FALSE(file_exists(dir / "b.gray.out.gray"));
    }
}

// Nobody may be reading standard output; the images are still blurred and
// written, and the run ends normally.
TEST(FaultInjection, StandardOutputClosedOrFull)
{
    struct output_case {
        const char* title;
        bool close_stdout;
        const char* stdout_path;
        bool stdout_unread;
    };
    for (const output_case c : {output_case{"closed", true, "", false},
                                output_case{"a full device", false, "/dev/full", false},
                                output_case{"a pipe nobody reads", false, "", true}}) {
        SCOPED_TRACE(c.title);
        batch_dir dir;
        const image pixels = noise_image(64 * 48, 23);
        write_file(dir / "a.gray", pixels);
        write_file(dir / "b.gray", pixels);
        const program_result result = run_gaussblur({"64", "48", "3", "a.gray", "b.gray"},
                                                    {.directory = dir.path,
                                                     .close_stdout = c.close_stdout,
                                                     .stdout_path = c.stdout_path,
                                                     .stdout_unread = c.stdout_unread});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(dir / "a.gray.out.gray"), expected_blur(pixels, 64, 48, 3.0f));
        EXPECT_EQ(read_file(dir / "b.gray.out.gray"), expected_blur(pixels, 64, 48, 3.0f));
    }
}

} // namespace

} // namespace gaussblur
