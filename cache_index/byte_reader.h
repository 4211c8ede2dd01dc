// A buffered cursor over an input file: the index is read in blocks, while
// the reader above it sees one byte at a time.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/folder.h"

namespace cache_index {

/// Hands out the bytes of a file one at a time or a run at a time. End of
/// file is a value, never an exception; a read error ends the bytes as the
/// end of the file does, and read_failed() tells the two apart.
class ByteReader {
 public:
  /// The value of next() at the end of the file, and every time after it.
  static constexpr int kEndOfFile = -1;

  explicit ByteReader(platform::InputFile* file) : file_(file) {}

  /// The next byte, 0..255, or kEndOfFile.
  int next() {
    if (position_ == end_ && !refill()) return kEndOfFile;
    return buffer_[position_++];
  }

  /// Whether the bytes ended because a read failed.
  bool read_failed() const { return read_failed_; }

  /// The next byte without taking it, 0..255, or kEndOfFile.
  int peek() {
    if (position_ == end_ && !refill()) return kEndOfFile;
    return buffer_[position_];
  }

  /// Reads up to and including the first byte `stop`. Every byte before it
  /// is handed to `take(const unsigned char* run, std::size_t size)`, a run at
  /// a time. False when the file ended before a `stop` byte came.
  template <typename Take>
  bool scan_to(unsigned char stop, Take&& take) {
    return scan(
               [stop](const unsigned char* run, std::size_t size) {
                 return static_cast<const unsigned char*>(std::memchr(run, stop, size));
               },
               take) != kEndOfFile;
  }

  /// Reads up to and including the first byte that is `stop` or `other`,
  /// handing every byte before it to `take` as scan_to() does; returns that
  /// byte, or kEndOfFile when the file ended before either came.
  template <typename Take>
  int scan_to_either(unsigned char stop, unsigned char other, Take&& take) {
    return scan(
        [stop, other](const unsigned char* run, std::size_t size) {
          const unsigned char* found =
              static_cast<const unsigned char*>(std::memchr(run, stop, size));
          const std::size_t before =
              found == nullptr ? size : static_cast<std::size_t>(found - run);
          const void* earlier = std::memchr(run, other, before);
          return earlier == nullptr ? found : static_cast<const unsigned char*>(earlier);
        },
        take);
  }

 private:
  /// Hands every byte before the first that `find(run, size)` finds to
  /// `take` and reads that byte too; returns it, or kEndOfFile.
  template <typename Find, typename Take>
  int scan(Find&& find, Take&& take) {
    for (;;) {
      if (position_ == end_ && !refill()) return kEndOfFile;
      const unsigned char* run = buffer_ + position_;
      std::size_t size = end_ - position_;
      const unsigned char* found = find(run, size);
      if (found == nullptr) {
        take(run, size);
        position_ = end_;
        continue;
      }
      std::size_t before = static_cast<std::size_t>(found - run);
      take(run, before);
      position_ += before + 1;
      return *found;
    }
  }

  bool refill();

  static constexpr std::size_t kBlockSize = 64 * 1024;
  platform::InputFile* file_;
  unsigned char buffer_[kBlockSize] = {};
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool read_failed_ = false;
};

}  // namespace cache_index
