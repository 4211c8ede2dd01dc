#include "archive/digest.h"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdlib>

namespace archive {
namespace {

static_assert(kSha1Algorithm == GCRY_MD_SHA1 && kSha256Algorithm == GCRY_MD_SHA256,
              "libgcrypt's numbers of the algorithms");

/// The oldest libgcrypt whose calls this file makes as it makes them.
constexpr char kOldestLibgcrypt[] = "1.6.0";

/// Drops libgcrypt's notes: a program's standard error holds its own
/// messages only, and Windows' entropy gatherer notes there that the disk
/// statistics are off ("diskperf -y"), which is none of the user's concern.
/// A fatal error still ends the program, after its note.
void drop_note(void*, int, const char*, va_list) {}

/// Sets libgcrypt up as a program that keeps no secrets must: the version
/// check, which initialises it, no secure memory (which would need to lock
/// pages and warn without it), and the end of its initialisation. A
/// library older than the one needed ends the program, as libgcrypt asks.
bool set_up() {
  gcry_set_log_handler(drop_note, nullptr);
  if (gcry_check_version(kOldestLibgcrypt) == nullptr) std::abort();
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  return true;
}

/// Sets libgcrypt up the first time any thread asks.
void ensure_set_up() {
  // A static's initialisation runs once, and other threads wait for it.
  static const bool ready = set_up();
  (void)ready;
}

template <typename Digest>
Digest digest_of(int algorithm, std::string_view bytes) {
  ensure_set_up();
  Digest digest;
  gcry_md_hash_buffer(algorithm, digest.data(), bytes.data(), bytes.size());
  return digest;
}

}  // namespace

MessageDigest::MessageDigest(int algorithm) : handle_(nullptr) {
  ensure_set_up();
  if (gcry_md_open(&handle_, algorithm, 0) != 0) std::abort();
}

MessageDigest::~MessageDigest() { gcry_md_close(handle_); }

void MessageDigest::update(const unsigned char* data, std::size_t size) {
  gcry_md_write(handle_, data, size);
}

void MessageDigest::finish(unsigned char* digest) {
  const int algorithm = gcry_md_get_algo(handle_);
  const unsigned char* value = gcry_md_read(handle_, algorithm);
  const unsigned int length = gcry_md_get_algo_dlen(algorithm);
  for (unsigned int i = 0; i < length; ++i) digest[i] = value[i];
  gcry_md_reset(handle_);
}

Sha1Digest sha1(std::string_view bytes) { return digest_of<Sha1Digest>(GCRY_MD_SHA1, bytes); }

Sha256Digest sha256(std::string_view bytes) {
  return digest_of<Sha256Digest>(GCRY_MD_SHA256, bytes);
}

void random_nonce(unsigned char* bytes, std::size_t size) {
  ensure_set_up();
  gcry_create_nonce(bytes, size);
}

namespace {

std::string hex_of(const unsigned char* bytes, std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

}  // namespace

std::string hex_digest(const Sha256Digest& digest) { return hex_of(digest.data(), digest.size()); }

std::string hex_digest(const Sha1Digest& digest) { return hex_of(digest.data(), digest.size()); }

}  // namespace archive
