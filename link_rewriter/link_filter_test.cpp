#include "link_rewriter/link_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_system.h"

namespace link_rewriter {
namespace {

using namespace std::string_literals;

/// The output of `link_filter` for `input`, with reads of `read_size` bytes
/// at the most.
std::string filter_with(LinkFilter& link_filter, const std::string& input,
                        std::size_t read_size = 1 << 20) {
  testing_support::FakeSystem fake;
  fake.add_file("in", input);
  fake.read_size = read_size;
  auto in = fake.open_for_reading("in");
  auto out = fake.create_for_writing("out");
  EXPECT_EQ(link_filter.rewrite(*in, *out), FilterResult::kDone);
  return fake.content("out");
}

/// The filter's output for `input`, with blocks of `block_size` bytes.
std::string filter(const std::string& input, std::size_t block_size = kFilterBlockSize) {
  LinkFilter link_filter(block_size);
  return filter_with(link_filter, input);
}

struct FilterCase {
  const char* name;
  std::string input;
  std::string expected;
};

const std::string k256 = std::string(255, 'q');  // with the '#', a run of 256 bytes

const std::vector<FilterCase> kCases = {
    {"empty", "", ""},
    {"three bytes", "abc", "abc"},
    {"a link", "<a href=x.html>", "<a href=x.htm >"},
    {"ends in .HTML", "see page.HTML", "see page.HTM "},
    {"any letter case", "1 .Html .hTmL .htmL", "1 .Htm  .hTm  .htm "},
    {"exactly .html: never compared", ".html", ".html"},
    {"first window never compared", ".htmlx", ".htmlx"},
    {"from the second byte on", "a.html", "a.htm "},
    {"one after another", "a.html.html", "a.htm .htm "},
    {"two dots", "x..html", "x..htm "},
    {"not a longer word", "a.htmx a.htm a.hhtml", "a.htmx a.htm a.hhtml"},
    {"a zero in the window", "abc.ht\0ml x.h\0tml"s, "abc.ht\0ml x.h\0tml"s},
    {"a zero before the window", "ab\0.html"s, "ab\0.htm "s},
    {"high bytes never fold", "x.\xc8\xd4\xcd\xcc x.\xe8tml x.htm\xec", "x.\xc8\xd4\xcd\xcc x.\xe8tml x.htm\xec"},
    {"control bytes pass", "\r\n\x1a\xff.html\x1a", "\r\n\x1a\xff.htm \x1a"},
    {"fragment", "href=\"a.html#sec\"", "href=\"a.htm#sec \""},
    {"query", "<a href=b.HTML?x=1>", "<a href=b.HTM?x=1 >"},
    {"fragment ended by '", "'a.html#s' ", "'a.htm#s ' "},
    {"fragment ended by a space", "a a.html#s b", "a a.htm#s  b"},
    {"fragment ended by <", "xa.html#s<", "xa.htm#s <"},
    {"fragment ended by tab, LF, FF, CR",
     "xa.html#1\txa.html#2\nxa.html#3\fxa.html#4\r",
     "xa.htm#1 \txa.htm#2 \nxa.htm#3 \fxa.htm#4 \r"},
    {"fragment ended by a zero", "xa.html#s\0"s, "xa.htm#s \0"s},
    {"empty fragment", "\"a.html#\"", "\"a.htm# \""},
    {"fragment running to the end of the input", "x a.html#top", "x a.htm #top"},
    {"longest run that moves", "\"a.html#" + k256 + "\"", "\"a.htm#" + k256 + " \""},
    {"one byte too long to move", "\"a.html#q" + k256 + "\"", "\"a.htm #q" + k256 + "\""},
    {"a link inside the moved run is kept",
     "\"a.html?u=b.html\" c.html",
     "\"a.htm?u=b.html \" c.htm "},
    {"first five bytes with a fragment", ".html#x\"", ".html#x\""},
    {"from the second byte with a fragment", "a.html#x\"", "a.htm#x \""},
    {"only # and ? move", "xa.html/b xa.html&b", "xa.htm /b xa.htm &b"},
};

TEST(LinkFilter, RewritesEveryHtmlKeepingTheLength) {
  for (const FilterCase& c : kCases) {
    std::string output = filter(c.input);
    EXPECT_EQ(output, c.expected) << c.name;
    EXPECT_EQ(output.size(), c.input.size()) << c.name;
  }
}

TEST(LinkFilter, BlockAndReadBoundariesChangeNothing) {
  // One filter goes through all the pages, long and short ones mixed, as
  // a run does: nothing of one page stays for the next.
  for (std::size_t block_size : {1, 2, 3, 5, 8, 64}) {
    LinkFilter link_filter(block_size);
    for (std::size_t read_size : {1, 3, 1000}) {
      for (const FilterCase& c : kCases) {
        EXPECT_EQ(filter_with(link_filter, c.input, read_size), c.expected)
            << c.name << ", block " << block_size << ", read " << read_size;
      }
    }
  }
}

TEST(LinkFilter, LinksAcrossTheDefaultBlockBoundary) {
  // Links at every position around the end of the first block.
  const std::string link = "href=\"a.html#sec\" b.HTML ";
  const std::string rewritten = "href=\"a.htm#sec \" b.HTM  ";
  for (std::size_t start = kFilterBlockSize - 300; start < kFilterBlockSize + 300; start += 7) {
    std::string before(start, 'x');
    std::string after(300, 'y');
    EXPECT_EQ(filter(before + link + after), before + rewritten + after) << start;
  }
}

TEST(LinkFilter, AFailedReadOrWriteOfAnyBlockEndsThePage) {
  // A long page goes through the reading, rewriting and writing threads;
  // whichever read or write fails, the rewrite ends with that failure, and
  // what was written before is the start of the right output.
  std::string page;
  // Writes go out in whole pages of 4096 bytes: this page takes three.
  for (int i = 0; i < 400; ++i) page += "<a href=\"p" + std::to_string(i) + ".html#s\">x</a> ";
  struct FailureCase {
    const char* name;
    testing_support::Call call;
    FilterResult expected;
  };
  const std::vector<FailureCase> cases = {
      {"read", testing_support::Call::kRead, FilterResult::kReadFailed},
      {"write", testing_support::Call::kWrite, FilterResult::kWriteFailed},
  };
  for (std::size_t block_size : {300, 4096, 20000}) {
    LinkFilter link_filter(block_size);
    const std::string whole = filter_with(link_filter, page, 50);
    for (const FailureCase& c : cases) {
      for (int nth = 0;; ++nth) {
        testing_support::FakeSystem fake;
        fake.add_file("in", page);
        fake.read_size = 50;
        fake.fail(c.call, nth);
        auto in = fake.open_for_reading("in");
        auto out = fake.create_for_writing("out");
        const FilterResult result = link_filter.rewrite(*in, *out);
        if (fake.calls(c.call) <= nth) {
          EXPECT_EQ(result, FilterResult::kDone) << block_size;
          EXPECT_EQ(fake.content("out"), whole) << block_size;
          break;
        }
        const std::string name =
            std::string(c.name) + " #" + std::to_string(nth) + ", block " + std::to_string(block_size);
        EXPECT_EQ(result, c.expected) << name;
        const std::string written = fake.content("out");
        EXPECT_EQ(written, whole.substr(0, written.size())) << name;
      }
    }
  }
}

TEST(LinkFilter, ReportsReadAndWriteFailures) {
  testing_support::FakeSystem fake;
  fake.add_file("in", "abc.html");
  {
    auto in = fake.open_for_reading("in");
    auto out = fake.create_for_writing("out");
    fake.fail(testing_support::Call::kRead, 1);
    EXPECT_EQ(rewrite_links(*in, *out, 2), FilterResult::kReadFailed);
  }
  {
    auto in = fake.open_for_reading("in");
    auto out = fake.create_for_writing("out");
    fake.fail(testing_support::Call::kWrite, fake.calls(testing_support::Call::kWrite));
    EXPECT_EQ(rewrite_links(*in, *out), FilterResult::kWriteFailed);
  }
}

}  // namespace
}  // namespace link_rewriter
