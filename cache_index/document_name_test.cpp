#include "cache_index/document_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/cache_index.h"
#include "tests/support/fake_system.h"

namespace cache_index {
namespace {

using namespace std::string_literals;

/// Reads the addresses as the records of one index and derives the document
/// name of each in turn; std::nullopt where there is none.
std::vector<std::optional<std::string>> derive_all(const std::vector<std::string>& addresses) {
  std::string index = testing_support::kIndexHeader;
  for (const std::string& address : addresses) index += address + "\x0c" "C000001.HTM\r\n";
  testing_support::FakeSystem fake;
  fake.add_file("index.lst", index);
  auto file = fake.open_for_reading("index.lst");
  ByteReader bytes(file.get());
  CacheIndexReader reader(&bytes);
  WindowBuffer window = first_name_window();
  reader.skip_header();
  std::vector<std::optional<std::string>> names;
  while (reader.read_record([&](const unsigned char* run, std::size_t size) {
    shift_into_name_window(window, run, size);
  }) == RecordRead::kRecord) {
    if (derive_document_name(window)) {
      names.emplace_back(window.data());
    } else {
      names.emplace_back(std::nullopt);
    }
  }
  return names;
}

std::optional<std::string> derive_one(const std::string& address) {
  return derive_all({address}).at(0);
}

TEST(DocumentName, EndsOfLongAddresses) {
  struct Case {
    std::string address_end;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"/dir/index.html", "index.htm"},
      {"/img/a.gif", "a.gif"},
      {"/verylongname.html", "longname.htm"},      // window ends in l: thirteen kept
      {"/verylongname.gif", "longname.gif"},       // first character dropped
      {"h.jp/abcdefgh.jpeg", "bcdefgh.jpe"},       // no slash in the window, ends in g
      {"/ABCDEFGH.HTML", "ABCDEFGH.HTM"},          // upper-case L counts like l
      {"/dir//ab.htm", "ab.htm"},                  // a slash right after a slash
      {"/dir/", std::nullopt},                     // empty last segment
      {"/readme", std::nullopt},                   // no dot
      {"/a.b.html", "a.b.h"},                      // the cut counts from the first dot
      {"/123456789.xml", "123456789.xml"},         // ends in l, the dot too far for a cut
      {"/dir\\page.htm", std::nullopt},            // would name another directory
      {"/c:page.htm", std::nullopt},               // would name a drive
      {"/x\0sub/abcd.htm"s, std::nullopt},         // a zero hides the slash from the scan
      {"/\0abcdefgh.htm"s, "abcdefgh.htm"},        // the twelve-character tail drops the zero
      {"/\x1b[9A\x1b[J.htm", std::nullopt},         // escape bytes: no DOS name holds them
      {"/a\tb.htm", std::nullopt},                  // any byte below 0x20
      {"/a\x7f.htm", std::nullopt},                 // and 0x7F
      {"/\xe9t\xe9.htm", "\xe9t\xe9.htm"},          // bytes of 0x80 and above are names
  };
  for (const Case& c : cases) {
    EXPECT_EQ(derive_one("http://www.example.com/pub" + c.address_end), c.expected)
        << c.address_end;
  }
}

TEST(DocumentName, ShortAddressesReadWhatEarlierRecordsLeft) {
  // What is left of index.htm, and its zero, lies in front of x.htm.
  EXPECT_EQ(derive_all({"http://www.example.com/dir/index.html", "x.htm"}),
            (std::vector<std::optional<std::string>>{"index.htm", std::nullopt}));
  // The earlier window had no slash, so the name comes from what it left.
  EXPECT_EQ(derive_all({"http://www.example.com/abcdefgh.html", "x.gif"}),
            (std::vector<std::optional<std::string>>{"abcdefgh.htm", "gh.htm"}));
  // The very first record meets the window's first content.
  EXPECT_EQ(derive_one("a.htm"), "789ABCDa.htm");
}

}  // namespace
}  // namespace cache_index
