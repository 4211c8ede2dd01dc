// Tests of SHA-1 and base 32: the published test vectors, messages around the
// padding's block boundaries, and the same digest whatever the pieces.
#include "archive/sha1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/base32.h"
#include "tests/reference/warc_test_support.h"

namespace tree_export {
namespace {

std::string hex(const Sha1Digest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

TEST(Sha1, KnownDigests) {
  struct Case {
    std::string name;
    std::string message;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // The test vectors of FIPS 180.
      {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {"a million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // Lengths where the padding and the length field just fit or spill
      // into another block (digests from coreutils sha1sum).
      {"55 a", std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {"56 a", std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {"63 a", std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {"64 a", std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {"65 a", std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
      {"119 a", std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
      {"120 a", std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(sha1(c.message)), c.expected) << c.name;
}

TEST(Sha1, PiecesOfAnySizeGiveTheSameDigest) {
  const std::string message = tree_export_testing::random_bytes(1000, 7);
  const Sha1Digest whole = sha1(message);
  Sha1 hash;
  for (std::size_t piece : {1, 3, 55, 63, 64, 65, 200, 999}) {
    for (std::size_t start = 0; start < message.size(); start += piece) {
      hash.update(std::string_view(message).substr(start, piece));
    }
    // finish() also starts the next message, so the same object goes on.
    EXPECT_EQ(hash.finish(), whole) << "pieces of " << piece;
  }
}

TEST(Base32, KnownTexts) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // The test vectors of RFC 4648, one for each length of the last group.
  const std::vector<Case> cases = {
      {"", ""},
      {"f", "MY======"},
      {"fo", "MZXQ===="},
      {"foo", "MZXW6==="},
      {"foob", "MZXW6YQ="},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI======"},
      {"\xff\xff\xff\xff\xff", "77777777"},
      {std::string(5, '\0'), "AAAAAAAA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base32(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
              c.expected)
        << c.expected;
  }
  // A SHA-1 digest fills four groups exactly: 32 characters, no padding.
  Sha1Digest digest = sha1("abc");
  EXPECT_EQ(base32(digest.data(), digest.size()), "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5");
}

}  // namespace
}  // namespace tree_export
