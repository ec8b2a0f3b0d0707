// Failures of the system around the tool: limits, full devices, files that
// change during a batch, and a broken standard output. Each case checks the
// status, the message and which files exist afterwards with which bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// A file-size limit makes an output fail part-way with EFBIG: a new one as
// soon as it is reserved at its full size (or in the write, where the file
// system cannot reserve), an older one in the write over its old bytes, once
// those below the limit are written. Either way the run ends with the
// output's name, later files are not touched, and the output holds the true
// result up to the limit at most, then whatever the older output held beyond
// it.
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
          limit_case{300, 400, 50000, 20000}, limit_case{300, 400, 50000, 200000},
          limit_case{40, 30, 1000, 3000}}) {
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
        const image written = read_file(dir / "a.gray.out.gray");
        const image blurred = expected_blur(pixels, c.width, c.height, 3.0f);
        if (c.older_output < 0) {
            EXPECT_LE(written.size(), static_cast<std::size_t>(c.limit));
            EXPECT_TRUE(is_prefix(written, blurred));
        } else {
            image expected(blurred.begin(), blurred.begin() + c.limit);
            if (c.older_output > c.limit) {
                expected.insert(expected.end(), older.begin() + c.limit, older.end());
            }
            EXPECT_EQ(written, expected);
        }
        EXPECT_FALSE(file_exists(dir / "b.gray.out.gray"));
    }
}

// A standard stream the tool was started without must not be replaced by an
// output file: the error message (or lines still waiting for standard
// output) would be written into the image. The output fails while it is
// open, on its reservation, so that a message sent to it would arrive.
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
        const auto feed = [&] {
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
