// The one way a file is read to its end into memory, for the files that are
// needed whole: a page to rewrite, two cache files to compare, the mark of
// an unfinished export, and what the tests read back; and the one way its
// first bytes are read, up to a limit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/folder.h"

namespace platform {

/// Why a file too big for the memory left cannot be read whole: the text
/// the system gives for ENOMEM. A caller that catches std::bad_alloc around
/// such a read reports it as that file's read failure.
constexpr char kNoMemory[] = "Cannot allocate memory";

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

/// Appends what `file` still holds to `bytes` (a std::string or a vector
/// of bytes), in reads of at most 64 KiB, until `bytes` holds `limit` bytes
/// or the file ends, which it did when fewer are held; false when a read
/// failed, with what was read before it appended.
template <typename Bytes>
bool read_up_to(InputFile& file, std::size_t limit, Bytes* bytes) {
  constexpr std::size_t kMostRead = 64 * 1024;
  while (bytes->size() < limit) {
    const std::size_t start = bytes->size();
    const std::size_t wanted = std::min(limit - start, kMostRead);
    bytes->resize(start + wanted);
    const long count = file.read(reinterpret_cast<unsigned char*>(&(*bytes)[start]), wanted);
    bytes->resize(start + static_cast<std::size_t>(std::max(count, 0L)));
    if (count <= 0) return count == 0;
  }
  return true;
}

}  // namespace platform
