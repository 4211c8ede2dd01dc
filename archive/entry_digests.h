// The CRC-32 and SHA-256 of a ZIP entry's bytes, as they pass on their way
// into the file. The package's largest entries hold hundreds of MiB, and
// hashing them was most of the writing thread's work beside the writing
// itself: given a way to start a thread, the bytes are copied into a few
// blocks and hashed there, at most those blocks behind the writing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/digest.h"
#include "platform/console.h"

namespace archive {

class EntryDigests {
 public:
  /// Hashes on a thread that `start` starts, or on the caller's thread when
  /// `start` is empty.
  explicit EntryDigests(const platform::ThreadStarter& start = nullptr);
  /// Stops the thread; what it was given and not yet hashed is dropped.
  ~EntryDigests();
  EntryDigests(const EntryDigests&) = delete;
  EntryDigests& operator=(const EntryDigests&) = delete;

  /// Adds bytes to the entry's.
  void add(const unsigned char* data, std::size_t size);
  /// The digests of every byte added since construction or the last
  /// finish(), which then starts a new entry. Waits for the thread.
  void finish(std::uint32_t* crc, Sha256Digest* sha256);

 private:
  /// The bytes behind the writing: a block is filled by the caller, then
  /// handed to the thread, which hands it back hashed.
  static constexpr std::size_t kBlocks = 4;
  static constexpr std::size_t kBlockSize = std::size_t{256} << 10;

  void hash(const unsigned char* data, std::size_t size);
  /// Hands the block being filled to the thread.
  void hand_over();
  void run();

  std::uint32_t crc_ = 0;
  Sha256 sha256_;
  bool threaded_ = false;
  std::vector<std::vector<unsigned char>> blocks_;
  std::vector<std::size_t> filled_;  ///< of each block handed over, its bytes
  std::size_t filling_ = 0;          ///< bytes in the block being filled
  bool have_block_ = false;          ///< the block handed_ % kBlocks is the caller's
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t handed_ = 0;  ///< blocks handed to the thread so far
  std::size_t hashed_ = 0;  ///< blocks the thread has hashed so far
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace archive
