// The command line, end to end: argument count, dimension and sigma texts,
// the usage lines and the exit status.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"
#include "wall_clock.h"

namespace gaussblur {

namespace {

const std::string timing_for_no_files =
    "time: [0-9]+\\.[0-9]{6} ms, 0 images => (inf|-nan) ms/image\n";

std::string usage_text(const std::string& program, const std::string& message)
{
    return "Usage: " + program + " width height sigma file1 ... fileN\n" + "Example: " + program +
           " 1920 1080 3 f1.gray f2.gray f3.gray\n" + "ERROR: " + message + "\n";
}

// A test name from an argument text, which may hold any character: runs of
// letters and digits as they are, every other character spelled out, so
// that the name still tells the case ("-5" is minus_5, "" is empty).
std::string text_name(const std::string& text)
{
    struct spelling {
        char ch;
        const char* word;
    };
    constexpr spelling spellings[] = {{'-', "minus"}, {'+', "plus"},  {'.', "dot"},
                                      {',', "comma"}, {' ', "space"}, {'\t', "tab"}};
    if (text.empty()) {
        return "empty";
    }
    std::vector<std::string> pieces;
    bool in_word = false;
    for (const char ch : text) {
        const bool alphanumeric = std::isalnum(static_cast<unsigned char>(ch)) != 0;
        if (alphanumeric && in_word) {
            pieces.back() += ch;
        } else if (alphanumeric) {
            pieces.emplace_back(1, ch);
        } else {
            const char* const digits = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(ch);
            std::string word{'x', digits[byte >> 4], digits[byte & 15]};
            for (const spelling& s : spellings) {
                if (s.ch == ch) {
                    word = s.word;
                }
            }
            pieces.push_back(word);
        }
        in_word = alphanumeric;
    }
    std::string name = pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        name += '_';
        name += pieces[i];
    }
    return name;
}

// The arguments' names in order, as the command line reads.
std::string arguments_name(const std::vector<std::string>& args)
{
    if (args.empty()) {
        return "no_arguments";
    }
    std::string name = text_name(args.front());
    for (std::size_t i = 1; i < args.size(); ++i) {
        name += '_';
        name += text_name(args[i]);
    }
    return name;
}

struct rejected_case {
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const rejected_case& c, std::ostream* out)
{
    *out << testing::PrintToString(c.args) << " rejected with \"" << c.message << "\"";
}

const char* const count = "Wrong argument count";
const char* const dimensions = "Both width and height must be positive integers";
const char* const too_large = "Image too large: width times height must not exceed 2147483647";

class Rejected : public testing::TestWithParam<rejected_case> {};

TEST_P(Rejected, PrintsUsageAndExits255)
{
    const program_result result = run_gaussblur(GetParam().args);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, usage_text(gaussblur_path(), GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(ArgumentCases, Rejected,
                         testing::Values(
                             // Too few arguments: counted before anything is converted.
                             rejected_case{{}, count}, rejected_case{{"--help"}, count},
                             rejected_case{{"0", "0"}, count}, rejected_case{{"abc", "-1"}, count},
                             // Dimensions that are not positive, in either place.
                             rejected_case{{"abc", "10", "3"}, dimensions},
                             rejected_case{{"10", "abc", "3"}, dimensions},
                             rejected_case{{"0x10", "10", "3"}, dimensions},
                             rejected_case{{"", "10", "3"}, dimensions},
                             rejected_case{{"-5", "10", "3", "f.gray"}, dimensions},
                             rejected_case{{"10", "-5", "3"}, dimensions},
                             rejected_case{{"0", "10", "3"}, dimensions},
                             rejected_case{{"10", "0", "3"}, dimensions},
                             rejected_case{{"--help", "10", "3"}, dimensions},
                             rejected_case{{"-2147483649", "10", "3"}, dimensions},
                             rejected_case{{"10", "-99999999999999999999", "3"}, dimensions},
                             // A dimension that is not positive wins over one that is too large.
                             rejected_case{{"99999999999", "0", "3"}, dimensions},
                             // Dimensions whose value or product leaves the 32-bit range.
                             rejected_case{{"2147483648", "1", "3"}, too_large},
                             rejected_case{{"1", "4294967297", "3"}, too_large},
                             rejected_case{{"99999999999999999999", "1", "3"}, too_large},
                             rejected_case{{"65536", "32768", "3"}, too_large},
                             rejected_case{{"46341", "46341", "3", "f.gray"}, too_large}),
                         [](const testing::TestParamInfo<rejected_case>& info) {
                             return arguments_name(info.param.args);
                         });

struct accepted_case {
    std::vector<std::string> dimensions; // width and height texts
    int width;                           // what they must read as
    int height;
};

void PrintTo(const accepted_case& c, std::ostream* out)
{
    *out << testing::PrintToString(c.dimensions) << " read as " << c.width << " x " << c.height;
}

class Accepted : public testing::TestWithParam<accepted_case> {};

// The dimensions are read as atoi does: the output has exactly width *
// height bytes, and a file of that size is long enough.
TEST_P(Accepted, ReadsDimensionsAsAtoi)
{
    const accepted_case& c = GetParam();
    const std::string dir = make_temp_dir();
    const std::vector<std::uint8_t> pixels =
        noise_image(static_cast<std::size_t>(c.width) * c.height, 1);
    write_file(dir + "/in.gray", pixels);
    const program_result result =
        run_gaussblur({c.dimensions[0], c.dimensions[1], "3", "in.gray"}, {.directory = dir});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir + "/in.gray.out.gray"), expected_blur(pixels, c.width, c.height, 3.0f));
    remove_tree(dir);
}

INSTANTIATE_TEST_SUITE_P(
    ArgumentCases, Accepted,
    testing::Values(accepted_case{{"12abc", "5"}, 12, 5}, accepted_case{{"  12", "5"}, 12, 5},
                    accepted_case{{"+12", "\t5"}, 12, 5}, accepted_case{{"1.5", "5"}, 1, 5},
                    accepted_case{{"12", "5x"}, 12, 5}, accepted_case{{"007", "+1"}, 7, 1}),
    [](const testing::TestParamInfo<accepted_case>& info) {
        return arguments_name(info.param.dimensions);
    });

class SigmaText : public testing::TestWithParam<std::pair<std::string, float>> {};

// Sigma is never rejected; its text reads as atof, rounded to single
// precision, and the kernel line shows which kernel that gave.
TEST_P(SigmaText, IsAcceptedAndReadAsAtof)
{
    const program_result result = run_gaussblur({"4", "4", GetParam().first});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string line = kernel_line(GetParam().second);
    ASSERT_EQ(result.out.substr(0, line.size()), line);
    EXPECT_TRUE(std::regex_match(result.out.substr(line.size()), std::regex(timing_for_no_files)))
        << result.out;
}

INSTANTIATE_TEST_SUITE_P(ArgumentCases, SigmaText,
                         testing::Values(std::pair<std::string, float>{"3", 3.0f},
                                         std::pair<std::string, float>{"2.5xyz", 2.5f},
                                         std::pair<std::string, float>{" -3", 3.0f},
                                         std::pair<std::string, float>{"abc", 0.0f},
                                         std::pair<std::string, float>{"", 0.0f},
                                         std::pair<std::string, float>{"nan", NAN},
                                         std::pair<std::string, float>{"-nan", -NAN},
                                         std::pair<std::string, float>{"\t-nan(7)", -NAN},
                                         std::pair<std::string, float>{"inf", 1e30f},
                                         std::pair<std::string, float>{"1e39", 1e30f},
                                         std::pair<std::string, float>{"1e-46", 0.0f},
                                         std::pair<std::string, float>{"1e-45", 1e-45f},
                                         std::pair<std::string, float>{"0x1p-2", 0.25f},
                                         std::pair<std::string, float>{"3,5", 3.0f}),
                         [](const testing::TestParamInfo<std::pair<std::string, float>>& info) {
                             return text_name(info.param.first);
                         });

// No images in no measurable time is 0 / 0, printed as on x86-64.
TEST(Timing, NoImagesInNoTimePrintsMinusNan)
{
    EXPECT_EQ(printed_to_stdout([] { print_timing(0.0, 0); }),
              "time: 0.000000 ms, 0 images => -nan ms/image\n");
}

TEST(CommandLine, NoFilesPrintsKernelAndTimingOnly)
{
    const program_result result = run_gaussblur({"1920", "1080", "3"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::regex_match(
        result.out,
        std::regex("Convolution kernel:( [0-9]\\.[0-9]{6}){33}\n" + timing_for_no_files)))
        << result.out;
}

// Argument 0 appears in the usage lines exactly as passed, and a per cent
// sign in it is printed literally.
TEST(CommandLine, ProgramNameIsShownAsPassed)
{
    for (const char* name : {"./blur%s%n", "/usr/local/bin/gaussblur", "gb"}) {
        const program_result result = run_gaussblur({"1"}, {.argv0 = name});
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.err, usage_text(name, count));
    }
}

} // namespace

} // namespace gaussblur
