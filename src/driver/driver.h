// The command-line driver: argument checks, the one failure exit, and the
// batch run over raw grayscale files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gaussblur/filter.h"

namespace gaussblur {

// What the command line asks for, once its numbers have been converted.
struct run_arguments {
    int width;
    int height;
    float sigma;
    char** files;
    int file_count;
};

inline constexpr const char* wrong_argument_count = "Wrong argument count";
inline constexpr const char* dimensions_not_positive =
    "Both width and height must be positive integers";
inline constexpr const char* image_too_large =
    "Image too large: width times height must not exceed 2147483647";
inline constexpr const char* out_of_memory = "Out of memory";

// Sigma's text as atof reads it, rounded to single precision.
float read_sigma(const char* text);

// Converts and checks argv. Returns nullptr and fills *arguments, or returns
// the message that usage must report; never touches a file.
const char* check_arguments(int argc, char** argv, run_arguments* arguments);

// Writes "ERROR: message" to standard error and exits with status -1.
[[noreturn]] void error(const char* message);

// The usage and example lines for program, then error(message).
[[noreturn]] void usage(const char* message, const char* program);

// Blurs every file in order into "<name>.out.gray" and prints the timing
// line. Any file failure ends the process through error.
void run_batch(char** files, int file_count, int width, int height, const kernel& weights);

// The length of the longest of files, for buffers sized before the clock
// starts.
std::size_t longest_name(char** files, int file_count);

// One file: announce, read, blur, write. output_name has room for the
// longest input name plus the output suffix.
void process_file(const char* name, std::uint8_t* image, std::uint8_t* scratch, int width,
                  int height, const kernel& weights, char* output_name);

} // namespace gaussblur
