// SHA-1 over a stream of bytes: the digest the web archive gives each record's
// block, computed while the bytes pass through in pieces of any size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tree_export {

/// The 20 bytes of a SHA-1 digest.
using Sha1Digest = std::array<unsigned char, 20>;

/// Takes the bytes in as many pieces as they come and gives their digest.
class Sha1 {
 public:
  Sha1();

  /// Adds `size` more bytes to the message.
  void update(const unsigned char* data, std::size_t size);
  /// Adds the bytes of `bytes` to the message.
  void update(std::string_view bytes);
  /// The digest of every byte added since construction or the last finish();
  /// the object then starts a new, empty message.
  Sha1Digest finish();

 private:
  void reset();
  void compress(const unsigned char* block);

  std::uint32_t state_[5];
  unsigned char block_[64];
  std::size_t block_size_;
  std::uint64_t message_size_;
};

/// The digest of `bytes`, in one call.
Sha1Digest sha1(std::string_view bytes);

}  // namespace tree_export
