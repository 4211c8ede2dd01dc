// cachetree as a user meets it: the built program in a fresh directory of
// real files, its exit status, its output and errors, and the tree it wrote.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/cache_index.h"
#include "tests/support/cachetree_command_lines.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_directory.h"

namespace {

using namespace std::string_literals;
using testing_support::console_text;
using testing_support::make_directory;
using testing_support::modified_time;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::tree_snapshot;
using testing_support::write_file;
using Files = std::map<std::string, std::string>;

const std::string kCachetree = CACHETREE_PATH;
const std::string kQuilbex = QUILBEX_PATH;
// A build that reads disk images (with libtsk) shows how; one without says
// that it reads none.
const std::string kUsage = testing_support::cachetree_usage(CACHETREE_READS_IMAGES);
const std::string kNoImage = CACHETREE_READS_IMAGES
                                 ? "--list, --cache, --timezone and --deleted read a disk image"
                                 : "this build reads no disk images";

const std::string kPage = "<a href=sub/b.html>b</a><img src=\"http://Host.example:80/i.gif\">\r\n";
const std::string kImage = "GIF89a\0\x1a\xff\r\n"s;

/// Writes the test's cache into the folder "cache", or with `folder` empty
/// into the current directory, under the names the index gives, or those
/// given.
void write_cache(const std::string& folder = "cache",
                 const std::vector<std::string>& names = {"index.lst", "C000001.HTM",
                                                          "C000002.GIF"}) {
  const std::string prefix = folder.empty() ? "" : folder + "/";
  if (!folder.empty()) make_directory(folder);
  write_file(prefix + names[0],
             testing_support::kIndexHeader +
             "http://host.example/a.html"
             "\x0c"
             "C:\\CACHE\\C000001.HTM 10\r\n"
             "http://host.example/i.gif"
             "\x0c"
             "C:\\CACHE\\C000002.GIF 10\r\n"
             "http://host.example/gone.html"
             "\x0c"
             "C:\\CACHE\\C000003.HTM 10\r\n");
  write_file(prefix + names[1], kPage);
  write_file(prefix + names[2], kImage);
  // Captured a minute apart, on 1997-06-01 from 18:00:17 UTC.
  testing_support::set_modified_time(prefix + names[1], 865188017);
  testing_support::set_modified_time(prefix + names[2], 865188077);
}

TEST(CachetreeProgram, WritesTheTreeAndOnlyReadsTheCache) {
  testing_support::ScratchDirectory scratch;
  write_cache();
  const Files cache = tree_snapshot("cache");
  auto result = run_program(kCachetree, {"cache", "out"});
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            console_text("2 documents written to out, 1 page rewritten: 1 link made local, 1 "
                         "left to the web\n"
                         "1 of 3 records skipped: 1 cache file missing\n"
                         "open out/@index.html\n"));
  Files tree = tree_snapshot("out");
  EXPECT_NE(tree["@index.html"].find("host.example/a.html"), std::string::npos);
  EXPECT_NE(tree["@manifest.tsv"].find("1\thttp://host.example/a.html\tC000001.HTM\t"
                                       "host.example/a.html\t\t1997-06-01T18:00:17Z\n"
                                       "2\thttp://host.example/i.gif\tC000002.GIF\t"
                                       "host.example/i.gif\t\t1997-06-01T18:01:17Z\n"
                                       "3\thttp://host.example/gone.html\tC000003.HTM\t\t"
                                       "cache file missing\t\n"),
            std::string::npos);
  // The page rewritten and the image copied, each with its capture time.
  EXPECT_EQ(modified_time("out/host.example/a.html"), 865188017);
  EXPECT_EQ(modified_time("out/host.example/i.gif"), 865188077);
  // The image on the pictures page, shown by the page.
  EXPECT_NE(tree["@images.html"].find("<img src=\"host.example/i.gif\" loading=\"lazy\" alt=\"\">"
                                      "</a><figcaption>http://host.example/i.gif<br>on <a href=\""
                                      "host.example/a.html\">"),
            std::string::npos)
      << tree["@images.html"];
  tree.erase("@index.html");
  tree.erase("@manifest.tsv");
  tree.erase("@images.html");
  EXPECT_EQ(tree, (Files{{"host.example", "<folder>"},
                         {"host.example/a.html",
                          "<a href=http://host.example/sub/b.html>b</a><img src=\"i.gif\">\r\n"},
                         {"host.example/i.gif", kImage}}));
  EXPECT_EQ(tree_snapshot("cache"), cache);
}

// As on DOS, a name finds its file in any letter case.
TEST(CachetreeProgram, ExportsACopyWhoseNamesAreInOtherLetterCasesAsTheCacheItself) {
  Files trees[2];
  std::string outputs[2];
  const std::vector<std::string> names[2] = {{"index.lst", "C000001.HTM", "C000002.GIF"},
                                             {"INDEX.LST", "c000001.htm", "C000002.gif"}};
  for (int copy = 0; copy < 2; ++copy) {
    testing_support::ScratchDirectory scratch;
    write_cache("cache", names[copy]);
    auto result = run_program(kCachetree, {"cache", "out"});
    EXPECT_EQ(result.errors, "") << copy;
    EXPECT_EQ(result.status, 0) << copy;
    outputs[copy] = result.output;
    trees[copy] = tree_snapshot("out");
  }
  EXPECT_EQ(outputs[1], outputs[0]);
  // Only the start page and the manifest, which name the cache files, differ.
  for (Files& tree : trees) {
    tree.erase("@index.html");
    tree.erase("@manifest.tsv");
  }
  EXPECT_EQ(trees[1], trees[0]);
  EXPECT_EQ(trees[1]["host.example/i.gif"], kImage);
}

TEST(CachetreeProgram, UsageAndVersion) {
  testing_support::ScratchDirectory scratch;
  std::vector<testing_support::CachetreeCommandLine> cases =
      testing_support::cachetree_command_lines(kUsage);
  // The options of a disk image, given a cache folder or nothing.
  const std::vector<testing_support::CachetreeCommandLine> image_cases = {
      {{"--list", "cache"}, 2, "", false, "cachetree: " + kNoImage + "\n" + kUsage},
      {{"--deleted", "cache", "out"}, 2, "", false, "cachetree: " + kNoImage + "\n" + kUsage},
      {{"--cache"}, 2, "", false, "cachetree: option --cache needs a value\n" + kUsage},
      {{"--timezone", "+01:00", "missing", "out"},
       2,
       "",
       false,
       "cachetree: " + kNoImage + "\n" + kUsage},
      // One parser for all the options: the help wherever it is asked for,
      // and the first problem in the order given.
      {{"--list", "--help"}, 0, kUsage, true, ""},
      {{"--cache", "/A", "-h"}, 0, kUsage, true, ""},
      {{"--bogus", "--cache"}, 2, "", false, "cachetree: unknown option --bogus\n" + kUsage},
  };
  cases.insert(cases.end(), image_cases.begin(), image_cases.end());
  write_cache();
  const Files before = tree_snapshot(".");
  for (const testing_support::CachetreeCommandLine& c : cases) {
    const std::string shown = ::testing::PrintToString(c.arguments);
    auto result = run_program(kCachetree, c.arguments);
    EXPECT_EQ(result.status, c.status) << shown;
    const std::string output = console_text(c.output);
    EXPECT_EQ(c.output_starts ? result.output.substr(0, output.size()) : result.output, output)
        << shown;
    EXPECT_EQ(result.errors, console_text(c.errors)) << shown;
    EXPECT_EQ(tree_snapshot("."), before) << shown;
  }
}

TEST(CachetreeProgram, NeverWritesIntoAFolderThatHoldsAnything) {
  testing_support::ScratchDirectory scratch;
  write_cache();
  make_directory("out");
  write_file("out/mine.html", "mine");
  auto result = run_program(kCachetree, {"cache", "out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, console_text("cachetree: out: folder is not empty\n"));
  EXPECT_EQ(tree_snapshot("out"), (Files{{"mine.html", "mine"}}));
}

TEST(CachetreeProgram, WritesAWebArchiveAndNeverReplacesOne) {
  testing_support::ScratchDirectory scratch;
  write_cache();
  auto first = run_program(kCachetree, {"-q", "--warc", "cache.warc.gz", "cache"});
  EXPECT_EQ(first.errors, "");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.output, console_text("1 of 3 records skipped: 1 cache file missing\n"
                                       "web archive cache.warc.gz written, 3 records\n"));
  const std::string archive = read_file("cache.warc.gz");
  EXPECT_EQ(archive.substr(0, 2), "\x1f\x8b");
  auto second = run_program(kCachetree, {"--warc", "cache.warc.gz", "cache"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.errors, console_text("cachetree: cache.warc.gz: file exists\n"));
  EXPECT_EQ(second.output, "");  // a run that did nothing has no summary
  EXPECT_EQ(read_file("cache.warc.gz"), archive);
  EXPECT_EQ(read_file("cache.warc.gz.partial"), "<missing>");
}

TEST(CachetreeProgram, AnIndexWithoutARecordMakesNothing) {
  testing_support::ScratchDirectory scratch;
  write_cache();
  write_file("cache/index.lst", "");
  make_directory("empty");
  const Files before = tree_snapshot(".");
  for (const char* out : {"out", "empty"}) {
    auto result = run_program(kCachetree, {"--warc", "cache.warc.gz", "cache", out});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              console_text("cachetree: cache/index.lst: empty file, no record to export\n"));
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(tree_snapshot("."), before);
  }
}

// The cache quilbex R leaves: the cache files have their document names.
TEST(CachetreeProgram, SaysWhenTheCacheLooksConvertedByQuilbexRename) {
  testing_support::ScratchDirectory cache;
  write_cache("");
  ASSERT_EQ(run_program(kQuilbex, {"R"}).status, 0);
  ASSERT_EQ(read_file("C000001.HTM"), "<missing>");
  testing_support::ScratchDirectory elsewhere;
  auto result = run_program(kCachetree, {cache.path(), "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output,
            console_text("0 documents written to out, 0 pages rewritten: 0 links made local, 0 "
                         "left to the web\n"
                         "3 of 3 records skipped: 3 cache files missing\n" +
                         cache.path() +
                         " looks converted by quilbex R (a.htm is there, C000001.HTM is not): "
                         "cachetree needs the cache as the browser left it\n"
                         "open out/@index.html\n"));
}

}  // namespace
