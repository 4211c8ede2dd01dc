// SHA-1 as the hash standard of 1995 defines it: 64-byte blocks, eighty
// rounds over five 32-bit words, the message length in bits at the end.
#include "archive/sha1.h"

#include <algorithm>
#include <cstring>

namespace tree_export {
namespace {

std::uint32_t rotate_left(std::uint32_t value, int count) {
  return (value << count) | (value >> (32 - count));
}

std::uint32_t load_big_endian(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

Sha1::Sha1() { reset(); }

void Sha1::reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xEFCDAB89;
  state_[2] = 0x98BADCFE;
  state_[3] = 0x10325476;
  state_[4] = 0xC3D2E1F0;
  block_size_ = 0;
  message_size_ = 0;
}

void Sha1::compress(const unsigned char* block) {
  // The schedule is kept as a ring of sixteen words, which is enough since
  // each new word reaches back sixteen at most.
  std::uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = load_big_endian(block + 4 * i);
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int i = 0; i < 80; ++i) {
    if (i >= 16) {
      w[i & 15] = rotate_left(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
    }
    std::uint32_t f;
    std::uint32_t k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    std::uint32_t next = rotate_left(a, 5) + f + e + k + w[i & 15];
    e = d;
    d = c;
    c = rotate_left(b, 30);
    b = a;
    a = next;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void Sha1::update(const unsigned char* data, std::size_t size) {
  message_size_ += size;
  if (block_size_ > 0) {
    std::size_t take = std::min(size, sizeof block_ - block_size_);
    std::memcpy(block_ + block_size_, data, take);
    block_size_ += take;
    data += take;
    size -= take;
    if (block_size_ < sizeof block_) return;
    compress(block_);
    block_size_ = 0;
  }
  // Whole blocks are read where they lie, without a copy.
  for (; size >= sizeof block_; data += sizeof block_, size -= sizeof block_) compress(data);
  if (size > 0) std::memcpy(block_, data, size);
  block_size_ = size;
}

void Sha1::update(std::string_view bytes) {
  update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Sha1Digest Sha1::finish() {
  std::uint64_t bit_count = message_size_ * 8;
  // A one bit, zeros up to 56 bytes into a block, then the 8-byte length.
  static const unsigned char kPadding[64] = {0x80};
  std::size_t padding = block_size_ < 56 ? 56 - block_size_ : 120 - block_size_;
  update(kPadding, padding);
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bit_count >> (56 - 8 * i));
  update(length, sizeof length);
  Sha1Digest digest;
  for (int i = 0; i < 20; ++i) {
    digest[i] = static_cast<unsigned char>(state_[i / 4] >> (24 - 8 * (i % 4)));
  }
  reset();
  return digest;
}

Sha1Digest sha1(std::string_view bytes) {
  Sha1 hash;
  hash.update(bytes);
  return hash.finish();
}

}  // namespace tree_export
