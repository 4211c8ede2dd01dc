// Byte helpers shared by the tests of the platform implementations.
#pragma once

#include <cstddef>
#include <string>

#include "platform/folder.h"
#include "platform/whole_file.h"

namespace testing_support {

/// Everything an input file still holds, up to a read that fails.
inline std::string read_all(platform::InputFile& file) {
  std::string bytes;
  platform::read_whole(file, &bytes);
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
