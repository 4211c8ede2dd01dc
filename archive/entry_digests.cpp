#include "archive/entry_digests.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace archive {

EntryDigests::EntryDigests(const platform::ThreadStarter& start) {
  if (!start) return;
  threaded_ = true;
  blocks_.resize(kBlocks);
  filled_.resize(kBlocks);
  thread_ = start([this] { run(); });
}

EntryDigests::~EntryDigests() {
  if (!threaded_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void EntryDigests::hash(const unsigned char* data, std::size_t size) {
  sha256_.update(data, size);
  // zlib takes at most 4 GiB a call.
  uLong crc = crc_;
  for (std::size_t done = 0; done < size;) {
    const std::size_t piece = std::min<std::size_t>(size - done, std::size_t{1} << 30);
    crc = crc32(crc, data + done, static_cast<uInt>(piece));
    done += piece;
  }
  crc_ = static_cast<std::uint32_t>(crc);
}

void EntryDigests::add(const unsigned char* data, std::size_t size) {
  if (!threaded_) {
    hash(data, size);
    return;
  }
  while (size > 0) {
    if (!have_block_) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return handed_ - hashed_ < kBlocks; });
      have_block_ = true;
    }
    std::vector<unsigned char>& block = blocks_[handed_ % kBlocks];
    block.resize(kBlockSize);
    const std::size_t piece = std::min(size, kBlockSize - filling_);
    std::memcpy(block.data() + filling_, data, piece);
    filling_ += piece;
    data += piece;
    size -= piece;
    if (filling_ == kBlockSize) hand_over();
  }
}

void EntryDigests::hand_over() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    filled_[handed_ % kBlocks] = filling_;
    ++handed_;
  }
  filling_ = 0;
  have_block_ = false;
  changed_.notify_all();
}

void EntryDigests::finish(std::uint32_t* crc, Sha256Digest* sha256) {
  if (threaded_) {
    if (filling_ > 0) hand_over();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return hashed_ == handed_; });
  }
  // The thread is idle until more is handed over, and the lock made what
  // it wrote seen here.
  *crc = crc_;
  *sha256 = sha256_.finish();
  crc_ = 0;
}

void EntryDigests::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || hashed_ < handed_; });
    if (stopping_) return;
    const std::vector<unsigned char>& block = blocks_[hashed_ % kBlocks];
    const std::size_t size = filled_[hashed_ % kBlocks];
    lock.unlock();
    hash(block.data(), size);
    lock.lock();
    ++hashed_;
    changed_.notify_all();
  }
}

}  // namespace archive
