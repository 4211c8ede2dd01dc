// Base 32 text of bytes in the standard alphabet (A-Z, 2-7), upper case and
// padded with '=', as web archives write their digests: "sha1:" and 32
// characters.
#pragma once

#include <cstddef>
#include <string>

namespace archive {

/// The base 32 text of `size` bytes: eight characters for every five bytes,
/// the last group padded with '=' to eight.
std::string base32(const unsigned char* data, std::size_t size);

}  // namespace archive
