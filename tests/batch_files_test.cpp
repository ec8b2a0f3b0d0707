// The batch run end to end: what each file arrangement prints, which status
// it ends with, and which outputs exist afterwards with which bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raw_image.h"
#include "run_program.h"

namespace gaussblur {

namespace {

using image = std::vector<std::uint8_t>;

// What lay_out makes of an entry. The two file kinds get noise bytes that it also returns;
// directories and links leave nothing in that map, so an expected output may not name them as its
// input or expect them to keep their bytes.
enum class entry_kind { file, read_only_file, directory, link_to_dev_full, link_to_dev_null };

// The defaults let a plain image be written as {"a.gray"}; the path is relative to the test's
// temporary directory and may contain subdirectories.
struct fixture_entry {
    std::string path;
    entry_kind kind = entry_kind::file;
    // For a 20 x 10 image, 0 gives 200 bytes, -150 gives 50 and 5000 gives 5200. It must not go
    // below minus the image size, since the sum is cast to an unsigned size; -200 gives the empty
    // file.
    long size_change = 0; // bytes beyond width * height; -1 is one byte short
};

// blurs > 0: the output is the input blurred that many times; 0: it must not
// exist; -1: it must still hold what the fixture put there.
struct expected_output {
    std::string path;
    // A fixture path, looked up only when blurs is above 0; the other rows leave it empty.
    std::string input;
    int blurs;
};

// One row of the table below: what lies in the directory, what the command line names, and what
// must be printed and left behind. The rows fill it by position, so a new field belongs at the
// end, with a default.
struct file_case {
    std::string title;
    int width;
    int height;
    std::vector<fixture_entry> fixture;
    std::vector<std::string> files;
    // The name expected in the error message: either an input exactly as given in files or that
    // input with .out.gray added. It also decides after which file the expected output stops.
    std::string failing_name; // empty: the run succeeds
    std::vector<expected_output> outputs;
    bool unprivileged = false; // as nobody, so that file permissions hold even for root
};

// googletest prints a parameter through this operator when a case fails; without it the message
// would show the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const file_case& c)
{
    return out << c.title;
}

// Builds the fixture in dir and returns the bytes of each file by its fixture path. The checks
// after the run compare against this copy, so they still hold when the run has overwritten a file.
std::map<std::string, image> lay_out(const std::string& dir, const file_case& c)
{
    std::map<std::string, image> written;
    // Widened before the multiplication, so the product is computed in long.
    const long size = static_cast<long>(c.width) * c.height;
    for (const fixture_entry& entry : c.fixture) {
        const std::string path = dir + "/" + entry.path;
        // Makes sub/deeper for sub/deeper/a.gray; for a bare name the parent is dir itself, which
        // is already there.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        switch (entry.kind) {
        case entry_kind::file:
        case entry_kind::read_only_file:
            // The right side is evaluated before the map gains this entry, so the seeds run 11,
            // 12, 13 and so on. Different seeds give the files different contents, so that an
            // output made from the wrong input shows.
            written[entry.path] = noise_image(static_cast<std::size_t>(size + entry.size_change),
                                              static_cast<std::uint32_t>(written.size() + 11));
            write_file(path, written[entry.path]);
            if (entry.kind == entry_kind::read_only_file) {
                // Taken away only after the bytes are in, since an ordinary user could not open
                // the file for writing afterwards.
                EXPECT_EQ(chmod(path.c_str(), 0444), 0);
            }
            break;
        case entry_kind::directory:
            std::filesystem::create_directory(path);
            break;
        case entry_kind::link_to_dev_full:
            // Opening /dev/full succeeds and writing to it fails for lack of space, which gives a
            // write error without filling a disk.
            EXPECT_EQ(symlink("/dev/full", path.c_str()), 0);
            break;
        case entry_kind::link_to_dev_null:
            EXPECT_EQ(symlink("/dev/null", path.c_str()), 0);
            break;
        }
    }
    return written;
}

class FileCases : public testing::TestWithParam<file_case> {};

// Lays out the case, runs the tool once, then compares status and both streams with text built
// from the case, and last the files on disk.
TEST_P(FileCases, StatusMessagesAndBytesWritten)
{
    const file_case& c = GetParam();
    // Under root the case runs as another user, who must be able to reach the temporary directory.
    // Skipping here, before make_temp_dir, leaves nothing to remove.
    if (c.unprivileged && geteuid() == 0) {
        const std::string closed = closed_to_others(std::filesystem::temp_directory_path());
        if (!closed.empty()) {
            GTEST_SKIP() << "nobody, who runs this case, may not enter " << closed
                         << ": set TMPDIR to a directory everyone may enter";
        }
    }
    const std::string dir = make_temp_dir();
    const std::map<std::string, image> originals = lay_out(dir, c);
    if (c.unprivileged) {
        // The other user must be able to create files here. It also means that only the output's
        // own mode stands in the way: a tool that deleted and recreated a read-only output would
        // succeed, and the check for the old bytes would catch it.
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    }

    // The sigma given here as 3 must match the 3.0f passed to kernel_line and expected_blur below.
    std::vector<std::string> args = {std::to_string(c.width), std::to_string(c.height), "3"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const program_result result =
        run_gaussblur(args, {.directory = dir, .unprivileged = c.unprivileged});

    // A file is announced before it can fail, so the text includes the failing file's line and
    // nothing after it: with the second of three missing, the lines for a.gray and b.gray are
    // expected and none for c.gray.
    std::string announced = kernel_line(3.0f);
    for (const std::string& name : c.files) {
        announced += "Processing '" + name + "'\n";
        if (name == c.failing_name || name + ".out.gray" == c.failing_name) {
            break;
        }
    }
    if (c.failing_name.empty()) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        // This one must stop the test: if the output were shorter than announced, the substr below
        // would throw.
        ASSERT_EQ(result.out.substr(0, announced.size()), announced);
        // The times vary, so only their form is checked. The image count is that of the arguments,
        // repeats included: the same name twice counts 2. regex_match must use up the whole rest,
        // so extra output fails too.
        const std::regex timing("time: [0-9]+\\.[0-9]{6} ms, " + std::to_string(c.files.size()) +
                                " images => [0-9]+\\.[0-9]{6} ms/image\n");
        EXPECT_TRUE(std::regex_match(result.out.substr(announced.size()), timing)) << result.out;
    } else {
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.err, "ERROR: " + c.failing_name + "\n");
        // The whole of standard output, so a failed run may print no timing line.
        EXPECT_EQ(result.out, announced);
    }

    for (const expected_output& output : c.outputs) {
        SCOPED_TRACE(output.path);
        const std::string path = dir + "/" + output.path;
        if (output.blurs == 0) {
            EXPECT_FALSE(file_exists(path));
        } else if (output.blurs < 0) {
            // at throws if the fixture holds no such file, so -1 is only for paths that lay_out
            // filled.
            EXPECT_EQ(read_file(path), originals.at(output.path));
        } else {
            image expected = originals.at(output.input);
            // Two rounds are for an output that is itself a later input: a.gray.out.gray.out.gray
            // is a.gray blurred twice. The comparison of vectors below covers the length as well
            // as the bytes.
            for (int i = 0; i < output.blurs; ++i) {
                expected = expected_blur(expected, c.width, c.height, 3.0f);
            }
            EXPECT_EQ(read_file(path), expected);
        }
    }
    // An output that names a device is written through, never replaced.
    for (const fixture_entry& entry : c.fixture) {
        if (entry.kind == entry_kind::link_to_dev_full ||
            entry.kind == entry_kind::link_to_dev_null) {
            // lstat describes the link itself; stat would follow it and could not tell whether the
            // link had been replaced.
            struct stat link {};
            EXPECT_EQ(lstat((dir + "/" + entry.path).c_str(), &link), 0);
            EXPECT_TRUE(S_ISLNK(link.st_mode)) << entry.path;
        }
    }
    // Checked after every case, with or without links, by following the name to the node: a tool
    // running as root could have put an ordinary file in the device's place.
    for (const char* device : {"/dev/null", "/dev/full"}) {
        struct stat status {};
        EXPECT_EQ(stat(device, &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode)) << device;
    }
    remove_tree(dir);
}

// Inputs of exactly the image's size that the rows share. Inside the functions above, a local c is
// the case and hides the entry of that name.
const fixture_entry a{"a.gray"};
const fixture_entry b{"b.gray"};
const fixture_entry c{"c.gray"};

INSTANTIATE_TEST_SUITE_P(
    Batch, FileCases,
    testing::Values(
        file_case{"three files",
                  20,
                  10,
                  {a, b, c},
                  {"a.gray", "b.gray", "c.gray"},
                  "",
                  {{"a.gray.out.gray", "a.gray", 1},
                   {"b.gray.out.gray", "b.gray", 1},
                   {"c.gray.out.gray", "c.gray", 1}}},
        file_case{"the same name twice",
                  20,
                  10,
                  {a},
                  {"a.gray", "a.gray"},
                  "",
                  {{"a.gray.out.gray", "a.gray", 1}}},
        file_case{"an input followed by its own output",
                  33,
                  17,
                  {a},
                  {"a.gray", "a.gray.out.gray"},
                  "",
                  {{"a.gray.out.gray", "a.gray", 1}, {"a.gray.out.gray.out.gray", "a.gray", 2}}},
        file_case{"the second of three missing",
                  20,
                  10,
                  {a, c},
                  {"a.gray", "b.gray", "c.gray"},
                  "b.gray",
                  {{"a.gray.out.gray", "a.gray", 1},
                   {"b.gray.out.gray", "", 0},
                   {"c.gray.out.gray", "", 0}}},
        file_case{"a failure leaves later outputs untouched",
                  20,
                  10,
                  {a, {"b.gray", entry_kind::file, -1}, c, {"c.gray.out.gray"}},
                  {"a.gray", "b.gray", "c.gray"},
                  "b.gray",
                  {{"a.gray.out.gray", "a.gray", 1},
                   {"b.gray.out.gray", "", 0},
                   {"c.gray.out.gray", "", -1}}},
        file_case{"one byte short",
                  20,
                  10,
                  {{"a.gray", entry_kind::file, -1}},
                  {"a.gray"},
                  "a.gray",
                  {{"a.gray.out.gray", "", 0}}},
        file_case{"one byte long",
                  20,
                  10,
                  {{"a.gray", entry_kind::file, 1}},
                  {"a.gray"},
                  "",
                  {{"a.gray.out.gray", "a.gray", 1}}},
        file_case{"an empty file",
                  20,
                  10,
                  {{"a.gray", entry_kind::file, -200}},
                  {"a.gray"},
                  "a.gray",
                  {{"a.gray.out.gray", "", 0}}},
        file_case{"a directory as input",
                  20,
                  10,
                  {a, {"d.gray", entry_kind::directory}},
                  {"a.gray", "d.gray"},
                  "d.gray",
                  {{"a.gray.out.gray", "a.gray", 1}, {"d.gray.out.gray", "", 0}}},
        // An older output is written over in place and cut to the image's
        // size, whether it was longer or shorter than the new image.
        file_case{"an older output longer than the image",
                  20,
                  10,
                  {a, {"a.gray.out.gray", entry_kind::file, 5000}},
                  {"a.gray"},
                  "",
                  {{"a.gray.out.gray", "a.gray", 1}}},
        file_case{"an older output shorter than the image",
                  20,
                  10,
                  {a, {"a.gray.out.gray", entry_kind::file, -150}},
                  {"a.gray"},
                  "",
                  {{"a.gray.out.gray", "a.gray", 1}}},
        file_case{"an older output that may not be written",
                  20,
                  10,
                  {a, {"a.gray.out.gray", entry_kind::read_only_file, 5000}, b},
                  {"a.gray", "b.gray"},
                  "a.gray.out.gray",
                  {{"a.gray.out.gray", "", -1}, {"b.gray.out.gray", "", 0}},
                  true},
        file_case{"outputs linked to /dev/null",
                  300,
                  200,
                  {a,
                   {"a.gray.out.gray", entry_kind::link_to_dev_null},
                   b,
                   {"b.gray.out.gray", entry_kind::link_to_dev_null}},
                  {"a.gray", "b.gray"},
                  "",
                  {}},
        file_case{"an output name that is a directory",
                  20,
                  10,
                  {a, {"a.gray.out.gray", entry_kind::directory}},
                  {"a.gray"},
                  "a.gray.out.gray",
                  {}},
        // A small and a large image, which stream functions would send to
        // the device at different times (when the file is closed, during
        // the write).
        file_case{"a small output on a full device",
                  20,
                  10,
                  {a, {"a.gray.out.gray", entry_kind::link_to_dev_full}},
                  {"a.gray"},
                  "a.gray.out.gray",
                  {}},
        file_case{"a large output on a full device",
                  300,
                  200,
                  {a, {"a.gray.out.gray", entry_kind::link_to_dev_full}, b},
                  {"a.gray", "b.gray"},
                  "a.gray.out.gray",
                  {{"b.gray.out.gray", "", 0}}},
        file_case{
            "per cent signs in names",
            20,
            10,
            {{"100%s%d%n.gray"}, {"%%.gray"}},
            {"100%s%d%n.gray", "%%.gray"},
            "",
            {{"100%s%d%n.gray.out.gray", "100%s%d%n.gray", 1}, {"%%.gray.out.gray", "%%.gray", 1}}},
        file_case{"per cent signs in a failing name", 20, 10, {}, {"%s%n.gray"}, "%s%n.gray", {}},
        file_case{"names in subdirectories",
                  20,
                  10,
                  {{"sub/deeper/a.gray"}, {"sub/b.gray"}},
                  {"sub/deeper/a.gray", "./sub/b.gray"},
                  "",
                  {{"sub/deeper/a.gray.out.gray", "sub/deeper/a.gray", 1},
                   {"sub/b.gray.out.gray", "sub/b.gray", 1}}},
        file_case{"a single pixel", 1, 1, {a}, {"a.gray"}, "", {{"a.gray.out.gray", "a.gray", 1}}}),
    [](const testing::TestParamInfo<file_case>& info) {
        // googletest takes only letters, digits and underscores in a test name, so "outputs linked
        // to /dev/null" becomes outputs_linked_to__dev_null. Titles must still differ after this,
        // as duplicate names are refused.
        std::string name = info.param.title;
        for (char& ch : name) {
            // isalnum is undefined for negative values, which a plain char can hold.
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST(Batch, OutputIsOverwrittenAndExactlyTheImageSize)
{
    const std::string dir = make_temp_dir();
    // The input has 676 bytes for an image of 576, and the older output 5000, so an output sized
    // after either of them would not match.
    const image pixels = noise_image(64 * 9 + 100, 3);
    write_file(dir + "/in.gray", pixels);
    write_file(dir + "/in.gray.out.gray", image(5000, 1));
    const program_result result = run_gaussblur({"64", "9", "3", "in.gray"}, {.directory = dir});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir + "/in.gray.out.gray"), expected_blur(pixels, 64, 9, 3.0f));
    EXPECT_EQ(read_file(dir + "/in.gray"), pixels);
    remove_tree(dir);
}

// Named pipes as input and output stream an image through the tool: the
// output is written as it is, never cut or replaced.
TEST(Batch, InputAndOutputThroughNamedPipes)
{
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "a program under node can make no FIFO and cannot act while the tool runs";
#endif
    const std::string dir = make_temp_dir();
    const std::string input = dir + "/f.gray";
    const std::string output = input + ".out.gray";
    // Both pipes exist before the tool starts, so it finds its output name already taken by a
    // pipe.
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(output.c_str(), 0600), 0);
    const image pixels = noise_image(300 * 200, 5);
    image received;
    // Plays both neighbours of the tool while it runs: feeds the whole input, then collects the
    // output. Opening the output first would wait for a writer while the tool still waited for its
    // input.
    const auto stream = [&](int /*child*/) {
        // Each open waits for the tool to open the other end.
        const int in = open(input.c_str(), O_WRONLY);
        ASSERT_GE(in, 0);
        ASSERT_EQ(write(in, pixels.data(), pixels.size()), static_cast<ssize_t>(pixels.size()));
        // Closing the only writing end is what lets the tool see the end of its input.
        close(in);
        const int out = open(output.c_str(), O_RDONLY);
        ASSERT_GE(out, 0);
        std::uint8_t chunk[65536];
        // A pipe hands over whatever is ready, so each piece is appended by its own count; 0 comes
        // once the tool has closed its end.
        for (ssize_t count; (count = read(out, chunk, sizeof chunk)) > 0;) {
            received.insert(received.end(), chunk, chunk + count);
        }
        close(out);
    };
    const program_result result =
        run_gaussblur({"300", "200", "3", "f.gray"}, {.directory = dir, .while_running = stream});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(received, expected_blur(pixels, 300, 200, 3.0f));
    struct stat status {};
    EXPECT_EQ(lstat(output.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    remove_tree(dir);
}

// A buffer the system refuses ends the run with a message instead of a
// crash; the kernel line has already been printed.
TEST(Batch, BufferThatCannotBeObtained)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
#if defined(__EMSCRIPTEN__)
    // WebAssembly's memory ends at 2 GiB, short of the two buffers, and node
    // itself could not start under the limit.
    constexpr long address_space = 0;
#else
    if (program_is_emulated()) {
        GTEST_SKIP() << "qemu-user does not hold the program to the address-space limit";
    }
    // 1 GiB, while 40000 x 40000 pixels take 1.6 billion bytes, so even one buffer of the image's
    // size does not fit.
    constexpr long address_space = 1L << 30;
#endif
    const std::string dir = make_temp_dir();
    // Far too short for the image on purpose: the message must be about memory and no file may be
    // announced, so the buffers have to be requested before the input is touched.
    write_file(dir + "/a.gray", image(16, 0));
    const program_result result = run_gaussblur({"40000", "40000", "3", "a.gray"},
                                                {.directory = dir, .address_space = address_space});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, "ERROR: Out of memory\n");
    EXPECT_EQ(result.out, kernel_line(3.0f));
    EXPECT_FALSE(file_exists(dir + "/a.gray.out.gray"));
    remove_tree(dir);
}

// No fixed-size buffer cuts a long name short.
TEST(Batch, OutputNameKeepsTheWholeInputName)
{
    // Longer than any path the system would open, so the function is called directly instead of
    // through a run.
    const std::string name(40000, 'n');
    // sizeof counts the suffix's terminating null too: 40000 + 9 + 1 bytes, exactly what the
    // finished name needs.
    std::vector<char> output(name.size() + sizeof output_suffix);
    form_output_name(name.c_str(), output.data());
    EXPECT_EQ(std::string(output.data()), name + ".out.gray");
}

} // namespace

} // namespace gaussblur
