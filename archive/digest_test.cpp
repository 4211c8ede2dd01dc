// Tests of the digests and base 32: the published test vectors, messages
// around the padding's block boundaries, the same digest whatever the pieces
// and on several threads at once, and random bytes.
#include "archive/digest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/base32.h"
#include "tests/reference/warc_test_support.h"

namespace archive {
namespace {

TEST(Digests, KnownDigests) {
  struct Case {
    std::string name;
    std::string message;
    std::string sha1;
    std::string sha256;
  };
  const std::vector<Case> cases = {
      // The test vectors of FIPS 180.
      {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"a million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Lengths where the padding and the length field just fit or spill
      // into another block (digests from coreutils sha1sum and sha256sum).
      {"55 a", std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 a", std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699",
       "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"63 a", std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5",
       "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {"64 a", std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {"65 a", std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b",
       "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {"119 a", std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56",
       "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {"120 a", std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6",
       "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex_digest(sha1(c.message)), c.sha1) << c.name;
    EXPECT_EQ(hex_digest(sha256(c.message)), c.sha256) << c.name;
  }
}

template <typename Hash, typename Digest>
void expect_same_digest_in_any_pieces(const std::string& message, const Digest& whole) {
  Hash hash;
  for (std::size_t piece : {1, 3, 55, 63, 64, 65, 200, 999}) {
    for (std::size_t start = 0; start < message.size(); start += piece) {
      hash.update(std::string_view(message).substr(start, piece));
    }
    // finish() also starts the next message, so the same object goes on.
    EXPECT_EQ(hash.finish(), whole) << "pieces of " << piece;
  }
}

TEST(Digests, PiecesOfAnySizeGiveTheSameDigest) {
  const std::string message = tree_export_testing::random_bytes(1000, 7);
  expect_same_digest_in_any_pieces<Sha1>(message, sha1(message));
  expect_same_digest_in_any_pieces<Sha256>(message, sha256(message));
}

TEST(Digests, SeveralThreadsAtOnceGiveTheDigestsOfOne) {
  // The first use of the library may come from any of them.
  const std::string message = tree_export_testing::random_bytes(100000, 11);
  std::vector<Sha1Digest> digests(6);
  std::vector<std::thread> threads;
  for (Sha1Digest& digest : digests) {
    threads.emplace_back([&message, &digest] {
      Sha1 hash;
      for (std::size_t start = 0; start < message.size(); start += 4096) {
        hash.update(std::string_view(message).substr(start, 4096));
      }
      digest = hash.finish();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Sha1Digest& digest : digests) EXPECT_EQ(digest, sha1(message));
}

TEST(RandomNonce, FillsEveryByteAndNeverRepeats) {
  // 16 random bytes repeat with a chance of 2^-128 over this many; a byte
  // left untouched would stay 0 in every one of them.
  std::set<std::string> seen;
  std::vector<unsigned> set_bits(16);
  for (int i = 0; i < 1000; ++i) {
    std::string bytes(16, '\0');
    random_nonce(reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size());
    for (std::size_t b = 0; b < bytes.size(); ++b)
      set_bits[b] |= static_cast<unsigned char>(bytes[b]);
    seen.insert(bytes);
  }
  EXPECT_EQ(seen.size(), 1000u);
  for (unsigned bits : set_bits) EXPECT_EQ(bits, 0xffu);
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
}  // namespace archive
