// The one way a file is read to its end into memory, for the files that are
// needed whole: a page to rewrite, two cache files to compare, the mark of
// an unfinished export, and what the tests read back.
#pragma once

#include <cstddef>
#include <string>

#include "platform/folder.h"

namespace platform {

/// Appends the whole of what `file` still holds to `bytes`; false when a
/// read failed, with what was read before it appended.
inline bool read_whole(InputFile& file, std::string* bytes) {
  unsigned char block[64 * 1024];
  for (;;) {
    const long count = file.read(block, sizeof block);
    if (count == 0) return true;
    if (count < 0) return false;
    bytes->append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(count));
  }
}

}  // namespace platform
