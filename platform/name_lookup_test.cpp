// A name from the index looked up among the names of a folder: itself when
// listed, the one name equal to it in other ASCII letter cases, none among
// several, and every byte beyond the ASCII letters compared as it is; the
// folder listed once, when the first name is asked for.
#include "platform/name_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::NameLookup;
using Names = std::vector<std::string>;

/// A lookup over a folder of these names, as a platform makes it from one
/// listing of them.
NameLookup listing_of(const Names& names) {
  std::string listing;
  for (const std::string& name : names) listing += name + '\0';
  return NameLookup(listing, [names](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  });
}

TEST(NameLookup, FindsTheNameItselfOrTheOneNameInOtherLetterCasesAndNeverGuesses) {
  struct Case {
    const char* what;
    Names listed;
    std::string asked;
    std::string found;
    Names several;
  };
  const std::vector<Case> cases = {
      {"listed as asked", {"index.lst", "C000001.HTM"}, "C000001.HTM", "C000001.HTM", {}},
      {"in capitals", {"INDEX.LST", "C000001.HTM"}, "index.lst", "INDEX.LST", {}},
      {"in small letters", {"index.lst", "c000001.htm"}, "C000001.HTM", "c000001.htm", {}},
      {"in mixed letters", {"C000001.htm"}, "C000001.HTM", "C000001.htm", {}},
      {"two other cases: none taken",
       {"c000001.htm", "C000001.htm", "C000002.HTM"},
       "C000001.HTM",
       "",
       {"C000001.htm", "c000001.htm"}},
      {"three other cases, listed in any order",
       {"c000001.HTM", "c000001.htm", "C000001.htm"},
       "C000001.HTM",
       "",
       {"C000001.htm", "c000001.HTM", "c000001.htm"}},
      {"the name itself beside other cases", {"c000001.htm", "C000001.HTM"}, "C000001.HTM",
       "C000001.HTM", {}},
      {"not listed: asked for as it is", {"C000002.HTM"}, "C000001.HTM", "C000001.HTM", {}},
      {"nothing listed", {}, "index.lst", "index.lst", {}},
      {"a longer name is another name", {"C000001.HTML", "C000001.HT"}, "C000001.HTM",
       "C000001.HTM", {}},
      // Only A-Z and a-z have a case here: the bytes of a letter beyond
      // ASCII, in whatever encoding the name is, are compared as they are.
      {"an accented capital is another name", {"\xc3\x89T\xc3\x89.HTM"}, "\xc3\xa9t\xc3\xa9.htm",
       "\xc3\xa9t\xc3\xa9.htm", {}},
      {"the ASCII letters beside it", {"\xc3\xa9T\xc3\xa9.HTM"}, "\xc3\xa9t\xc3\xa9.htm",
       "\xc3\xa9T\xc3\xa9.HTM", {}},
      {"bytes that differ from letters by the case bit", {"@[.HTM"}, "`{.htm", "`{.htm", {}},
      {"the empty name", {"a"}, "", "", {}},
  };
  for (const Case& c : cases) {
    const platform::FoundName found = listing_of(c.listed).find(c.asked);
    EXPECT_EQ(found.name, c.found) << c.what;
    EXPECT_EQ(found.several, c.several) << c.what;
    EXPECT_EQ(found.ambiguous(), !c.several.empty()) << c.what;
  }
}

TEST(NameLookup, WithoutAListingEveryNameIsAskedForAsItIs) {
  for (const std::string name : {"index.lst", "C000001.HTM", ""}) {
    const platform::FoundName found = NameLookup().find(name);
    EXPECT_EQ(found.name, name);
    EXPECT_FALSE(found.ambiguous());
  }
}

TEST(NameLookup, AListingOnDemandIsMadeOnceWhenTheFirstNameIsAskedFor) {
  int listings = 0;
  platform::ListingOnDemand names([&listings] {
    ++listings;
    return listing_of({"INDEX.LST", "c000001.htm"});
  });
  EXPECT_EQ(listings, 0);
  EXPECT_EQ(names.find("index.lst").name, "INDEX.LST");
  EXPECT_EQ(names.find("C000001.HTM").name, "c000001.htm");
  EXPECT_EQ(names.find("C000002.HTM").name, "C000002.HTM");
  EXPECT_EQ(listings, 1);
}

TEST(NameLookup, WithoutTheListingNamesInCapitalsOrSmallLettersAreStillFound) {
  const Names folder = {"INDEX.LST", "c000001.htm", "C000002.htm"};
  const NameLookup unlisted(std::string(), [&folder](const std::string& name) {
    return std::find(folder.begin(), folder.end(), name) != folder.end();
  });
  EXPECT_EQ(unlisted.find("index.lst").name, "INDEX.LST");
  EXPECT_EQ(unlisted.find("C000001.HTM").name, "c000001.htm");
  EXPECT_EQ(unlisted.find("C000002.HTM").name, "C000002.HTM");  // in mixed case: only listed
}

}  // namespace
