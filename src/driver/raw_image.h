// Raw grayscale files: the pixels and nothing else, width * height bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gaussblur {

inline constexpr char output_suffix[] = ".out.gray";

// Reads the first size bytes of name into pixels; a shorter file, a
// directory or an unreadable name ends the run with the name.
void read_raw_image(const char* name, std::uint8_t* pixels, std::size_t size);

// Writes size bytes to name: a new file is reserved at its full size first,
// an existing regular file is written over and then cut to size, anything
// else (a device, a pipe) is written as it is. Any failure, including one
// that only shows when the file is closed, ends the run with the name; a
// failed output may hold new bytes followed by old ones.
void write_raw_image(const char* name, const std::uint8_t* pixels, std::size_t size);

// Writes "<name>.out.gray" into output_name, which holds at least
// strlen(name) + sizeof output_suffix bytes.
void form_output_name(const char* name, char* output_name);

} // namespace gaussblur
