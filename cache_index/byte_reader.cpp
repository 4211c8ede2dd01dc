/*
 * Refills the block buffer from the file; a failed read and the end both stop it for good, but
 * read_failed_ tells them apart.
 */
#include "cache_index/byte_reader.h"

namespace cache_index {

bool ByteReader::refill() {
  if (at_end_) return false;
  long count = file_->read(buffer_, kBlockSize);
  if (count <= 0) {
    at_end_ = true;
    read_failed_ = count < 0;
    return false;
  }
  position_ = 0;
  end_ = static_cast<std::size_t>(count);
  return true;
}

}  // namespace cache_index
