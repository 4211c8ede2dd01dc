#include "tree_export/address_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tree_export/link_targets.h"

namespace tree_export {
namespace {

TEST(AddressTable, FindsEachAddressByItsNumberAndKeepsTheFirstOfEqualOnes) {
  // Addresses that differ in one byte, at the start, the middle or the end
  // of a word of eight, and in length; every one many times over the table's
  // first size, so that it grows while full of neighbours.
  std::vector<std::string> addresses;
  for (int n = 0; n < 20000; ++n) {
    addresses.push_back("http://www.example.com/dir" + std::to_string(n % 97) + "/page" +
                        std::to_string(n) + ".html");
  }
  addresses.push_back("");
  addresses.push_back("h");
  addresses.push_back("http://www.example.com/dir0/page0.htm");
  const auto address_of = [&](std::uint32_t n) -> std::string_view { return addresses[n]; };
  AddressTable table;
  for (std::uint32_t n = 0; n < addresses.size(); ++n) {
    ASSERT_EQ(table.insert(addresses[n], n, address_of), AddressTable::kNone) << addresses[n];
  }
  EXPECT_EQ(table.size(), addresses.size());
  for (std::uint32_t n = 0; n < addresses.size(); ++n) {
    ASSERT_EQ(table.find(addresses[n], address_of), n) << addresses[n];
  }
  // An equal address, from anywhere, finds the first; adding it again
  // answers with the first and adds nothing.
  const std::string copy = addresses[1234];
  EXPECT_EQ(table.insert(copy, 99999, address_of), 1234u);
  EXPECT_EQ(table.size(), addresses.size());
  for (const char* absent : {"http://www.example.com/dir0/page0.html#x", "http://www.example.com/",
                             "http://www.example.com/dir1/page0.html", "x"}) {
    EXPECT_EQ(table.find(absent, address_of), AddressTable::kNone) << absent;
  }
  EXPECT_EQ(AddressTable().find("h", address_of), AddressTable::kNone);
}

TEST(LinkTargets, GiveEachDocumentsPathByAddressAndByRecord) {
  // Addresses and paths of every length from 0 to 40 bytes, so that entries
  // start at every offset their alignment pads.
  constexpr std::uint32_t kRecords = 300;
  LinkTargets targets(kRecords);
  targets.reserve(kRecords, 0);  // too little: the text grows as needed
  const auto address = [](std::uint32_t n) {
    return "http://h/" + std::string(n % 41, 'a') + std::to_string(n);
  };
  const auto path = [](std::uint32_t n) {
    return "h/" + std::string(n % 37, 'p') + std::to_string(n);
  };
  for (std::uint32_t n = 0; n < kRecords; n += 3) {
    ASSERT_TRUE(targets.add(n, address(n), path(n))) << n;
  }
  // Every address looked up at once, as a page's links are.
  std::vector<std::string> addresses;
  for (std::uint32_t n = 0; n < kRecords; ++n) addresses.push_back(address(n));
  std::vector<std::optional<std::string_view>> paths;
  LinkTargets::Scratch scratch;
  targets.find_all(std::vector<std::string_view>(addresses.begin(), addresses.end()), &paths,
                   &scratch);
  ASSERT_EQ(paths.size(), addresses.size());
  for (std::uint32_t n = 0; n < kRecords; ++n) {
    const std::optional<std::string_view> found = paths[n];
    if (n % 3 == 0) {
      ASSERT_TRUE(found) << n;
      EXPECT_EQ(*found, path(n)) << n;
      EXPECT_EQ(targets.local_path(n), path(n)) << n;
    } else {
      EXPECT_FALSE(found) << n;
      EXPECT_EQ(targets.local_path(n), "") << n;
    }
  }
  // A second document at an address, a record given twice or beyond the
  // table: refused, and nothing changes.
  EXPECT_FALSE(targets.add(1, address(0), "h/other"));
  EXPECT_FALSE(targets.add(0, "http://h/new", "h/new"));
  EXPECT_FALSE(targets.add(kRecords, "http://h/new", "h/new"));
  EXPECT_EQ(targets.local_path(1), "");
  const std::string first = address(0);
  targets.find_all({first, "http://h/new"}, &paths, &scratch);
  ASSERT_EQ(paths.size(), 2u);
  ASSERT_TRUE(paths[0]);
  EXPECT_EQ(*paths[0], path(0));
  EXPECT_FALSE(paths[1]);
  // Once only the paths are kept, every record has the same path, none more.
  targets.keep_only_paths();
  for (std::uint32_t n = 0; n < kRecords; ++n) {
    EXPECT_EQ(targets.local_path(n), n % 3 == 0 ? path(n) : "") << n;
  }
}

TEST(LinkTargets, TakeTheTableOfTheDocumentsAndFindTheirPathsThroughIt) {
  // The documents' table holds record numbers, as find_documents makes it;
  // once every document is added, each address finds its path, a document
  // left out finds none, and the record numbers give the same paths.
  constexpr std::uint32_t kRecords = 500;
  const auto address = [](std::uint32_t n) { return "http://h/" + std::to_string(n); };
  const auto path = [](std::uint32_t n) { return "h/" + std::to_string(n) + ".html"; };
  std::vector<std::string> addresses;
  for (std::uint32_t n = 0; n < kRecords; ++n) addresses.push_back(address(n));
  AddressTable documents;
  for (std::uint32_t n = 0; n < kRecords; n += 2) {
    documents.insert(addresses[n], n,
                     [&](std::uint32_t m) -> std::string_view { return addresses[m]; });
  }
  LinkTargets targets(kRecords, std::move(documents));
  for (std::uint32_t n = 0; n < kRecords; n += 2) {
    if (n != 10) {
      ASSERT_TRUE(targets.add(n, address(n), path(n))) << n;
    }
  }
  targets.finish_adding();
  std::vector<std::string_view> asked;
  for (const std::string& text : addresses) asked.push_back(text);
  std::vector<std::optional<std::string_view>> paths;
  LinkTargets::Scratch scratch;
  targets.find_all(asked, &paths, &scratch);
  for (std::uint32_t n = 0; n < kRecords; ++n) {
    const bool document = n % 2 == 0 && n != 10;
    ASSERT_EQ(paths[n].has_value(), document) << n;
    EXPECT_EQ(targets.local_path(n), document ? path(n) : "") << n;
    if (document) {
      EXPECT_EQ(*paths[n], path(n)) << n;
    }
  }
}

}  // namespace
}  // namespace tree_export
