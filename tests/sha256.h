// SHA-256 of a byte string, as lower-case hexadecimal: the digests of the
// golden outputs are compared in this form.
#pragma once

#include <cstddef>
#include <string>

namespace gaussblur {

std::string sha256_hex(const void* data, std::size_t size);

} // namespace gaussblur
