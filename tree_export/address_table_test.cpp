#include "tree_export/address_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace tree_export
