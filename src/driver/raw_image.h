// Raw grayscale files: the pixels and nothing else, width * height bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gaussblur {

inline constexpr char output_suffix[] = ".out.gray";

// Reads the first size bytes of name into pixels; a shorter file, a
// directory or an unreadable name ends the run with the name.
void read_raw_image(const char* name, std::uint8_t* pixels, std::size_t size);

// Writes size bytes to name. A regular file, new or older, reaches size
// bytes only with the last of them: a run that ends before (a failure, a
// signal) leaves it shorter, holding some of the new bytes and perhaps some
// of an older output's, never full-size and wrong. A device or a pipe is
// written as it is. Any failure, including one that only shows when the
// file is closed, ends the run with the name.
void write_raw_image(const char* name, const std::uint8_t* pixels, std::size_t size);

// A write beyond the file-size limit fails with EFBIG, to end the run with
// the output's name, instead of killing the process without a word (and a
// line to standard output beyond it is lost like any other). Call before
// any file is written.
void fail_writes_beyond_size_limit();

// Writes "<name>.out.gray" into output_name, which holds at least
// strlen(name) + sizeof output_suffix bytes.
void form_output_name(const char* name, char* output_name);

} // namespace gaussblur
