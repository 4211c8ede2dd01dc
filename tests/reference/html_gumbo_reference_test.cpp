// The tokenizer against Gumbo (see html_gumbo_comparison.cpp for what is
// compared and what is excused): over the fuzzer's seed pages, and over
// pages put together from tricky pieces by a seeded generator.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/reference/html_gumbo_comparison.h"

namespace tree_export {
namespace {

/// The page with every byte outside printable ASCII written as \xNN.
std::string printable(const std::string& page) {
  // Builds the text that a failed assertion prints, so that a page holding NUL, carriage returns
  // or broken UTF-8 still shows up as one readable line from which the exact bytes can be
  // recovered.
  std::string out;
  const char* digits = "0123456789abcdef";
  // The element type must be unsigned. As a signed char, 0xFF would be -1, and the shift and index
  // below would reach in front of the digit table.
  for (unsigned char c : page) {
    // The backslash is escaped too, as \x5c. Otherwise a page that holds the four characters \x41
    // would print the same as an escaped byte.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      // The high four bits pick the first digit and the low four the second: 0xE2 gives 14 and 2,
      // so \xe2. The explicit std::string makes each + append a character; on a bare literal, +
      // would move the pointer instead.
      out += std::string("\\x") + digits[c >> 4] + digits[c & 15];
    }
  }
  return out;
}

/// Pieces that pages are made of: the delimiters of every state, tags that
/// open text states, their end tags, references and bytes that are not
/// ASCII.
const std::vector<std::string> kPieces = {"<a href=x>",
                                          "<A HREF=\"y.html\">",
                                          "<img src='z.gif'>",
                                          "<a href",
                                          "<A",
                                          "<b",
                                          "<p id",
                                          "=",
                                          "\"",
                                          "'",
                                          " ",
                                          "\t",
                                          "\n",
                                          "\r",
                                          "\f",
                                          "/",
                                          ">",
                                          "<",
                                          "</",
                                          "</a>",
                                          "</p x='>'>",
                                          "<!--",
                                          "-->",
                                          "--!>",
                                          "-",
                                          "--",
                                          "!",
                                          "<!",
                                          "<!-",
                                          "<?",
                                          "<!DOCTYPE html>",
                                          "<!doctype",
                                          "<script>",
                                          "<SCRIPT language=javascript>",
                                          "</script",
                                          "</script>",
                                          "</SCRIPT >",
                                          "<!--",
                                          "<script",
                                          "script",
                                          "<style>",
                                          "</style>",
                                          "<title>",
                                          "</TITLE>",
                                          "<textarea>",
                                          "</textarea>",
                                          "<xmp>",
                                          "</xmp>",
                                          "<iframe src=f>",
                                          "</iframe>",
                                          "<noembed>",
                                          "</noembed>",
                                          "<noframes>",
                                          "</noframes>",
                                          "<noscript>",
                                          "</noscript>",
                                          "&",
                                          "&amp;",
                                          "&amp",
                                          "&notin",
                                          "&not",
                                          "&#65;",
                                          "&#x80;",
                                          "&#0;",
                                          "&#x110000;",
                                          "&#xD800;",
                                          "&lt",
                                          "&AElig",
                                          "&#",
                                          "&#x",
                                          std::string(1, '\0'),
                                          "\x80",
                                          "\xff",
                                          "\xc3\xa9",
                                          "\xe2\x82",
                                          "<table>",
                                          "<td>",
                                          "<tr>",
                                          "</table>",
                                          "<p>",
                                          "<b>",
                                          "</b>",
                                          "<i>",
                                          "<ul><li>",
                                          "</ul>",
                                          "<body bgcolor=white>",
                                          "<html lang=en>",
                                          "<br/>",
                                          "<![CDATA[",
                                          "]]>",
                                          "<a b=c d='e' f=\"g\" b=h>",
                                          "<a =x>",
                                          "<a \"b=c>",
                                          "<a b=\"c>",
                                          "<a b='c>",
                                          "<a b=c/>",
                                          "<font color=red size=+1>",
                                          "<image src=i>",
                                          "<a href=\"a&amp;b\">",
                                          "x",
                                          "abc",
                                          "<A HREF=index.html>",
                                          "<IMG SRC=\"pic.gif\" WIDTH=10>",
                                          "<a href=>",
                                          "<a href= >"};

/// Pieces that hand the rest of a page to the tree or to one text state:
/// rare, so that most pages are compared to their end.
const std::vector<std::string> kRarePieces = {
    "<plaintext>", "<select>", "<frameset>", "<svg>", "<math>", "<isindex prompt=p action=a>"};

// Joins randomly drawn pieces with nothing between them, so that tokens also form across the
// seams: "<a href", "=" and "x" followed by ">" become a whole tag, while "<!-" and "-" open a
// comment. The result depends only on the generator's state, which every draw advances. Adding,
// removing or reordering pieces therefore changes the pages that a given seed produces.
std::string generate_page(std::mt19937* random) {
  std::string page;
  // Between 1 and 80 pieces, so a page has at least one piece and is never empty.
  const std::uint32_t count = 1 + (*random)() % 80;
  for (std::uint32_t k = 0; k < count; ++k) {
    // One draw in 300 takes a rare piece. With about 40 pieces to a page on average, roughly one
    // page in eight holds such a piece, which leaves room for the three quarters that
    // GeneratedPages wants compared to their end.
    if ((*random)() % 300 == 0) {
      page += kRarePieces[(*random)() % kRarePieces.size()];
    } else {
      // Each entry of the list is equally likely, so a piece listed twice, such as "<!--", comes
      // up twice as often. Appending a std::string keeps its full length, so the piece that is a
      // single NUL byte reaches the page.
      page += kPieces[(*random)() % kPieces.size()];
    }
  }
  return page;
}

// Runs the comparison over each entry directly inside the seed directory; subdirectories are not
// descended into. The build has to define SEED_CORPUS_DIR as a string or path, and a directory
// that does not exist makes the iterator throw, which fails the test.
TEST(HtmlGumboReference, SeedPages) {
  std::size_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SEED_CORPUS_DIR)) {
    // Binary mode keeps the bytes as stored. Text mode may turn \r\n into \n on some platforms,
    // and the tokenizer would then see another page than the one in the corpus.
    std::ifstream file(entry.path(), std::ios::binary);
    // The extra parentheses around the first argument are needed: without them the line would
    // declare a function named page instead of reading the file.
    const std::string page((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const GumboComparison comparison = compare_with_gumbo(page);
    // EXPECT rather than ASSERT, so one disagreeing seed does not hide the others. The order of
    // directory entries is unspecified, so the file name identifies the page.
    EXPECT_TRUE(comparison.agrees) << entry.path().filename() << ": " << comparison.difference;
    ++pages;
  }
  // Without this floor the test would pass on an empty directory, having compared nothing.
  EXPECT_GE(pages, 10u);
}

// Compares 5000 generated pages and then checks, through the two totals, that the comparisons
// covered enough. Agreement alone would prove little if most pages were given up early or held no
// attributes.
TEST(HtmlGumboReference, GeneratedPages) {
  // A fixed seed makes each run see the same pages. The standard fixes the output sequence of
  // mt19937, and generate_page() reduces it with % rather than a library distribution, whose
  // results may differ between implementations.
  std::mt19937 random(20261231);
  std::size_t attributes = 0;
  std::size_t whole_pages = 0;
  constexpr int kPages = 5000;
  for (int k = 0; k < kPages; ++k) {
    const std::string page = generate_page(&random);
    const GumboComparison comparison = compare_with_gumbo(page);
    // Stops at the first disagreement. Page k depends on all the draws made for the pages before
    // it, so it cannot be generated alone from its number; the message therefore carries the page
    // itself, in escaped form.
    ASSERT_TRUE(comparison.agrees) << "page " << k << ": " << comparison.difference << "\n"
                                   << printable(page);
    attributes += comparison.compared_attributes;
    // Equality means that the tree never took over before the last byte, so the whole page was
    // compared.
    if (comparison.compared_bytes == page.size()) ++whole_pages;
  }
  // The pages must really be compared: most to their end, with many spans.
  EXPECT_GE(whole_pages, kPages * 3 / 4);
  // With 5000 pages the floors are 3750 pages compared to their end and 10000 attribute spans, an
  // average of two a page. A change to the pieces or their odds can break these floors even when
  // the two parsers agree.
  EXPECT_GE(attributes, 2u * kPages);
}

}  // namespace
}  // namespace tree_export
