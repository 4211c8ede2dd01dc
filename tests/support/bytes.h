// Byte helpers shared by the tests of the platform implementations.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace testing_support {

/// Everything an input file still holds.
inline std::string read_all(platform::InputFile& file) {
  std::string bytes;
  unsigned char block[1000];
  long n;
  while ((n = file.read(block, sizeof block)) > 0) {
    bytes.append(reinterpret_cast<char*>(block), static_cast<std::size_t>(n));
  }
  return bytes;
}

/// Bytes that no text translation leaves alone: every byte value, many
/// times over, across several copy blocks.
inline std::string binary_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
  return bytes;
}

}  // namespace testing_support
