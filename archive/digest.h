// SHA-1 and SHA-256 over a stream of bytes, and random bytes, from
// libgcrypt: the digests a web archive gives each record's block and each
// file of a package, computed while the bytes pass through in pieces of any
// size. libgcrypt is set up once, on first use, from whichever thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

struct gcry_md_handle;

namespace archive {

/// The 20 bytes of a SHA-1 digest.
using Sha1Digest = std::array<unsigned char, 20>;
/// The 32 bytes of a SHA-256 digest.
using Sha256Digest = std::array<unsigned char, 32>;

/// One message digest in progress, of the algorithm libgcrypt numbers
/// `algorithm`. A handle that libgcrypt cannot make (it is out of memory)
/// ends the program, as running out of memory anywhere else does.
class MessageDigest {
 public:
  explicit MessageDigest(int algorithm);
  ~MessageDigest();
  MessageDigest(const MessageDigest&) = delete;
  MessageDigest& operator=(const MessageDigest&) = delete;

  /// Adds `size` more bytes to the message.
  void update(const unsigned char* data, std::size_t size);
  /// Copies the digest of every byte added since construction or the last
  /// finish() into `digest`, which holds the algorithm's length, and starts
  /// a new, empty message.
  void finish(unsigned char* digest);

 private:
  gcry_md_handle* handle_;
};

/// Takes the bytes in as many pieces as they come and gives their digest.
template <typename Digest, int Algorithm>
class StreamingDigest {
 public:
  StreamingDigest() : digest_(Algorithm) {}

  /// Adds `size` more bytes to the message.
  void update(const unsigned char* data, std::size_t size) { digest_.update(data, size); }
  /// Adds the bytes of `bytes` to the message.
  void update(std::string_view bytes) {
    update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  /// The digest of every byte added since construction or the last finish();
  /// the object then starts a new, empty message.
  Digest finish() {
    Digest digest;
    digest_.finish(digest.data());
    return digest;
  }

 private:
  MessageDigest digest_;
};

/// libgcrypt's numbers of the two algorithms (GCRY_MD_SHA1, GCRY_MD_SHA256),
/// kept here so that this header needs none of libgcrypt's.
constexpr int kSha1Algorithm = 2;
constexpr int kSha256Algorithm = 8;

/// SHA-1 in pieces.
using Sha1 = StreamingDigest<Sha1Digest, kSha1Algorithm>;
/// SHA-256 in pieces.
using Sha256 = StreamingDigest<Sha256Digest, kSha256Algorithm>;

/// The SHA-1 digest of `bytes`, in one call.
Sha1Digest sha1(std::string_view bytes);
/// The SHA-256 digest of `bytes`, in one call.
Sha256Digest sha256(std::string_view bytes);

/// A digest in small hexadecimal digits, as a web archive package writes a
/// SHA-256 one after "sha256:".
std::string hex_digest(const Sha256Digest& digest);
std::string hex_digest(const Sha1Digest& digest);

/// Fills `size` bytes with libgcrypt's nonce generator: unpredictable
/// bytes, not for keys, drawn from the system's random source.
void random_nonce(unsigned char* bytes, std::size_t size);

}  // namespace archive
