#include "tree_export/cache_records.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tree_export {
namespace {

// The index line after the cache file name holds the size, the time and the
// type the server sent, whose charset the page is read in.
TEST(ContentType, IsTheLastWordWithASlashOfTheIndexLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" 1299 1997-06-01 18:00 text/html", "text/html"},
      {" 1299 1997-06-01 18:00 text/html; charset=shift_jis", "text/html; charset=shift_jis"},
      {" 1299 06/01/1997 18:00 text/html;charset=x/y", "text/html;charset=x/y"},
      {" 1299 1997-06-01 18:00", ""},
      {"", ""},
  };
  for (const auto& [line, type] : cases) EXPECT_EQ(content_type_of_line(line), type) << line;
}

}  // namespace
}  // namespace tree_export
