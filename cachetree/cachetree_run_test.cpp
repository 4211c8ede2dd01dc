/*
 * Runs whole command lines against a FakeSystem and compares the exit status, both output streams
 * and the files left behind. add_cache() builds a cache that many tests share; others write a
 * small index of their own. snapshot() gives a folder as a map from path to bytes, with "<folder>"
 * for a folder, so a whole tree is compared in one step. Failures are set by file name through
 * `unreadable` and `unwritable`, or by kind of call through fail(). A second run on the same fake
 * finds the files of the first, which is how reruns are tested. Messages are compared word for
 * word.
 */
#include "cachetree/cachetree_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cachetree/image_run.h"
#include "disk_image/disk_image.h"
#include "platform/system.h"
#include "tests/reference/warc_test_support.h"
#include "tests/support/cache_index.h"
#include "tests/support/cachetree_command_lines.h"
#include "tests/support/fake_system.h"
#include "tree_export/export_run.h"
#include "tree_export/portable_name.h"
#include "web/page_text.h"

namespace tree_export {
namespace {

using testing_support::index_record;

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;
using testing_support::FakeSystem;

const std::string kHeader = testing_support::kIndexHeader;
// Holds one link of each kind the rewriting tells apart: a cached page, an image by absolute path,
// an address that is not in the cache, a query with a fragment, and a name without an extension.
// Some values are quoted and some are not, and kHomeRewritten keeps them that way.
const std::string kHome =
    "<html><a href=docs/a.html>A</a> <img src=\"/img/logo.gif\"> <a href=missing.html>m</a>"
    " <a href=\"cgi-bin/results?season=1997#top\">r</a> <a href=LICENSE>l</a></html>";
const std::string kA = "<a href=../>home</a> <a href=\"http://elsewhere.example/\">e</a>";
// The suffix s is needed because the bytes contain NULs: made from a plain literal, the string
// would end at the first one. With it the length is 10, six letters and four bytes, which is the
// size the start page is expected to show.
const std::string kLogo = "GIF89a\x01\x00\0\x1a"s;

/// Gives every file of the fake's cache folder a capture time of its own, a
/// second apart, as a cache copied with its times has them (a cache whose
/// files all have one time gets a note of its own).
void give_capture_times(FakeSystem& fake) {
  std::int64_t time = 865123200;  // 1997-06-01 00:00:00 UTC
  // The map is walked in the order of the names, so C000001.HTM gets the first second and
  // C000002.GIF the next. Expected manifests rely on that order. Capitals sort before small
  // letters, so index.lst takes its time after the cache files named in capitals and does not
  // shift them.
  for (const auto& [name, bytes] : fake.snapshot("cache")) {
    testing_support::FakeEntry* file = fake.find("cache/" + name);
    if (file->kind == testing_support::FakeEntry::Kind::kFile) file->modified = time++;
  }
}

/// A cache with a page in a subfolder, an image, a text without extension,
/// a query, a missing file, a duplicate and a record without web address.
void add_cache(FakeSystem& fake) {
  // Records count from 1 in this order, and the expected manifests use the numbers. C000006.GIF is
  // named here but not added below, record 7 is the address of record 2 in another spelling, and
  // the file times rise by one second from 1997-01-01 00:00:00 UTC, so a document can be told by
  // its time.
  fake.add_file(
      "cache/index.lst",
      kHeader + index_record("http://www.example.com/", "C000001.HTM") +
          index_record("http://www.example.com/docs/a.html", "C000002.HTM") +
          index_record("http://www.example.com/img/logo.gif", "C000003.GIF") +
          index_record("http://www.example.com/LICENSE", "C000004.TXT") +
          index_record("http://www.example.com/cgi-bin/results?season=1997", "C000005.HTM") +
          index_record("http://www.example.com/gone.gif", "C000006.GIF") +
          index_record("HTTP://WWW.EXAMPLE.COM:80/docs/./a.html#x", "C000007.HTM") +
          index_record("mailto:club@example.com", "C000008.HTM"),
      852076800);
  fake.add_file("cache/C000001.HTM", kHome, 852076800);
  fake.add_file("cache/C000002.HTM", kA, 852076801);
  fake.add_file("cache/C000003.GIF", kLogo, 852076802);
  fake.add_file("cache/C000004.TXT", "Copyright 1997", 852076803);
  fake.add_file("cache/C000005.HTM", "<p>results</p>", 852076804);
  fake.add_file("cache/C000007.HTM", "second copy of a", 852076805);
  fake.add_file("cache/C000008.HTM", "mail", 852076806);
}

/// The address of each record of an archive read back, "" for the warcinfo.
std::vector<std::string> target_uris(const tree_export_testing::ReadResult& archive) {
  std::vector<std::string> uris;
  for (const auto& record : archive.records) uris.push_back(record.header("WARC-Target-URI"));
  return uris;
}

const std::string kHomeRewritten =
    "<html><a href=docs/a.html>A</a> <img src=\"img/logo.gif\">"
    " <a href=http://www.example.com/missing.html>m</a>"
    " <a href=\"cgi-bin/results@season=1997.html#top\">r</a> <a href=LICENSE.txt>l</a></html>";
// The link ../ named a folder and now names index.html in it, since a browser that opens the tree
// from disk has no web server to choose the page of a folder. The link to the other host stays as
// it was.
const std::string kARewritten =
    "<a href=../index.html>home</a> <a href=\"http://elsewhere.example/\">e</a>";

TEST(Tree, WritesTheCacheAsATreeWithItsLinksMadeLocal) {
  FakeSystem fake;
  add_cache(fake);
  const int status = cachetree::run({"cache", "out"}, fake);
  EXPECT_EQ(fake.error, "");
  EXPECT_EQ(status, 0);
  Files tree = fake.snapshot("out");
  const std::string start_page = tree["@index.html"];
  const std::string manifest = tree["@manifest.tsv"];
  const std::string pictures = tree["@images.html"];
  // The files with '@' names are checked separately below, so they are taken out before the exact
  // comparison of the documents.
  tree.erase("@index.html");
  tree.erase("@manifest.tsv");
  tree.erase("@images.html");
  EXPECT_EQ(tree, (Files{{"www.example.com", "<folder>"},
                         {"www.example.com/index.html", kHomeRewritten},
                         {"www.example.com/docs", "<folder>"},
                         {"www.example.com/docs/a.html", kARewritten},
                         {"www.example.com/img", "<folder>"},
                         {"www.example.com/img/logo.gif", kLogo},
                         {"www.example.com/LICENSE.txt", "Copyright 1997"},
                         {"www.example.com/cgi-bin", "<folder>"},
                         {"www.example.com/cgi-bin/results@season=1997.html", "<p>results</p>"}}));
  // An empty column shows as two tabs together. Records 1 to 5 have a path and no reason; records
  // 6 to 8 have a reason and no path. Record 7 keeps the time of its file although it was skipped,
  // while record 6 has no file to take a time from, and record 8, without a web address, is listed
  // without one.
  EXPECT_EQ(
      manifest,
      "record\taddress\tcache file\tlocal path\tskipped\tcaptured\n"
      "1\thttp://www.example.com/\tC000001.HTM\twww.example.com/index.html\t\t"
      "1997-01-01T00:00:00Z\n"
      "2\thttp://www.example.com/docs/a.html\tC000002.HTM\twww.example.com/docs/a.html\t\t"
      "1997-01-01T00:00:01Z\n"
      "3\thttp://www.example.com/img/logo.gif\tC000003.GIF\twww.example.com/img/logo.gif\t\t"
      "1997-01-01T00:00:02Z\n"
      "4\thttp://www.example.com/LICENSE\tC000004.TXT\twww.example.com/LICENSE.txt\t\t"
      "1997-01-01T00:00:03Z\n"
      "5\thttp://www.example.com/cgi-bin/results?season=1997\tC000005.HTM\t"
      "www.example.com/cgi-bin/results@season=1997.html\t\t1997-01-01T00:00:04Z\n"
      "6\thttp://www.example.com/gone.gif\tC000006.GIF\t\tcache file missing\t\n"
      "7\tHTTP://WWW.EXAMPLE.COM:80/docs/./a.html#x\tC000007.HTM\t\tsame address as record 2\t"
      "1997-01-01T00:00:05Z\n"
      "8\tmailto:club@example.com\tC000008.HTM\t\tno web address\t\n");
  EXPECT_NE(start_page.find("<a href=\"www.example.com/docs/a.html\">"), std::string::npos);
  EXPECT_NE(start_page.find("<a href=\"@images.html\">Pictures</a>: 1 image"), std::string::npos);
  // The logo, shown by the home page's <img>, linked to that page.
  EXPECT_NE(pictures.find("<img src=\"www.example.com/img/logo.gif\" loading=\"lazy\" alt=\"\">"
                          "</a><figcaption>http://www.example.com/img/logo.gif<br>on <a href=\""
                          "www.example.com/index.html\">http://www.example.com/</a>"),
            std::string::npos)
      << pictures;
  // The counts follow from the two pages with links: kHome has four local links and one to the
  // web, kA one of each, which makes 5 and 2. The third page, the query's result, has no link and
  // still counts as rewritten. The five documents and three skipped records add up to the eight of
  // the index.
  EXPECT_EQ(fake.output,
            "5 documents written to out, 3 pages rewritten: 5 links made local, 2 left to the web\n"
            "3 of 8 records skipped: 1 no web address, 1 cache file missing, 1 same address as an "
            "earlier record\n"
            "open out/@index.html\n");
  // The cache is only read.
  EXPECT_EQ(fake.snapshot("cache").size(), 8u);
}

// A path to the index itself, as a file manager gives it, names its folder:
// the same tree, and no disk image.
TEST(CommandLine, APathToTheIndexIsItsCacheFolder) {
  FakeSystem folder_given;
  add_cache(folder_given);
  ASSERT_EQ(cachetree::run({"-q", "cache", "out"}, folder_given), 0) << folder_given.error;
  // The three spellings are the plain path, the file name in capitals, and a path with "./" and a
  // doubled slash. The tree of each is compared with the one made when the folder itself was
  // given.
  for (const char* given : {"cache/index.lst", "cache/INDEX.LST", "./cache//index.lst"}) {
    FakeSystem fake;
    add_cache(fake);
    EXPECT_EQ(cachetree::run({"-q", given, "out"}, fake), 0) << given << ": " << fake.error;
    EXPECT_EQ(fake.snapshot("out"), folder_given.snapshot("out")) << given;
  }
}

// A folder that holds no index, a copy of a whole disk say, holds its cache
// below it: one such folder is the cache, said in the summary; of several,
// none is taken, and the run names them.
TEST(CacheIndex, AFolderWithoutAnIndexHoldsItsCacheBelowIt) {
  FakeSystem folder_given;
  add_cache(folder_given);
  ASSERT_EQ(cachetree::run({"-q", "cache", "out"}, folder_given), 0) << folder_given.error;
  const Files cache = folder_given.snapshot("cache");
  // Copies the files of the shared cache below another folder. The time is the same for them all,
  // unlike in the reference run, so whatever shows times cannot be compared between the two.
  const auto put = [&cache](FakeSystem& fake, const std::string& folder) {
    for (const auto& [name, bytes] : cache) {
      if (bytes != "<folder>") fake.add_file(folder + "/" + name, bytes, 852076800);
    }
  };
  // The same documents, their times aside (the start page and the manifest
  // show them).
  FakeSystem one;
  put(one, "disk/WTALK/CACHE");
  one.add_file("disk/AUTOEXEC.BAT", "@echo off");
  one.add_folder("disk/DOS");
  EXPECT_EQ(cachetree::run({"-q", "disk", "out"}, one), 0) << one.error;
  // Found in the output although the run has -q: quiet stops the progress but not the summary, and
  // a cache the user did not name has to be made known.
  EXPECT_NE(one.output.find("no index.lst in disk: the cache below it is read, disk/WTALK/CACHE\n"),
            std::string::npos)
      << one.output;
  Files tree = one.snapshot("out");
  Files expected = folder_given.snapshot("out");
  tree.erase("@index.html");
  expected.erase("@index.html");
  tree.erase("@manifest.tsv");
  expected.erase("@manifest.tsv");
  EXPECT_EQ(tree, expected);

  // Two caches below one folder. The message lists them relative to the folder given, and out
  // stays empty, because exporting one of them would mean choosing for the user.
  FakeSystem two;
  put(two, "disk/A/CACHE");
  put(two, "disk/B/CACHE");
  EXPECT_EQ(cachetree::run({"-q", "disk", "out"}, two), 1);
  EXPECT_EQ(two.error,
            "cachetree: disk: holds no index.lst, and several folders below it do: A/CACHE, "
            "B/CACHE: give one of them as CACHE_DIR\n");
  EXPECT_EQ(two.snapshot("out"), Files{});
}

// The pictures page links each picture to the first page, in the order of
// the paths, that shows it as an image, whatever the order of the index and
// of the workers; a page that only links to it does not count. Each page's
// title, read as the page is read for its links, stands beside it on both
// pages.
TEST(StartPage, LinksEachPictureToTheFirstPageThatShowsItAndShowsTheTitles) {
  // In the index, the last page in the order of the paths comes first.
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"http://h/c.html", "<title>C &amp; co</title><img src=logo.gif>"},
      {"http://h/b.html", "<title>B</title><body background=logo.gif>"},
      {"http://h/a.html", "<title>A</title><a href=logo.gif>the logo</a>"},
  };
  // The index holds the logo, then c, b and a. By path a.html comes first, but it merely links to
  // the logo, and c.html comes after b.html. So b.html is expected below the picture, and its
  // background attribute has to count as showing an image just as <img> does.
  std::string index = kHeader + index_record("http://h/logo.gif", "C000001.GIF");
  FakeSystem fake;
  fake.add_file("cache/C000001.GIF", kLogo);
  int number = 1;
  for (const auto& [address, bytes] : pages) {
    const std::string cache_file = "C00000" + std::to_string(++number) + ".HTM";
    index += index_record(address, cache_file);
    fake.add_file("cache/" + cache_file, bytes);
  }
  fake.add_file("cache/index.lst", index);
  ASSERT_EQ(cachetree::run({"cache", "out"}, fake), 0) << fake.error;
  const std::string start_page = fake.content("out/@index.html");
  const std::string pictures = fake.content("out/@images.html");
  // Takes the title from the program's own reader and escapes '&' as HTML needs it. The test
  // therefore checks that both pages show what read_page_text() gives, and leaves the reading of
  // titles itself to other checks.
  const auto title_of = [](const std::string& page) {
    const web::PageText text = web::read_page_text(page, web::TextEncoding::windows_1252());
    std::string escaped;
    for (char c : text.title) escaped += c == '&' ? "&amp;" : std::string(1, c);
    return escaped;
  };
  const std::string b_title = title_of(pages[1].second);
  // When the reader gives no title, the address of the page is expected as the text of the link,
  // so that the link is not left without anything to click on.
  EXPECT_NE(pictures.find("<figcaption>http://h/logo.gif<br>on <a href=\"h/b.html\">" +
                          (b_title.empty() ? std::string("http://h/b.html") : b_title) +
                          "</a></figcaption>"),
            std::string::npos)
      << pictures;
  for (const auto& [address, bytes] : pages) {
    EXPECT_NE(start_page.find(">" + address + "</a></td><td class=\"title\">" + title_of(bytes) +
                              "</td>"),
              std::string::npos)
        << address << "\n"
        << start_page;
  }
}

TEST(StartPage, WritesNoPicturesPageWithoutAPicture) {
  FakeSystem fake;
  fake.add_file("cache/index.lst", kHeader + index_record("http://h/", "C000001.HTM") +
                                       index_record("http://h/a.txt", "C000002.TXT"));
  fake.add_file("cache/C000001.HTM", "<a href=a.txt>a</a>");
  fake.add_file("cache/C000002.TXT", "a");
  ASSERT_EQ(cachetree::run({"cache", "out"}, fake), 0) << fake.error;
  // content() answers "<missing>" for a file that is not there. The second check matters as much:
  // a start page that named the pictures page without one being written would hold a dead link.
  EXPECT_EQ(fake.content("out/@images.html"), "<missing>");
  EXPECT_EQ(fake.content("out/@index.html").find("@images.html"), std::string::npos);
}

// Every document of the tree, a page rewritten or a file copied, takes the
// time of its cache file, to the part of a second; the start page shows it
// and every record of the archive has it. The start page and the manifest
// keep the time they were written.
TEST(Tree, EveryDocumentKeepsTheTimeOfItsCacheFile) {
  FakeSystem fake;
  add_cache(fake);
  // One document is a rewritten page and the other a copied file, so both ways of writing are
  // covered. The second value is a nanosecond short of a full second: a time rounded up would move
  // from 00:00:02 to 00:00:03.
  fake.find("cache/C000001.HTM")->modified_nanoseconds = 123456700;
  fake.find("cache/C000003.GIF")->modified_nanoseconds = 999999999;
  EXPECT_EQ(cachetree::run({"--warc", "cache.warc.gz", "cache", "out"}, fake), 0);
  EXPECT_EQ(fake.error, "");
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"www.example.com/index.html", "C000001.HTM"},
      {"www.example.com/docs/a.html", "C000002.HTM"},
      {"www.example.com/img/logo.gif", "C000003.GIF"},
      {"www.example.com/LICENSE.txt", "C000004.TXT"},
      {"www.example.com/cgi-bin/results@season=1997.html", "C000005.HTM"}};
  for (const auto& [local_path, cache_file] : documents) {
    const testing_support::FakeEntry* file = fake.find("out/" + local_path);
    const testing_support::FakeEntry* cached = fake.find("cache/" + cache_file);
    ASSERT_NE(file, nullptr) << local_path;
    EXPECT_EQ(file->modified, cached->modified) << local_path;
    EXPECT_EQ(file->modified_nanoseconds, cached->modified_nanoseconds) << local_path;
  }
  EXPECT_EQ(fake.find("out/@index.html")->modified, fake.now);
  EXPECT_EQ(fake.find("out/@manifest.tsv")->modified, fake.now);
  EXPECT_NE(fake.content("out/@index.html")
                .find("img/logo.gif</a></td><td class=\"title\"></td><td class=\"type\">"
                      "image/gif</td><td class=\"size\">10</td><td class=\"time\">"
                      "1997-01-01 00:00:02</td></tr>"),
            std::string::npos);
  const tree_export_testing::ReadResult archive =
      tree_export_testing::read_warc(fake.content("cache.warc.gz"));
  ASSERT_EQ(archive.error, "");
  // C000007.HTM is in this list though the tree skips it as a duplicate, because the archive keeps
  // that capture too. The first record of the archive is the warcinfo, which is why the size is
  // one more and the loop reads records[n + 1].
  const std::vector<std::string> archived = {"C000001.HTM", "C000002.HTM", "C000003.GIF",
                                             "C000004.TXT", "C000005.HTM", "C000007.HTM"};
  ASSERT_EQ(archive.records.size(), archived.size() + 1);
  for (std::size_t n = 0; n < archived.size(); ++n) {
    EXPECT_EQ(archive.records[n + 1].header("WARC-Date"),
              archive::warc_date(fake.find("cache/" + archived[n])->modified))
        << archived[n];
  }
}

// A file of the tree stands with its time or not at all: one whose time
// the system refuses is not named and is reported, as a failed write is,
// and the export stays unfinished until a run gives it its time.
TEST(Tree, AFileWhoseTimeIsRefusedIsNotLeftWithoutIt) {
  FakeSystem fake;
  add_cache(fake);
  // The number picks the call that fails, counted from 0, among the calls of this kind for this
  // path. The other documents still get their times, so the run reports a single file.
  fake.fail(testing_support::Call::kSetTime, 0, "Operation not permitted",
            "out/www.example.com/docs/a.html");
  EXPECT_EQ(cachetree::run({"cache", "out"}, fake), 1);
  EXPECT_EQ(fake.error, "cachetree: out/www.example.com/docs/a.html: Operation not permitted\n");
  EXPECT_EQ(fake.content("out/www.example.com/docs/a.html"), "<missing>");
  EXPECT_EQ(fake.content("out/@manifest.tsv"), "<missing>");
  EXPECT_NE(fake.content("out/@unfinished.txt"), "<missing>");
  // A count of -1 takes the failure back, so that the rerun can give the file its time and finish
  // the export.
  fake.fail(testing_support::Call::kSetTime, -1, "");
  fake.error.clear();
  EXPECT_EQ(cachetree::run({"-q", "cache", "out"}, fake), 0) << fake.error;
  EXPECT_EQ(fake.find("out/www.example.com/docs/a.html")->modified,
            fake.find("cache/C000002.HTM")->modified);
  EXPECT_NE(fake.content("out/@manifest.tsv")
                .find("\tC000002.HTM\twww.example.com/docs/a.html\t\t1997-01-01T00:00:01Z\n"),
            std::string::npos)
      << fake.content("out/@manifest.tsv");
}

// A copy that kept no times gives every cache file the same second: the
// summary and the start page say so, and how to copy a cache with its
// times. Only the files that opened count.
TEST(Summary, SaysWhenAllCacheFilesHaveOneTime) {
  const std::string note =
      "all cache files have the same time, 2026-12-31 18:42:01 UTC: copied without their "
      "times, they no longer tell when each was captured (cp -Rp, mcopy -m, xcopy and "
      "robocopy /COPY:DAT keep them)";
  const std::int64_t copied = 1798742521;  // 2026-12-31 18:42:01 UTC
  struct Case {
    std::string name;
    std::vector<std::string> files;  ///< of add_cache, given the time of the copy
    std::vector<std::string> arguments;
    bool note;
  };
  // C000008.HTM is left out and keeps a time of its own, and yet the note is expected when these
  // six agree. The file of a record without a web address thus has no say in whether the times are
  // the same.
  const std::vector<std::string> all = {"C000001.HTM", "C000002.HTM", "C000003.GIF",
                                        "C000004.TXT", "C000005.HTM", "C000007.HTM"};
  const std::vector<std::string> tree = {"cache", "out"};
  const std::vector<std::string> archive_only = {"--warc", "cache.warc.gz", "cache"};
  const std::vector<Case> cases = {
      {"every file", all, tree, true},
      {"every file, an archive only", all, archive_only, true},
      {"all but one", {all.begin(), all.end() - 1}, tree, false},
      {"none", {}, tree, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem fake;
    add_cache(fake);
    // A copy made within one second: the same second, other parts of it.
    for (std::size_t n = 0; n < c.files.size(); ++n) {
      testing_support::FakeEntry* file = fake.find("cache/" + c.files[n]);
      file->modified = copied;
      file->modified_nanoseconds = static_cast<std::int64_t>(n) * 1000;
    }
    EXPECT_EQ(cachetree::run(c.arguments, fake), 0);
    EXPECT_EQ(fake.output.find(note + "\n") != std::string::npos, c.note) << fake.output;
    // The run that writes an archive alone makes no start page, so there the output is the one
    // place to look for the note.
    if (c.arguments == tree) {
      EXPECT_EQ(fake.content("out/@index.html").find("<p class=\"note\">" + note + "</p>") !=
                    std::string::npos,
                c.note);
    }
  }
  // One cache file alone tells nothing.
  FakeSystem one;
  one.add_file("cache/index.lst", kHeader + index_record("http://h/a.gif", "C000001.GIF"));
  one.add_file("cache/C000001.GIF", kLogo, copied);
  EXPECT_EQ(cachetree::run({"cache", "out"}, one), 0);
  EXPECT_EQ(one.output.find("same time"), std::string::npos);
}

// A page is read in the encoding of the content type its index line gives
// it; a page in an encoding not read here is counted in the summary; a host
// in Punycode is a web address.
TEST(Tree, ReadsPagesInTheirEncodingAndHostsInPunycode) {
  FakeSystem fake;
  // Builds an index line that ends in a content type, where a charset can be given. The form feed
  // stands in a literal of its own: a hex escape takes in the hex digits that follow it, so
  // written together with "C:" it would swallow the C.
  const auto record = [](const std::string& address, const std::string& cache_file,
                         const std::string& type) {
    return address + "\x0c" + "C:\\WTALK\\CACHE\\" + cache_file + " 1024 1997-06-01 18:00 " + type +
           "\r\n";
  };
  fake.add_file("cache/index.lst",
                kHeader + record("http://xn--bcher-kva.example/", "C000001.HTM", "text/html") +
                    record("http://xn--bcher-kva.example/%E3%82%BD.html", "C000002.HTM",
                           "text/html; charset=Shift_JIS") +
                    record("http://xn--bcher-kva.example/big5.html", "C000003.HTM", "text/html") +
                    record("http://xn--zz.example/", "C000004.HTM", "text/html"),
                852076800);
  // These two bytes are one character in Shift_JIS, U+30BD, and two in windows-1252, U+0192 and a
  // backslash, which web addresses treat as a slash. The next page holds the same bytes but is
  // declared as Shift_JIS, so its link alone matches the cached address %E3%82%BD.html and becomes
  // local.
  fake.add_file("cache/C000001.HTM", "<a href=\"\x83\x5c.html\">so</a>", 852076800);
  fake.add_file("cache/C000002.HTM", "<a href=\"\x83\x5c.html\">so</a>", 852076801);
  // An encoding that is not read: the link goes byte by byte into the address, where 0xA4 is
  // written %A4 and 0x40 is simply '@'. The page is written all the same and is counted in the
  // summary.
  fake.add_file("cache/C000003.HTM", "<meta charset=big5><a href=\"\xa4\x40.html\">x</a>",
                852076802);
  // The host xn--zz.example does not decode as Punycode, so record 4 has no web address and is the
  // one skipped, though its file is present.
  fake.add_file("cache/C000004.HTM", "not a valid host", 852076803);
  EXPECT_EQ(cachetree::run({"cache", "out"}, fake), 0);
  EXPECT_EQ(fake.error, "");
  Files tree = fake.snapshot("out");
  // windows-1252 when nothing tells: 0x83 0x5C is "\u0192\\".
  EXPECT_EQ(tree["xn--bcher-kva.example/index.html"],
            "<a href=\"http://xn--bcher-kva.example/%C6%92/.html\">so</a>");
  EXPECT_EQ(tree["xn--bcher-kva.example/\xe3\x82\xbd.html"], "<a href=\"%E3%82%BD.html\">so</a>");
  EXPECT_EQ(tree["xn--bcher-kva.example/big5.html"],
            "<meta charset=big5><a href=\"http://xn--bcher-kva.example/%A4@.html\">x</a>");
  EXPECT_EQ(fake.output,
            "3 documents written to out, 3 pages rewritten: 1 link made local, 2 left to the web\n"
            "1 page in an encoding not read (big5): its links read as bytes\n"
            "1 of 4 records skipped: 1 no web address\n"
            "open out/@index.html\n");
}

// Each record of a text names the charset its document is read in, the
// one its links are read in too: the index's, else the page's own
// declaration (a <meta> only in HTML), else the fallback, windows-1252
// unless --default-charset names another.
TEST(Archive, EachTextRecordNamesTheCharsetItsPageIsReadIn) {
  const auto record = [](const std::string& name, const std::string& cache_file,
                         const std::string& type) {
    return "http://www.example.com/" + name + "\x0c" + "C:\\WTALK\\CACHE\\" + cache_file +
           " 1024 1997-06-01 18:00 " + type + "\r\n";
  };
  const auto add = [&](FakeSystem& fake) {
    fake.add_file("cache/index.lst",
                  kHeader + record("plain.html", "C000001.HTM", "text/html") +
                      record("meta.html", "C000002.HTM", "text/html") +
                      record("index-utf8.html", "C000003.HTM", "text/html; charset=UTF-8") +
                      record("bom.html", "C000004.HTM", "text/html") +
                      record("notes.txt", "C000005.TXT", "text/plain") +
                      record("logo.gif", "C000006.GIF", "image/gif"),
                  852076800);
    fake.add_file("cache/C000001.HTM", "<a href=\"\xe9.html\">caf\xe9</a>", 852076800);
    fake.add_file("cache/C000002.HTM", "<meta charset=shift_jis><a href=\"\x83\x5c.html\">x</a>",
                  852076800);
    // The index says UTF-8 and the page says shift_jis; the index is expected to win, so the
    // record reads "charset=utf-8".
    fake.add_file("cache/C000003.HTM", "<meta charset=shift_jis><p>caf\xc3\xa9", 852076800);
    // The index gives no charset here, and the page starts with the byte order mark of UTF-8
    // before its <meta>. The mark counts for more than the declaration that follows it.
    fake.add_file("cache/C000004.HTM", "\xef\xbb\xbf<meta charset=shift_jis>", 852076800);
    // The same <meta> in a plain text is just text. The record gets the fallback, which makes this
    // document one of the two that change with --default-charset.
    fake.add_file("cache/C000005.TXT", "<meta charset=shift_jis>", 852076800);
    fake.add_file("cache/C000006.GIF", "GIF89a", 852076800);
  };
  const auto types_of = [](const FakeSystem& fake) {
    const tree_export_testing::ReadResult archive =
        tree_export_testing::read_warc(fake.content("cache.warc.gz"));
    EXPECT_EQ(archive.error, "");
    std::vector<std::string> types;
    // Starts at 1 because record 0 is the warcinfo, which describes the archive and holds no
    // document.
    for (std::size_t n = 1; n < archive.records.size(); ++n) {
      types.push_back(archive.records[n].header("Content-Type"));
    }
    return types;
  };
  FakeSystem fake;
  add(fake);
  EXPECT_EQ(cachetree::run({"-q", "--warc", "cache.warc.gz", "cache", "out"}, fake), 0);
  EXPECT_EQ(fake.error, "");
  EXPECT_EQ(types_of(fake), (std::vector<std::string>{
                                "text/html; charset=windows-1252", "text/html; charset=shift_jis",
                                "text/html; charset=utf-8", "text/html; charset=utf-8",
                                "text/plain; charset=windows-1252", "image/gif"}));
  EXPECT_EQ(fake.snapshot("out")["www.example.com/plain.html"],
            "<a href=\"http://www.example.com/%C3%A9.html\">caf\xe9</a>");

  // The same cache with another fallback. Two types change, those of plain.html and notes.txt,
  // which have no charset of their own; the meta, the index and the byte order mark still decide
  // for the other texts, and the image has none to name.
  FakeSystem koi8;
  add(koi8);
  EXPECT_EQ(
      cachetree::run(
          {"-q", "--default-charset", "KOI8-R", "--warc", "cache.warc.gz", "cache", "out"}, koi8),
      0);
  EXPECT_EQ(koi8.error, "");
  EXPECT_EQ(types_of(koi8),
            (std::vector<std::string>{"text/html; charset=koi8-r", "text/html; charset=shift_jis",
                                      "text/html; charset=utf-8", "text/html; charset=utf-8",
                                      "text/plain; charset=koi8-r", "image/gif"}));
  // 0xE9 is U+0418 in KOI8-R.
  EXPECT_EQ(koi8.snapshot("out")["www.example.com/plain.html"],
            "<a href=\"http://www.example.com/%D0%98.html\">caf\xe9</a>");
}

// Each count of the summary takes the noun's number: a cache with one
// record of every kind, and one with two (of all but the record the index
// ends inside, which can only be its last).
TEST(Summary, TheSummaryCountsAgreeInNumber) {
  const auto run_with = [](int n, FakeSystem& fake) {
    // The loop below takes one entry for each round, so run_with() can be called with 1 or 2.
    // Larger numbers need more encodings here, and they must be ones the program does not read.
    const char* const encodings[] = {"big5", "gbk"};
    std::string index = kHeader;
    // A round adds seven records: one that is exported and one for each reason to skip that can
    // occur more than once. With the record cut short at the end, that gives 8 records for n = 1
    // and 15 for n = 2.
    for (int i = 0; i < n; ++i) {
      const std::string k = std::to_string(i);
      index += index_record("http://h/p" + k + ".html", "C00000" + k + ".HTM") +
               index_record("mailto:x" + k + "@h", "C00001" + k + ".HTM") +
               index_record("http://h/gone" + k + ".gif", "C00002" + k + ".GIF") +
               index_record("http://h/unsafe" + k + ".gif", "..\\C00003" + k + ".GIF") +
               index_record("HTTP://H:80/p" + k + ".html", "C00004" + k + ".HTM") +
               index_record("http://h/unreadable" + k, "C00005" + k + ".DAT") +
               index_record("http://h/unwritable" + k + ".gif", "C00006" + k + ".GIF");
      // The page links to itself, which stays in the tree, and to a host that is not in the cache.
      // Each round thus adds one local link and one left to the web.
      fake.add_file("cache/C00000" + k + ".HTM", std::string("<meta charset=") + encodings[i] +
                                                     "><a href=/p" + k + ".html>" +
                                                     "<a href=http://w/>");
      fake.add_file("cache/C00001" + k + ".HTM", "mail");
      fake.add_file("cache/C00004" + k + ".HTM", "second capture");
      fake.add_file("cache/C00005" + k + ".DAT", kLogo);
      fake.add_file("cache/C00006" + k + ".GIF", kLogo);
      fake.unreadable.insert("C00005" + k + ".DAT");
      fake.unwritable.insert("unwritable" + k + ".gif");
    }
    fake.add_file("cache/index.lst", index +
                                         "http://h/cut"  // address
                                         "\x0c"
                                         "C0001.G");  // cache file name cut short
    // Gives the files different times. Without this the note about cache files that share one time
    // would turn up in the output compared below.
    give_capture_times(fake);
    return cachetree::run({"--warc", "a.warc.gz", "cache", "out"}, fake);
  };
  FakeSystem one;
  // Of 8 records, 7 are skipped for the tree. The archive still gets three captures, the page, its
  // second copy and the image that the tree could not write, and with the warcinfo that makes 4
  // records. For n = 2 it is six captures and the warcinfo, 7 records.
  EXPECT_EQ(run_with(1, one), 1);
  EXPECT_EQ(one.output,
            "1 document written to out, 1 page rewritten: 1 link made local, 1 left to the web\n"
            "1 page in an encoding not read (big5): its links read as bytes\n"
            "7 of 8 records skipped: 1 no web address, 1 cut short, 1 unsafe cache file name, 1 "
            "cache file missing, 1 cache file unreadable, 1 same address as an earlier record, 1 "
            "not written\n"
            "web archive a.warc.gz written, 4 records\n"
            "the export to out is unfinished: run the same command again to finish it\n");
  FakeSystem two;
  EXPECT_EQ(run_with(2, two), 1);
  EXPECT_EQ(two.output,
            "2 documents written to out, 2 pages rewritten: 2 links made local, 2 left to the "
            "web\n"
            "2 pages in encodings not read (big5, gbk): their links read as bytes\n"
            "13 of 15 records skipped: 2 no web address, 1 cut short, 2 unsafe cache file names, 2 "
            "cache files missing, 2 cache files unreadable, 2 same address as an earlier record, 2 "
            "not written\n"
            "web archive a.warc.gz written, 7 records\n"
            "the export to out is unfinished: run the same command again to finish it\n");
  FakeSystem archive_only;
  archive_only.add_file("cache/index.lst", kHeader + index_record("mailto:x@h", "C000001.HTM"));
  // A cache whose only record is skipped still gives an archive, with the warcinfo as its one
  // record, and the run succeeds. The word "record" has to be singular in both lines.
  EXPECT_EQ(cachetree::run({"--warc", "a.warc.gz", "cache"}, archive_only), 0);
  EXPECT_EQ(archive_only.output,
            "1 of 1 record skipped: 1 no web address\n"
            "web archive a.warc.gz written, 1 record\n");
}

// A cache whose cache files quilbex R renamed to their document names has
// its records' cache files missing and those names present: the summary
// and the start page say so.
TEST(Summary, ACacheConvertedByQuilbexRenameIsToldApart) {
  struct Case {
    const char* name;
    int records;                     ///< http://h/pNN.gif in CNNNNNN.GIF, from 1
    std::vector<std::string> files;  ///< of the cache folder, besides index.lst
    std::string note;                ///< empty for none
  };
  const auto note = [](const char* name, const char* cache_file) {
    return std::string("cache looks converted by quilbex R (") + name + " is there, " + cache_file +
           " is not): cachetree needs the cache as the browser left it";
  };
  // The cases try two limits. Two of four cache files missing gives no note, three of four does,
  // provided a document name is present. Names are looked for among the first sixteen missing
  // records, so p16.gif is found and p17.gif is not. A folder with the name of a document counts
  // as well as a file.
  const std::vector<Case> cases = {
      {"renamed", 4, {"p01.gif", "p02.gif", "p03.gif", "p04.gif"}, note("p01.gif", "C000001.GIF")},
      {"renamed but the first",
       4,
       {"C000001.GIF", "p02.gif", "p03.gif", "p04.gif"},
       note("p02.gif", "C000002.GIF")},
      {"half missing", 4, {"C000001.GIF", "C000002.GIF", "p03.gif", "p04.gif"}, ""},
      {"most missing, no document names", 4, {"C000001.GIF"}, ""},
      {"a document name that is a folder", 4, {"p04.gif/"}, note("p04.gif", "C000004.GIF")},
      {"the name of the sixteenth missing record", 20, {"p16.gif"}, note("p16.gif", "C000016.GIF")},
      {"only names beyond the sixteenth missing record", 20, {"p17.gif", "p20.gif"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem fake;
    std::string index = kHeader;
    for (int n = 1; n <= c.records; ++n) {
      char address[32], cache_file[16];
      std::snprintf(address, sizeof address, "http://h/p%02d.gif", n);
      std::snprintf(cache_file, sizeof cache_file, "C%06d.GIF", n);
      index += index_record(address, cache_file);
    }
    fake.add_file("cache/index.lst", index);
    for (const std::string& file : c.files) {
      // A name that ends in a slash stands for a folder in this table; the slash is cut off before
      // the folder is made.
      if (file.back() == '/') {
        fake.add_folder("cache/" + file.substr(0, file.size() - 1));
      } else {
        fake.add_file("cache/" + file, kLogo);
      }
    }
    give_capture_times(fake);
    EXPECT_EQ(cachetree::run({"cache", "out"}, fake), 0);
    EXPECT_EQ(fake.error, "");
    const std::string::size_type open = fake.output.rfind("open out/@index.html\n");
    ASSERT_NE(open, std::string::npos) << fake.output;
    const std::string::size_type skipped = fake.output.find(" records skipped");
    // Takes the output from the end of the line with the skipped records. Comparing that rest as a
    // whole proves both that the note stands there once and, for the cases without one, that
    // nothing else does.
    const std::string after_counts =
        fake.output.substr(fake.output.find('\n', skipped) + 1, std::string::npos);
    EXPECT_EQ(after_counts, (c.note.empty() ? "" : c.note + "\n") + "open out/@index.html\n");
    const std::string start_page = fake.content("out/@index.html");
    EXPECT_EQ(start_page.find("<p class=\"note\">") != std::string::npos, !c.note.empty());
    // With an empty note find() returns 0 and this check holds by itself. For those cases it is
    // the comparison before it that shows the page has no note.
    EXPECT_NE(start_page.find(c.note), std::string::npos);
  }
}

TEST(CommandLine, CommandLines) {
  // The table of command lines is built around the usage text of this build, which is different
  // where disk images can be read.
  std::vector<testing_support::CachetreeCommandLine> cases =
      testing_support::cachetree_command_lines(
          testing_support::cachetree_usage(disk_image::reads_images()));
  cases.push_back(
      {{"missing", "out"}, 1, "", false, "cachetree: missing: No such file or directory\n"});
  for (const testing_support::CachetreeCommandLine& c : cases) {
    FakeSystem fake;
    add_cache(fake);
    const Files before = fake.snapshot("");
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(cachetree::run(c.arguments, fake), c.status) << shown;
    // Some cases give no more than the beginning of the expected output. For those the real output
    // is cut to the same length before it is compared.
    EXPECT_EQ(c.output_starts ? fake.output.substr(0, c.output.size()) : fake.output, c.output)
        << shown;
    EXPECT_EQ(fake.error, c.errors) << shown;
    if (c.status == 2) {
      EXPECT_EQ(fake.snapshot(""), before) << shown << ": a refused command line wrote";
    }
  }
}

TEST(CommandLine, ParsesTheOptionsOfADiskImageWithTheRunsOwn) {
  // The image's options and the run's in one line, in both forms of a
  // value; a value is never an option or an operand, and "--" ends them.
  struct Case {
    std::vector<std::string> arguments;
    cachetree::ImageOptions image;
    std::vector<std::string> operands;
    std::string warc_file;
  };
  // In the third line --cache takes "-h" and --warc takes "--list", so neither help nor a listing
  // is asked for, and "--timezone=" gives a zone that is present but empty. In the fourth, what
  // follows "--" becomes two operands and the image options stay as they were by default.
  const std::vector<Case> cases = {
      {{"--list", "disk.img"}, {true, false, std::nullopt, std::nullopt}, {"disk.img"}, ""},
      {{"--deleted", "--cache=/WTALK/CACHE", "--timezone", "+01:00", "disk.img", "out"},
       {false, true, "/WTALK/CACHE", "+01:00"},
       {"disk.img", "out"},
       ""},
      {{"--cache", "-h", "--timezone=", "--warc", "--list", "disk.img"},
       {false, false, "-h", ""},
       {"disk.img"},
       "--list"},
      {{"-q", "--", "--list", "--cache"}, {}, {"--list", "--cache"}, ""},
  };
  for (const Case& c : cases) {
    const std::string shown = ::testing::PrintToString(c.arguments);
    const cachetree::CommandLine line = cachetree::parse_command_line(c.arguments);
    EXPECT_EQ(line.command, cachetree::Command::kRun) << shown << ": " << line.problem;
    EXPECT_EQ(line.image.list, c.image.list) << shown;
    EXPECT_EQ(line.image.deleted, c.image.deleted) << shown;
    EXPECT_EQ(line.image.cache, c.image.cache) << shown;
    EXPECT_EQ(line.image.zone, c.image.zone) << shown;
    EXPECT_EQ(line.operands, c.operands) << shown;
    EXPECT_EQ(line.options.warc_file, c.warc_file) << shown;
  }
}

TEST(UnfinishedExport, RefusesAnOutputFolderThatHoldsAnythingAndWritesNothing) {
  FakeSystem fake;
  add_cache(fake);
  fake.add_file("out/keep.html", "mine");
  // The status is 1 and not 2: the command line itself can be run, and it is the state of the
  // folder that stops it.
  EXPECT_EQ(cachetree::run({"-q", "cache", "out"}, fake), 1);
  EXPECT_EQ(fake.error, "cachetree: out: folder is not empty\n");
  EXPECT_EQ(fake.snapshot("out"), (Files{{"keep.html", "mine"}}));
  EXPECT_EQ(fake.output, "");
}

TEST(Tree, AFolderAddressAndItsIndexPageOfTheSameBytesAreOneFile) {
  const std::string index_page = "<a href=../news.html>news</a>";
  const std::string other_page = "<a href=../news.html>other</a>";
  struct Case {
    const char* name;
    const char* first;   ///< the address of record 2
    const char* second;  ///< of record 3
    std::string second_bytes;
    Files files;              ///< what the folder manual holds
    const char* second_path;  ///< record 3's local path
  };
  // Record 2 gets index.html in each case, whichever address it has. Record 3 shares that file
  // when its bytes are the same; in the last case they differ, so it gets a marked name beside it
  // and neither page is lost.
  const Case cases[] = {
      {"the folder first",
       "http://h/manual/",
       "http://h/manual/index.html",
       index_page,
       {{"index.html", index_page}},
       "h/manual/index.html"},
      {"its index page first",
       "http://h/manual/index.html",
       "http://h/manual/",
       index_page,
       {{"index.html", index_page}},
       "h/manual/index.html"},
      {"other bytes",
       "http://h/manual/index.html",
       "http://h/manual/",
       other_page,
       {{"index.html", index_page}, {"index~401847e4.html", other_page}},
       "h/manual/index~401847e4.html"},
  };
  for (const Case& c : cases) {
    FakeSystem fake;
    fake.add_file("cache/index.lst", kHeader + index_record("http://h/news.html", "C000001.HTM") +
                                         index_record(c.first, "C000002.HTM") +
                                         index_record(c.second, "C000003.HTM"));
    fake.add_file("cache/C000001.HTM", "<a href=manual/>m</a> <a href=manual/index.html>i</a>");
    fake.add_file("cache/C000002.HTM", index_page);
    fake.add_file("cache/C000003.HTM", c.second_bytes);
    EXPECT_EQ(cachetree::run({"-q", "cache", "out"}, fake), 0) << c.name;
    EXPECT_EQ(fake.snapshot("out/h/manual"), c.files) << c.name;
    const std::string second_path = c.second_path;
    const std::string manifest = fake.content("out/@manifest.tsv");
    EXPECT_NE(
        manifest.find(std::string("2\t") + c.first + "\tC000002.HTM\th/manual/index.html\t\t"),
        std::string::npos)
        << c.name << "\n"
        << manifest;
    // Record 3 has a path and an empty column for the reason, so it counts as written even where
    // it has no file of its own. A reader of the manifest finds the document from either address.
    EXPECT_NE(
        manifest.find(std::string("3\t") + c.second + "\tC000003.HTM\t" + second_path + "\t\t"),
        std::string::npos)
        << c.name << "\n"
        << manifest;
    const std::string start_page = fake.content("out/@index.html");
    for (const char* address : {c.first, c.second}) {
      EXPECT_NE(start_page.find(std::string("\">") + address + "</a>"), std::string::npos)
          << c.name << " " << address;
    }
    // Links to either address lead to its file.
    const std::string folder_link =
        c.first == std::string("http://h/manual/") ? "manual/index.html" : second_path.substr(2);
    // In the last case the address manual/ belongs to record 3, so its link has to lead to the
    // marked file, while the link to manual/index.html leads to record 2. The expected path drops
    // the leading "h/" because news.html lies in that folder itself.
    EXPECT_EQ(fake.content("out/h/news.html"),
              "<a href=" + folder_link + ">m</a> <a href=manual/index.html>i</a>")
        << c.name;
  }
}

/// The modification time of each file below `at`, by its path relative to
/// it, as snapshot() gives the paths.
using Times = std::map<std::string, std::int64_t>;
Times file_times(FakeSystem& fake, const std::string& at) {
  Times times;
  for (const auto& [path, bytes] : fake.snapshot(at)) {
    if (bytes != "<folder>" && bytes != "<link>") times[path] = fake.find(at + "/" + path)->modified;
  }
  return times;
}

/// Puts `tree`, as FakeSystem::snapshot() shows one, at `at`, each file with
/// its time in `times` (0 for one not there).
void put_tree(FakeSystem& fake, const std::string& at, const Files& tree, const Times& times = {}) {
  fake.add_folder(at);
  // The order of the map puts a folder before the paths inside it, as "docs" sorts before
  // "docs/a.html", so folders are made before they are filled.
  for (const auto& [path, bytes] : tree) {
    if (bytes == "<folder>") {
      fake.add_folder(at + "/" + path);
    } else if (bytes == "<link>") {
      fake.add_link(at + "/" + path);
    } else {
      const auto time = times.find(path);
      fake.add_file(at + "/" + path, bytes, time == times.end() ? 0 : time->second);
    }
  }
}

TEST(UnfinishedExport, FinishesAnUnfinishedExportOfTheSameCacheAndNothingElse) {
  // One uninterrupted run, and one whose LICENSE.txt could not be written:
  // an unfinished export, its mark and what it wrote before and after.
  FakeSystem clean_run;
  add_cache(clean_run);
  ASSERT_EQ(cachetree::run({"-q", "cache", "out"}, clean_run), 0);
  const Files clean = clean_run.snapshot("out");
  const Times times = file_times(clean_run, "out");
  FakeSystem cut_run;
  add_cache(cut_run);
  cut_run.unwritable.insert("LICENSE.txt");
  ASSERT_EQ(cachetree::run({"-q", "cache", "out"}, cut_run), 1);
  const Files unfinished = cut_run.snapshot("out");
  const std::string mark = unfinished.at("@unfinished.txt");
  // With position 0, rfind() can match at the start of the mark and nowhere else. The result 0
  // therefore means that the mark begins with this text.
  EXPECT_EQ(mark.rfind("This folder is an export by cachetree that has not finished.\n"
                       "Run the same command again to finish it.\n"
                       "cache: cache\n"
                       "index.lst: ",
                       0),
            0u);
  // Starting at size() - 2 steps over the line end that closes the mark, so the search finds the
  // one before the last line. The rest from there is the options line, empty because -q is not an
  // option that changes the export.
  EXPECT_EQ(mark.substr(mark.rfind('\n', mark.size() - 2)), "\noptions:\n");
  // The mark of an earlier version, without the options.
  const std::string old_mark = mark.substr(0, mark.rfind('\n', mark.size() - 2) + 1);
  ASSERT_EQ(unfinished.count("www.example.com/LICENSE.txt") + unfinished.count("@index.html"), 0u);

  // The prefix marks a file the program writes aside. In a folder that belongs to the export such
  // a file is cleared away by the rerun; in a folder the export does not make, the same name does
  // not help, and the folder is reported.
  const std::string temporary =
      "www.example.com/img/" + std::string(platform::kTemporaryTreeFilePrefix) + "x1y2z3.tmp";
  const std::string not_this_export =
      ": not written by this export; only a folder that holds nothing else can be finished: "
      "move it away, or export into another folder\n";
  const std::string not_the_file =
      ": not the file this export writes there, so left as it is (written by another program, "
      "or the cache changed): move it away and run the same command again\n";
  // Names that do not belong to the export are reported one by one up to ten, and the rest as a
  // count: twelve extra files give ten messages and "2 more". Numbering from 10 keeps two digits,
  // so the order of the names is the order of the loop.
  std::string many_messages;
  for (int i = 0; i < 10; ++i) {
    many_messages += "cachetree: out/m" + std::to_string(10 + i) + not_this_export;
  }
  // What the rerun finds: "finished" when it gives the clean tree, "left"
  // when it writes nothing and changes nothing, "unfinished" when it writes
  // the rest but leaves what is not its own, and the mark with it.
  enum class Outcome { kFinished, kLeft, kUnfinished };
  struct Case {
    const char* name;
    std::function<void(Files*)> prepare;  ///< changes the unfinished tree
    Outcome outcome;
    std::string errors;
    /// A file of the tree given a time an hour after the one the export
    /// gives it.
    const char* retimed = nullptr;
  };
  // Two kinds of trouble are told apart. A name the export does not write, or a folder or link in
  // the place of a file, stops the run before it changes anything. A file that the export does
  // write, but with other bytes or another time, is left alone while the rest is written, and the
  // mark stays.
  const Case cases[] = {
      {"as the cut run left it", [](Files*) {}, Outcome::kFinished, ""},
      {"only the mark",
       [&](Files* tree) {
         *tree = {{"@unfinished.txt", mark}};
       },
       Outcome::kFinished, ""},
      {"and the start page and manifest too, as after a crash at the very end",
       [&](Files* tree) {
         *tree = clean;
         (*tree)["@unfinished.txt"] = mark;
       },
       Outcome::kFinished, ""},
      {"with a file written aside that a killed run left",
       [&](Files* tree) { (*tree)[temporary] = "half"; }, Outcome::kFinished, ""},
      {"with a file of the export that is not the one it writes",
       [](Files* tree) { (*tree)["www.example.com/img/logo.gif"] = "GIF89a"; },
       Outcome::kUnfinished, "cachetree: out/www.example.com/img/logo.gif" + not_the_file},
      {"with a copied file whose time is not the cache file's",
       [](Files*) {}, Outcome::kUnfinished, "cachetree: out/www.example.com/img/logo.gif" + not_the_file,
       "www.example.com/img/logo.gif"},
      {"with a page whose time is not the cache file's",
       [](Files*) {}, Outcome::kUnfinished, "cachetree: out/www.example.com/docs/a.html" + not_the_file,
       "www.example.com/docs/a.html"},
      {"marked by an earlier version, without the options",
       [&](Files* tree) { (*tree)["@unfinished.txt"] = old_mark; }, Outcome::kFinished, ""},
      {"marked by an export with other options",
       [&](Files* tree) {
         (*tree)["@unfinished.txt"] = old_mark + "options: --default-charset koi8-r\n";
       },
       Outcome::kLeft,
       "cachetree: out: an unfinished export with --default-charset koi8-r (this run: no "
       "options): run it with the same options, or export into another folder\n"},
      {"with a page as long as the export's, not the same",
       [](Files* tree) {
         // Changes the last byte and keeps the length and the time. A rerun that compared sizes
         // and times alone would take this page for its own and report the export as finished.
         std::string& page = (*tree)["www.example.com/docs/a.html"];
         page.back() = '!';
       },
       Outcome::kUnfinished, "cachetree: out/www.example.com/docs/a.html" + not_the_file},
      {"with a start page that is not the export's",
       [&](Files* tree) {
         *tree = clean;
         (*tree)["@unfinished.txt"] = mark;
         (*tree)["@index.html"] = "<p>mine</p>";
       },
       Outcome::kUnfinished, "cachetree: out/@index.html" + not_the_file},
      {"with a file the export does not write",
       [](Files* tree) { (*tree)["www.example.com/mine.html"] = "mine"; }, Outcome::kLeft,
       "cachetree: out/www.example.com/mine.html" + not_this_export},
      {"with a folder where the export writes a file",
       [](Files* tree) { (*tree)["www.example.com/LICENSE.txt"] = "<folder>"; }, Outcome::kLeft,
       "cachetree: out/www.example.com/LICENSE.txt" + not_this_export},
      {"with a link where the export writes a file",
       [](Files* tree) { (*tree)["www.example.com/LICENSE.txt"] = "<link>"; }, Outcome::kLeft,
       "cachetree: out/www.example.com/LICENSE.txt" + not_this_export},
      {"with a temporary name in a folder the export does not make",
       [&](Files* tree) {
         (*tree)["other"] = "<folder>";
         (*tree)["other/" + temporary.substr(temporary.rfind('/') + 1)] = "x";
       },
       Outcome::kLeft, "cachetree: out/other" + not_this_export},
      {"with twelve names the export does not write",
       [](Files* tree) {
         for (int i = 0; i < 12; ++i) (*tree)["m" + std::to_string(10 + i)] = "x";
       },
       Outcome::kLeft, many_messages + "cachetree: out: 2 more not written by this export\n"},
      {"marked by the export of another cache",
       [&](Files* tree) {
         // Keeps the opening text of the mark and replaces what identifies the cache. The run must
         // recognize it as a mark of the program, and refuse because of the cache it names.
         std::string other = mark.substr(0, mark.find("cache: ")) +
                             "cache: /old/cache\nindex.lst: 5 bytes, SHA-1 AAAA\n";
         (*tree)["@unfinished.txt"] = other;
       },
       Outcome::kLeft,
       "cachetree: out: an unfinished export of another cache (/old/cache, index.lst: 5 bytes, "
       "SHA-1 AAAA): finish it with that cache, or export into another folder\n"},
      {"with a mark that is none of cachetree's",
       [](Files* tree) { (*tree)["@unfinished.txt"] = "my notes"; }, Outcome::kLeft,
       "cachetree: out: folder is not empty\n"},
      {"finished", [&](Files* tree) { *tree = clean; }, Outcome::kLeft,
       "cachetree: out: folder is not empty\n"},
  };
  for (const Case& c : cases) {
    Files before = unfinished;
    c.prepare(&before);
    FakeSystem fake;
    add_cache(fake);
    // Files get the times of the uninterrupted run, so that those the case does not change match
    // in time as well as in bytes. A time that differed by accident would turn a finished case
    // into an unfinished one.
    Times retimed = times;
    if (c.retimed != nullptr) retimed[c.retimed] += 3600;
    put_tree(fake, "out", before, retimed);
    const int status = cachetree::run({"cache", "out"}, fake);
    EXPECT_EQ(fake.error, c.errors) << c.name;
    const Files after = fake.snapshot("out");
    switch (c.outcome) {
      case Outcome::kFinished:
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(after, clean) << c.name;
        EXPECT_NE(fake.output.find("finished the unfinished export to out: "), std::string::npos)
            << c.name << ": " << fake.output;
        {
          // Every document's file that was there is kept, and counted.
          int kept = 0;
          // Adds 1 for each path that is a file, is not one of the '@' files and belongs to the
          // clean tree. The cut run left four of the five documents; after a crash at the very end
          // there are five, and with the mark alone there are none. The file written aside is not
          // counted.
          for (const auto& [path, bytes] : before) {
            kept += path[0] != '@' && bytes != "<folder>" && clean.count(path) != 0;
          }
          EXPECT_NE(fake.output.find("finished the unfinished export to out: " +
                                     std::to_string(kept) + " files were there already\n"),
                    std::string::npos)
              << c.name << ": " << fake.output;
        }
        break;
      case Outcome::kLeft:
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_EQ(after, before) << c.name;
        EXPECT_EQ(fake.output, "") << c.name;
        break;
      case Outcome::kUnfinished: {
        EXPECT_EQ(status, 1) << c.name;
        // Everything of the clean tree but the top files, and what was not
        // the export's as it was.
        Files expected = clean;
        expected.erase("@manifest.tsv");
        expected.erase("@index.html");
        expected.erase("@images.html");
        // What was there before replaces the clean bytes, so the foreign file and the mark are
        // expected unchanged. In the case of the start page this also puts back the manifest and
        // the pictures page, which were there and must not be removed.
        for (const auto& [path, bytes] : before) expected[path] = bytes;
        EXPECT_EQ(after, expected) << c.name;
        EXPECT_NE(fake.output.find("the export to out is unfinished: run the same command again "
                                   "to finish it\n"),
                  std::string::npos)
            << c.name;
        break;
      }
    }
  }
}

TEST(Failures, FilesThatCannotBeReadOrWrittenAreNamedAndTheRunGoesOn) {
  FakeSystem fake;
  add_cache(fake);
  // Both sets take the bare file name, without its folder. One failure is on the reading side and
  // one on the writing side, and the two are treated differently in the rerun below.
  fake.unreadable.insert("C000002.HTM");
  fake.unwritable.insert("logo.gif");
  EXPECT_EQ(cachetree::run({"cache", "out"}, fake), 1);
  EXPECT_EQ(fake.error,
            "cachetree: cache/C000002.HTM: Input/output error\n"
            "cachetree: out/www.example.com/img/logo.gif: No space left on device\n");
  Files tree = fake.snapshot("out");
  EXPECT_EQ(tree.count("www.example.com/docs/a.html"), 0u);
  EXPECT_EQ(tree.count("www.example.com/img/logo.gif"), 0u);
  EXPECT_EQ(tree.at("www.example.com/LICENSE.txt"), "Copyright 1997");
  // A file not written leaves the export unfinished: no start page, no
  // manifest, and the mark stays for the run that finishes it.
  EXPECT_EQ(tree.count("@index.html") + tree.count("@manifest.tsv"), 0u);
  EXPECT_EQ(tree.count("@unfinished.txt"), 1u);
  EXPECT_NE(fake.output.find("the export to out is unfinished: run the same command again to "
                             "finish it\n"),
            std::string::npos);
  // The layout is fixed before the pages are written: the links to what
  // could not be written stay local.
  EXPECT_NE(tree.at("www.example.com/index.html").find("<img src=\"img/logo.gif\">"),
            std::string::npos);

  // A cache file that cannot be read is a fact of the cache: the run that
  // writes the rest finishes the export and lists it.
  fake.unwritable.clear();
  fake.error.clear();
  // The status is still 1, since the cache file is tried and reported again, but the mark is gone.
  // A script can therefore not tell from the status alone whether the export has been finished.
  EXPECT_EQ(cachetree::run({"-q", "cache", "out"}, fake), 1);
  EXPECT_EQ(fake.error, "cachetree: cache/C000002.HTM: Input/output error\n");
  tree = fake.snapshot("out");
  EXPECT_EQ(tree.at("www.example.com/img/logo.gif"), kLogo);
  EXPECT_EQ(tree.count("@unfinished.txt"), 0u);
  // The row has a reason and no path, yet it keeps the time: the time of the cache file is known
  // even where its bytes could not be read.
  EXPECT_NE(tree.at("@manifest.tsv")
                .find("2\thttp://www.example.com/docs/a.html\tC000002.HTM\t\t"
                      "not written: Input/output error\t1997-01-01T00:00:01Z\n"),
            std::string::npos);
}

TEST(Failures, APageTooBigForTheMemoryLeftIsThatFilesReadFailure) {
  // The memory runs out while the page is read whole (to rewrite it, and
  // for the archive and its text): every read of it after the first, which
  // finds its type, fails to allocate.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string errors;
  };
  const std::string no_memory = "cachetree: cache/C000002.HTM: Cannot allocate memory\n";
  // With a package the page is read once more for the archive, independently of the tree, and
  // fails there as well. That is why the same message is expected twice in the second case.
  const Case cases[] = {
      {"the tree", {"-q", "cache", "out"}, no_memory},
      {"the tree and the package", {"-q", "--wacz", "a.wacz", "cache", "out"},
       no_memory + no_memory},
  };
  for (const Case& c : cases) {
    FakeSystem fake;
    add_cache(fake);
    int reads = 0;
    // Called while the program reads a file, so an exception thrown here looks to it like an
    // allocation that failed. The path is tested first, which keeps reads of other files out of
    // the count.
    fake.during_read = [&](const std::string& path, testing_support::FakeEntry*) {
      if (path == "cache/C000002.HTM" && reads++ > 0) throw std::bad_alloc();
    };
    EXPECT_EQ(cachetree::run(c.arguments, fake), 1) << c.name;
    EXPECT_EQ(fake.error, c.errors) << c.name;
    // The run goes on and finishes: the others are written and listed.
    const Files tree = fake.snapshot("out");
    EXPECT_EQ(tree.count("www.example.com/docs/a.html"), 0u) << c.name;
    EXPECT_EQ(tree.count("@unfinished.txt"), 0u) << c.name;
    EXPECT_EQ(tree.at("www.example.com/LICENSE.txt"), "Copyright 1997") << c.name;
    EXPECT_NE(tree.at("@manifest.tsv").find("\tnot written: Cannot allocate memory\t"),
              std::string::npos)
        << c.name;
  }
}

TEST(PageWorkers, PagesRewrittenByWorkersAreWrittenAndReportedInTheOrderOfTheirPaths) {
  // Many pages, each linking the next and the first; some cannot be read,
  // some not written, and the start page and manifest cannot be written.
  FakeSystem fake;
  std::string index = kHeader;
  std::string expected_errors;
  std::map<std::string, std::string> expected_pages;
  // Of 60 pages, the 8 multiples of 7 cannot be read and the 5 multiples of 11 cannot be written,
  // which leaves 47. The two groups do not overlap, as the first number in both would be 77.
  for (int n = 1; n <= 60; ++n) {
    char name[32], cache_file[16], next[32];
    // The leading zero makes the order of the paths the order of the numbers. The expected
    // messages are collected in this loop, so a message that came out in the order in which
    // workers finish would fail the comparison.
    std::snprintf(name, sizeof name, "p%02d.html", n);
    std::snprintf(next, sizeof next, "p%02d.html", n + 1);
    std::snprintf(cache_file, sizeof cache_file, "C%06d.HTM", n);
    index += index_record(std::string("http://h/") + name, cache_file);
    fake.add_file(std::string("cache/") + cache_file,
                  std::string("<a href=") + next + "><a href=/p01.html#top>");
    if (n % 7 == 0) {
      fake.unreadable.insert(cache_file);
      expected_errors += std::string("cachetree: cache/") + cache_file + ": Input/output error\n";
    } else if (n % 11 == 0) {
      fake.unwritable.insert(name);
      expected_errors += std::string("cachetree: out/h/") + name + ": No space left on device\n";
    } else {
      // A link to p07.html or p11.html is local although neither file is written, because the
      // layout is settled before the pages are. p61.html is not in the index, so the last page is
      // the one whose link goes to the web.
      expected_pages[std::string("h/") + name] = std::string("<a href=") +
                                                 (n == 60 ? "http://h/p61.html" : next) +
                                                 "><a href=p01.html#top>";
    }
  }
  fake.add_file("cache/index.lst", index);
  fake.unwritable.insert("@manifest.tsv");
  EXPECT_EQ(cachetree::run({"cache", "out"}, fake), 1);
  // There is no message about the manifest, although it cannot be written either. With documents
  // missing, the run does not get as far as trying.
  EXPECT_EQ(fake.error, expected_errors);
  Files tree = fake.snapshot("out");
  EXPECT_EQ(tree.count("@index.html") + tree.count("@manifest.tsv"), 0u);
  tree.erase("@unfinished.txt");
  tree.erase("h");
  EXPECT_EQ(tree, expected_pages);

  // The run that writes the rest finds the pages there whole; then the
  // manifest cannot be written, and the export stays unfinished.
  for (int n = 11; n <= 60; n += 11) {
    char name[32];
    std::snprintf(name, sizeof name, "p%02d.html", n);
    fake.unwritable.erase(name);
    expected_pages[std::string("h/") + name] =
        "<a href=p" + std::to_string(n + 1) + ".html><a href=p01.html#top>";
  }
  fake.error.clear();
  EXPECT_EQ(cachetree::run({"cache", "out"}, fake), 1);
  std::string read_errors;
  // The unreadable pages, 7, 14 and so on up to 56, are reported by each run. They come before the
  // message about the manifest, which is written after the documents.
  for (int n = 7; n <= 60; n += 7) {
    char cache_file[16];
    std::snprintf(cache_file, sizeof cache_file, "C%06d.HTM", n);
    read_errors += std::string("cachetree: cache/") + cache_file + ": Input/output error\n";
  }
  EXPECT_EQ(fake.error, read_errors + "cachetree: out/@manifest.tsv: No space left on device\n");
  tree = fake.snapshot("out");
  EXPECT_EQ(tree.count("@manifest.tsv"), 0u);
  EXPECT_EQ(tree.count("@unfinished.txt"), 1u);
  // erase() does not mind a name that is not there, so the test leaves open whether a start page
  // was written before the manifest failed.
  tree.erase("@index.html");
  tree.erase("@unfinished.txt");
  tree.erase("h");
  EXPECT_EQ(tree, expected_pages);
}

// An index that cannot be read, or that holds no record, ends the run
// before anything is made or changed: a folder made for it would refuse the
// corrected run as not empty.
TEST(CacheIndex, AnIndexWithoutARecordIsRefusedBeforeAnythingIsMade) {
  struct Case {
    const char* name;
    std::string index;  ///< "<missing>" for none
    std::string error;
  };
  const std::string no_record =
      "cachetree: cache/index.lst: holds no record: no cache index, or the index of an empty "
      "cache\n";
  // The header runs to the first line end. In a file without one it takes in the whole text, the
  // address and file name included, and no record is left. The record cut short in its file name
  // does not count as one either, so both give the same message as a header alone.
  const std::vector<Case> cases = {
      {"no index", "<missing>", "cachetree: cache/index.lst: No such file or directory\n"},
      {"an empty file", "", "cachetree: cache/index.lst: empty file, no record to export\n"},
      {"the header only", kHeader, no_record},
      {"no index at all", "not an index at all\n", no_record},
      {"no line end at all",
       "WTALK"           // header
       "http://h/a.gif"  // address
       "\x0c"
       "C000001.GIF",  // cache file name, no line end
       no_record},
      {"a record the index ends inside",
       kHeader + "http://h/a.gif"  // address
                 "\x0c"
                 "C000001.G",  // cache file name cut short
       no_record},
      {"a read that fails", "<unreadable>", "cachetree: cache/index.lst: Input/output error\n"},
  };
  // The first folder does not exist yet, the second exists and is empty, and the third command
  // also wants an archive. In each case the snapshot of everything has to be the same afterwards,
  // which also rules out a leftover temporary file.
  const std::vector<std::vector<std::string>> commands = {
      {"cache", "out"}, {"cache", "empty"}, {"--warc", "a.warc.gz", "cache", "out"}};
  for (const Case& c : cases) {
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(std::string(c.name) + ", into " + command.back());
      FakeSystem fake;
      fake.add_folder("cache");
      fake.add_folder("empty");
      fake.add_file("cache/C000001.GIF", kLogo);
      if (c.index == "<unreadable>") {
        // This index is complete and its cache file is present, so the failed read is the only
        // possible reason for the refusal.
        fake.add_file("cache/index.lst", kHeader + index_record("http://h/a.gif", "C000001.GIF"));
        fake.unreadable.insert("index.lst");
      } else if (c.index != "<missing>") {
        fake.add_file("cache/index.lst", c.index);
      }
      const Files before = fake.snapshot("");
      EXPECT_EQ(cachetree::run(command, fake), 1);
      EXPECT_EQ(fake.error, c.error);
      EXPECT_EQ(fake.output, "");  // a run refused before it starts has no summary
      EXPECT_EQ(fake.snapshot(""), before);
    }
  }
}

// The records read before a read of the index failed are exported, and the
// failure makes the run's status 1.
TEST(CacheIndex, AnIndexWhoseReadFailsPartWayIsExportedAsFarAsItWasRead) {
  FakeSystem fake;
  std::string index = kHeader;
  // More than the reader's first block of 64 KiB.
  for (int n = 0; n < 2000; ++n) {
    // The records share one cache file, since the test is about how many addresses were read and
    // not about their documents.
    index += index_record("http://h/" + std::to_string(n) + ".gif", "C000001.GIF");
  }
  fake.add_file("cache/index.lst", index);
  fake.add_file("cache/C000001.GIF", kLogo);
  // Calls are counted from 0, so this is the second read of the index. The records of the first
  // block have been taken by then: 0.gif is exported, and 1999.gif, near the end, is not.
  fake.fail(testing_support::Call::kRead, 1, "Input/output error", "cache/index.lst");
  EXPECT_EQ(cachetree::run({"cache", "out"}, fake), 1);
  EXPECT_EQ(fake.error, "cachetree: cache/index.lst: Input/output error\n");
  const Files tree = fake.snapshot("out");
  EXPECT_EQ(tree.at("h/0.gif"), kLogo);
  EXPECT_EQ(tree.count("h/1999.gif"), 0u);
  EXPECT_NE(fake.output.find("\nopen out/@index.html\n"), std::string::npos) << fake.output;
}

// Records end at CR LF, a lone LF or a lone CR, so that an index copied as
// text is read whole, with a note in the summary and on the start page.
TEST(CacheIndex, ReadsTheIndexWhateverItsLineEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> ends;  ///< after the header and after each record
    std::string note;               ///< empty for none
  };
  const std::string lf_note = "index.lst has LF line ends: it was copied as text; read anyway";
  // The four entries follow the header and the three records. CR CR LF is seen as a lone CR and
  // then a CR LF with an empty line between them, hence the note about mixed ends. Empty lines add
  // no record, and a missing end after the last record is not worth a note.
  const std::vector<Case> cases = {
      {"CR LF", {"\r\n", "\r\n", "\r\n", "\r\n"}, ""},
      {"LF", {"\n", "\n", "\n", "\n"}, lf_note},
      {"CR",
       {"\r", "\r", "\r", "\r"},
       "index.lst has CR line ends: it was copied as text; read anyway"},
      {"mixed",
       {"\r\n", "\n", "\r\n", "\n"},
       "index.lst has mixed line ends (CR LF and LF): read anyway"},
      {"CR CR LF, as from a copy made twice",
       {"\r\r\n", "\r\r\n", "\r\r\n", "\r\r\n"},
       "index.lst has mixed line ends (CR LF and CR): read anyway"},
      {"all three",
       {"\r\n", "\n", "\r", "\r\n"},
       "index.lst has mixed line ends (CR LF, LF and CR): read anyway"},
      {"LF and empty lines", {"\n\n", "\n", "\n\n\n", "\n"}, lf_note},
      {"none after the last record", {"\r\n", "\r\n", "\r\n", ""}, ""},
      {"LF, none after the last record", {"\n", "\n", "\n", ""}, lf_note},
  };
  const auto index_with = [](const std::vector<std::string>& ends) {
    // address, form feed, lead-in and cache file name, size, line end
    const auto line = [](const char* address, const char* cache_file, const std::string& end) {
      // A size follows the file name, so the name is known to be whole even where the text stops
      // without a line end. That is what lets the last record count in the two cases that have no
      // end after it.
      return std::string(address) + "\x0c" + "C:\\WTALK\\CACHE\\" + cache_file + " 9" + end;
    };
    return "WTALK CACHE 1.5" + ends[0] + line("http://h/", "C000001.HTM", ends[1]) +
           line("http://h/a.gif", "C000002.GIF", ends[2]) +
           line("http://h/b.txt", "C000003.TXT", ends[3]);
  };
  const std::string summary =
      "3 documents written to out, 1 page rewritten: 2 links made local, 0 left to the web\n"
      "0 of 3 records skipped\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem fake;
    fake.add_file("cache/index.lst", index_with(c.ends));
    fake.add_file("cache/C000001.HTM", "<a href=a.gif>a</a> <a href=\"b.txt\">b</a>");
    fake.add_file("cache/C000002.GIF", kLogo);
    fake.add_file("cache/C000003.TXT", "text");
    give_capture_times(fake);
    EXPECT_EQ(cachetree::run({"cache", "out"}, fake), 0);
    EXPECT_EQ(fake.error, "");
    EXPECT_EQ(fake.output,
              summary + (c.note.empty() ? "" : c.note + "\n") + "open out/@index.html\n");
    Files tree = fake.snapshot("out");
    const std::string start_page = tree["@index.html"];
    const std::string::size_type note = start_page.find("<p class=\"note\">" + c.note + "</p>");
    EXPECT_EQ(note != std::string::npos, !c.note.empty()) << start_page;
    tree.erase("@index.html");
    tree.erase("@images.html");
    EXPECT_EQ(tree, (Files{{"h", "<folder>"},
                           {"h/index.html", "<a href=a.gif>a</a> <a href=\"b.txt\">b</a>"},
                           {"h/a.gif", kLogo},
                           {"h/b.txt", "text"},
                           {"@manifest.tsv",
                            "record\taddress\tcache file\tlocal path\tskipped\tcaptured\n"
                            "1\thttp://h/\tC000001.HTM\th/index.html\t\t1997-06-01T00:00:00Z\n"
                            "2\thttp://h/a.gif\tC000002.GIF\th/a.gif\t\t1997-06-01T00:00:01Z\n"
                            "3\thttp://h/b.txt\tC000003.TXT\th/b.txt\t\t1997-06-01T00:00:02Z\n"}}));
  }
}

// A cache from DOS names its files in capitals; a copy may hold them in any
// letter case. Each row runs on a fake that tells letter cases apart, as
// Linux does, on one that finds names in any letter case itself, as Windows
// does, or on both.
TEST(CacheIndex, FindsTheIndexAndItsCacheFilesInAnyLetterCase) {
  const std::string index = kHeader + index_record("http://h/a.html", "C000001.HTM") +
                            index_record("http://h/i.gif", "C000002.GIF");
  const std::string page = "<img src=/i.gif>";
  const Files whole_tree = {{"h", "<folder>"}, {"h/a.html", "<img src=i.gif>"}, {"h/i.gif", kLogo}};
  const Files image_only = {{"h", "<folder>"}, {"h/i.gif", kLogo}};
  const std::vector<std::string> both_records = {"", "http://h/a.html", "http://h/i.gif"};
  const std::vector<std::string> image_record = {"", "http://h/i.gif"};
  const std::string several = "several files match in letter case: C000001.htm, c000001.htm";
  enum Systems { kBoth, kLinux, kWindows };
  struct Case {
    const char* what;
    Systems systems;
    Files files;  ///< in the cache folder
    std::vector<std::string> folders;
    int status;
    std::string error;
    Files tree;                 ///< without the start page and the manifest
    std::string manifest_line;  ///< of the first record
    std::vector<std::string> archived;
  };
  // The same folder gives different manifests on the two systems. Where the system itself finds
  // c000001.htm under the name C000001.HTM, the spelling of the index stays; where the run has to
  // look for the file, the spelling of the folder is shown. Two files that match equally well are
  // both refused, since nothing tells which one the index means.
  const std::vector<Case> cases = {
      {"as the index names them",
       kBoth,
       {{"index.lst", index}, {"C000001.HTM", page}, {"C000002.GIF", kLogo}},
       {},
       0,
       "",
       whole_tree,
       "1\thttp://h/a.html\tC000001.HTM\th/a.html\t",
       both_records},
      {"all in capitals, as a copy off a FAT disk holds them",
       kBoth,
       {{"INDEX.LST", index}, {"C000001.HTM", page}, {"C000002.GIF", kLogo}},
       {},
       0,
       "",
       whole_tree,
       "1\thttp://h/a.html\tC000001.HTM\th/a.html\t",
       both_records},
      // The manifest names each cache file as the folder holds it.
      {"in small letters",
       kLinux,
       {{"index.lst", index}, {"c000001.htm", page}, {"c000002.gif", kLogo}},
       {},
       0,
       "",
       whole_tree,
       "1\thttp://h/a.html\tc000001.htm\th/a.html\t",
       both_records},
      {"in small letters, where the system finds them",
       kWindows,
       {{"index.lst", index}, {"c000001.htm", page}, {"c000002.gif", kLogo}},
       {},
       0,
       "",
       whole_tree,
       "1\thttp://h/a.html\tC000001.HTM\th/a.html\t",
       both_records},
      {"two other cases: neither is taken",
       kLinux,
       {{"index.lst", index}, {"c000001.htm", page}, {"C000001.htm", page}, {"C000002.GIF", kLogo}},
       {},
       1,
       "cachetree: cache/C000001.HTM: " + several + "\n",
       image_only,
       "1\thttp://h/a.html\tC000001.HTM\t\tcache file missing: " + several + "\t\n",
       image_record},
      {"the name itself beside another case: the name itself",
       kLinux,
       {{"index.lst", index},
        {"C000001.HTM", page},
        {"c000001.htm", "another page"},
        {"C000002.GIF", kLogo}},
       {},
       0,
       "",
       whole_tree,
       "1\thttp://h/a.html\tC000001.HTM\th/a.html\t",
       both_records},
      {"a folder of that name in another case",
       kLinux,
       {{"index.lst", index}, {"C000002.GIF", kLogo}},
       {"c000001.htm"},
       1,
       "cachetree: cache/c000001.htm: not an ordinary file\n",
       image_only,
       "1\thttp://h/a.html\tc000001.htm\t\tcache file unreadable: not an ordinary file\t\n",
       image_record},
      {"a folder of that name in another case, where the system finds it",
       kWindows,
       {{"index.lst", index}, {"C000002.GIF", kLogo}},
       {"c000001.htm"},
       1,
       "cachetree: cache/C000001.HTM: not an ordinary file\n",
       image_only,
       "1\thttp://h/a.html\tC000001.HTM\t\tcache file unreadable: not an ordinary file\t\n",
       image_record},
      {"the index in two other cases",
       kLinux,
       {{"INDEX.LST", index}, {"Index.lst", index}, {"C000001.HTM", page}, {"C000002.GIF", kLogo}},
       {},
       1,
       "cachetree: cache/index.lst: several files match in letter case: INDEX.LST, Index.lst\n",
       {},
       "",
       {}},
  };
  for (const Case& c : cases) {
    for (const bool ignores_letter_case : {false, true}) {
      // A kBoth row equals neither value and so runs twice. A kLinux row is left out when the fake
      // ignores letter case, and a kWindows row when it does not.
      if (c.systems == (ignores_letter_case ? kLinux : kWindows)) continue;
      const std::string what =
          std::string(c.what) + (ignores_letter_case ? ", ignoring letter case" : "");
      FakeSystem fake;
      fake.ignores_letter_case = ignores_letter_case;
      // The files are added after the fake has been told how to treat letter case, as two names
      // that differ only in case can stand side by side on one kind of system and not on the
      // other.
      for (const auto& [name, bytes] : c.files) fake.add_file("cache/" + name, bytes);
      for (const std::string& name : c.folders) fake.add_folder("cache/" + name);
      EXPECT_EQ(cachetree::run({"-q", "--warc", "cache.warc.gz", "cache", "out"}, fake), c.status)
          << what;
      EXPECT_EQ(fake.error, c.error) << what;
      // An empty list stands for the row in which the index itself cannot be told. An export that
      // was made has at least the warcinfo, whose address is "".
      if (c.archived.empty()) {
        // Nothing is made for an index that cannot be told.
        EXPECT_EQ(fake.find("out"), nullptr) << what;
        EXPECT_EQ(fake.content("cache.warc.gz"), "<missing>") << what;
        continue;
      }
      Files tree = fake.snapshot("out");
      EXPECT_NE(tree["@manifest.tsv"].find(c.manifest_line), std::string::npos)
          << what << "\n"
          << tree["@manifest.tsv"];
      tree.erase("@index.html");
      tree.erase("@manifest.tsv");
      tree.erase("@images.html");
      EXPECT_EQ(tree, c.tree) << what;
      EXPECT_EQ(target_uris(tree_export_testing::read_warc(fake.content("cache.warc.gz"))),
                c.archived)
          << what;
      EXPECT_LE(fake.calls(testing_support::Call::kList), 1) << what;
    }
  }
}

// The cache folder is listed the first time a name is missing as the index
// gives it, and that listing serves the rest of the run.
TEST(CacheIndex, ListsTheCacheFolderOnceAndOnlyForANameMissingAsItIsGiven) {
  const std::string index = kHeader + index_record("http://h/a.gif", "C000001.GIF") +
                            index_record("http://h/b.gif", "C000002.GIF");
  struct Case {
    std::vector<std::string> names;  ///< of the index and its two cache files
    int listings;
  };
  // In the second row all three names are spelled differently from what the run asks for, and the
  // files are needed for the tree and for the archive. One listing must serve all of these
  // lookups; in the first row there is no reason to list at all.
  for (const Case& c : {Case{{"index.lst", "C000001.GIF", "C000002.GIF"}, 0},
                        Case{{"INDEX.LST", "c000001.gif", "C000002.gif"}, 1}}) {
    FakeSystem fake;
    fake.add_file("cache/" + c.names[0], index);
    fake.add_file("cache/" + c.names[1], kLogo);
    fake.add_file("cache/" + c.names[2], kLogo);
    EXPECT_EQ(cachetree::run({"--warc", "a.warc.gz", "cache", "out"}, fake), 0) << c.names[0];
    EXPECT_EQ(fake.calls(testing_support::Call::kList), c.listings) << c.names[0];
    EXPECT_EQ(fake.snapshot("out").count("h/b.gif"), 1u) << c.names[0];
  }
}

TEST(Failures, ACacheFolderThatCannotBeListedIsReported) {
  FakeSystem fake;
  add_cache(fake);
  // The listing is asked for because C000006.GIF, which the index names, is missing from this
  // cache. The files that are there under their own names do not need it and are exported as
  // usual.
  fake.fail(testing_support::Call::kList, 0, "Permission denied");
  EXPECT_EQ(cachetree::run({"cache", "out"}, fake), 1);
  EXPECT_EQ(fake.error, "cachetree: cache: Permission denied\n");
  EXPECT_EQ(fake.snapshot("out").count("www.example.com/docs/a.html"), 1u);

  // Names in all capitals or all small letters are still found, and those
  // in mixed case are not.
  FakeSystem in_capitals;
  in_capitals.add_file("cache/INDEX.LST", kHeader + index_record("http://h/a.gif", "C000001.GIF") +
                                              index_record("http://h/b.gif", "C000002.GIF"));
  in_capitals.add_file("cache/c000001.gif", kLogo);
  in_capitals.add_file("cache/C000002.gif", kLogo);
  in_capitals.fail(testing_support::Call::kList, 0, "Permission denied");
  EXPECT_EQ(cachetree::run({"cache", "out"}, in_capitals), 1);
  EXPECT_EQ(in_capitals.error, "cachetree: cache: Permission denied\n");
  EXPECT_EQ(in_capitals.snapshot("out").count("h/a.gif"), 1u);
  EXPECT_EQ(in_capitals.snapshot("out").count("h/b.gif"), 0u);

  FakeSystem mixed_index;
  mixed_index.add_file("cache/Index.lst", kHeader);
  mixed_index.fail(testing_support::Call::kList, 0, "Permission denied");
  EXPECT_EQ(cachetree::run({"cache", "out"}, mixed_index), 1);
  // Index.lst is in mixed case, so neither the name in small letters nor the one in capitals finds
  // it. Two messages are expected, first why the folder could not be listed and then that the
  // index is missing, because the first explains the second.
  EXPECT_EQ(mixed_index.error,
            "cachetree: cache: Permission denied\n"
            "cachetree: cache/index.lst: No such file or directory\n");
}

TEST(Tree, AddressesThatTryToLeaveTheTreeStayInsideIt) {
  FakeSystem fake;
  fake.add_file("cache/index.lst", kHeader + index_record("http://h/../../x.html", "C000001.HTM") +
                                       index_record("http://h/%2e%2E/%2E./y.html", "C000002.HTM") +
                                       index_record("http://h/a/..%2F..%2Fz.html", "C000003.HTM") +
                                       index_record("http://h\\..\\..\\w.html", "C000004.HTM") +
                                       index_record("file:///etc/passwd", "C000005.HTM") +
                                       index_record("http://h/x", "../C000006.HTM"));
  for (const char* name :
       {"C000001.HTM", "C000002.HTM", "C000003.HTM", "C000004.HTM", "C000005.HTM"}) {
    // Each file holds its own name, so the tree below shows which cache file ended up at which
    // path.
    fake.add_file(std::string("cache/") + name, name);
  }
  // This file really exists where "../C000006.HTM" would lead from the cache folder. It stays out
  // of the tree because the name is refused, and not because there is nothing to open.
  fake.add_file("C000006.HTM", "outside the cache");
  EXPECT_EQ(cachetree::run({"cache", "out"}, fake), 0);
  Files tree = fake.snapshot("out");
  tree.erase("@index.html");
  tree.erase("@manifest.tsv");
  // Dot segments, plain or written as %2e, are resolved as in a web address and stop at the root
  // of the host. An encoded slash does not separate folders, so ..%2F..%2Fz.html is one file name
  // inside h/a. Backslashes count as slashes, which brings w.html to the root of h.
  EXPECT_EQ(tree, (Files{{"h", "<folder>"},
                         {"h/x.html", "C000001.HTM"},
                         {"h/y.html", "C000002.HTM"},
                         {"h/a", "<folder>"},
                         {"h/a/..%2F..%2Fz.html", "C000003.HTM"},
                         {"h/w.html", "C000004.HTM"}}));
  EXPECT_EQ(fake.snapshot("").count("x.html"), 0u);
}

TEST(Archive, WritesTheCacheAsAWebArchive) {
  FakeSystem fake;
  add_cache(fake);
  EXPECT_EQ(cachetree::run({"--warc", "cache.warc.gz", "cache"}, fake), 0);
  EXPECT_EQ(fake.error, "");
  EXPECT_EQ(fake.find("out"), nullptr);
  // The archive is written under the name with .partial and renamed when it is complete, so this
  // name must be gone after a successful run.
  EXPECT_EQ(fake.content("cache.warc.gz.partial"), "<missing>");
  const tree_export_testing::ReadResult archive =
      tree_export_testing::read_warc(fake.content("cache.warc.gz"));
  ASSERT_EQ(archive.error, "");
  // warcinfo, then every record with a web address whose file opened, the
  // second capture of an address included.
  EXPECT_EQ(target_uris(archive),
            (std::vector<std::string>{
                "", "http://www.example.com/", "http://www.example.com/docs/a.html",
                "http://www.example.com/img/logo.gif", "http://www.example.com/LICENSE",
                "http://www.example.com/cgi-bin/results?season=1997",
                "http://www.example.com/docs/a.html"}));
  EXPECT_EQ(archive.records[0].header("WARC-Type"), "warcinfo");
  EXPECT_NE(archive.records[0].block.find("WTALK CACHE 1.5"), std::string::npos);
  EXPECT_EQ(archive.records[1].block, kHome);  // as stored, not rewritten
  EXPECT_EQ(archive.records[3].block, kLogo);
  EXPECT_EQ(archive.records[3].header("Content-Type"), "image/gif");
  EXPECT_EQ(archive.records[3].header("WARC-Date"), "1997-01-01T00:00:02Z");
  EXPECT_EQ(archive.records[6].block, "second copy of a");
  // Two records are skipped here and three for the tree, because a second capture of an address
  // has its place in the archive. The six captures and the warcinfo make 7 records.
  EXPECT_EQ(fake.output,
            "2 of 8 records skipped: 1 no web address, 1 cache file missing\n"
            "web archive cache.warc.gz written, 7 records\n");
}

// Every capture of an address stays in the archive. A replay tool orders
// the captures of an address by their time to the second and, at a tie,
// shows the one written later: the capture the tree keeps, the first, is
// written after the later ones of its second, and is what the tool shows
// at that time, as the tree does.
TEST(Archive, AReplayOfTheArchiveShowsTheCaptureTheTreeKeeps) {
  FakeSystem fake;
  fake.add_file("cache/index.lst", kHeader + index_record("http://h/a.html", "C000001.HTM") +
                                       index_record("http://h/b.gif", "C000002.GIF") +
                                       index_record("HTTP://H/a.html", "C000003.HTM") +
                                       index_record("http://h:80/a.html", "C000004.HTM") +
                                       index_record("http://h/b.gif", "C000005.GIF"));
  const std::int64_t time = 865188017;  // 1997-06-01 18:00:17 UTC
  // Records 1 and 3 fall into the same second. By the finer time record 1 is the earlier of the
  // two, so an order by exact times would write it first, and a replay would then show the other
  // one.
  fake.add_file("cache/C000001.HTM", "first a", time, 100);
  fake.add_file("cache/C000002.GIF", "GIF89a first b", time + 1);
  fake.add_file("cache/C000003.HTM", "second a, the same second", time, 900);
  fake.add_file("cache/C000004.HTM", "third a, a minute later", time + 60);
  fake.add_file("cache/C000005.GIF", "GIF89a second b, a day later", time + 86400);
  EXPECT_EQ(cachetree::run({"--warc", "cache.warc.gz", "cache", "out"}, fake), 0);
  EXPECT_EQ(fake.content("out/h/a.html"), "first a");
  EXPECT_EQ(fake.content("out/h/b.gif"), "GIF89a first b");
  const tree_export_testing::ReadResult archive =
      tree_export_testing::read_warc(fake.content("cache.warc.gz"));
  ASSERT_EQ(archive.error, "");
  std::vector<std::string> blocks;
  for (std::size_t n = 1; n < archive.records.size(); ++n) {
    blocks.push_back(archive.records[n].block);
  }
  // The archive follows the index with one exception: record 1 moves behind record 3, the later
  // capture of its second. The picture of record 2 thus comes first although its time is a second
  // later, and captures that share no second with another stay where they were.
  EXPECT_EQ(blocks,
            (std::vector<std::string>{"GIF89a first b", "second a, the same second", "first a",
                                      "third a, a minute later", "GIF89a second b, a day later"}));
  // What the tool shows at each address and time: the last record written.
  std::map<std::pair<std::string, std::string>, std::string> shown;
  for (const tree_export_testing::ReadRecord& record : archive.records) {
    if (record.header("WARC-Type") != "resource") continue;
    // An assignment replaces an earlier record with the same address and second, as the replay
    // tool does. Five captures leave four entries, with "first a" in place of "second a, the same
    // second".
    shown[{record.header("WARC-Target-URI"), record.header("WARC-Date")}] = record.block;
  }
  EXPECT_EQ(shown,
            (std::map<std::pair<std::string, std::string>, std::string>{
                {{"http://h/a.html", "1997-06-01T18:00:17Z"}, "first a"},
                {{"http://h/a.html", "1997-06-01T18:01:17Z"}, "third a, a minute later"},
                {{"http://h/b.gif", "1997-06-01T18:00:18Z"}, "GIF89a first b"},
                {{"http://h/b.gif", "1997-06-02T18:00:17Z"}, "GIF89a second b, a day later"}}));
}

TEST(Archive, AnIndexHeaderWithControlBytesStillMakesAnArchive) {
  FakeSystem fake;
  // The header line runs to its line end: here it holds a tab, an escape
  // and a delete.
  fake.add_file("cache/index.lst",
                "WTALK\t1.5\x1b\x7f\r\n" + index_record("http://h/a.gif", "C000001.GIF"));
  fake.add_file("cache/C000001.GIF", kLogo);
  EXPECT_EQ(cachetree::run({"--warc", "a.warc.gz", "cache"}, fake), 0);
  const tree_export_testing::ReadResult archive =
      tree_export_testing::read_warc(fake.content("a.warc.gz"));
  ASSERT_EQ(archive.error, "");
  // The tab, the escape and the delete each become a question mark, so the header keeps its length
  // and stays on one line of the warcinfo block. The bytes as they were could upset a program that
  // reads the block as named fields.
  EXPECT_NE(archive.records[0].block.find("cache-index-header: WTALK?1.5??\r\n"), std::string::npos)
      << archive.records[0].block;
}

TEST(Archive, NeverReplacesAnArchive) {
  FakeSystem fake;
  add_cache(fake);
  fake.add_file("cache.warc.gz", "an earlier archive");
  // The refused archive makes the status 1, but it does not stop the tree, which is complete after
  // this run.
  EXPECT_EQ(cachetree::run({"--warc", "cache.warc.gz", "cache", "out"}, fake), 1);
  EXPECT_EQ(fake.error, "cachetree: cache.warc.gz: file exists\n");
  EXPECT_EQ(fake.content("cache.warc.gz"), "an earlier archive");
  EXPECT_EQ(fake.content("cache.warc.gz.partial"), "<missing>");
  // The tree is written all the same, and its start page names no archive.
  EXPECT_EQ(fake.snapshot("out").count("@index.html"), 1u);
  EXPECT_EQ(fake.snapshot("out").at("@index.html").find("Web archive"), std::string::npos);
}

TEST(Console, ProgressOnATerminalOnlyAndNeverWithQuiet) {
  for (bool quiet : {false, true}) {
    FakeSystem fake;
    add_cache(fake);
    fake.error_terminal = true;
    std::vector<std::string> arguments = {"cache", "out"};
    if (quiet) arguments.insert(arguments.begin(), "-q");
    EXPECT_EQ(cachetree::run(arguments, fake), 0);
    // The total is the number of documents to write, five, and not the eight records of the index.
    // Progress goes to standard error, so it is looked for there, and it stays out of an output
    // that is redirected to a file.
    EXPECT_EQ(fake.error.find("cachetree: writing 5/5") != std::string::npos, !quiet) << fake.error;
  }
}

TEST(Console, AFailedWriteToStandardOutputOrErrorEndsWithStatusOne) {
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    testing_support::Call call;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"the summary",
       {"cache", "out"},
       testing_support::Call::kOutput,
       "cachetree: standard output: No space left on device\n"},
      {"the version",
       {"--version"},
       testing_support::Call::kOutput,
       "cachetree: standard output: No space left on device\n"},
      {"the help",
       {"--help"},
       testing_support::Call::kOutput,
       "cachetree: standard output: No space left on device\n"},
      // Nothing can say that standard error failed; the status does.
      {"a message", {"cache", "out"}, testing_support::Call::kError, ""},
  };
  for (const Case& c : cases) {
    FakeSystem fake;
    add_cache(fake);
    fake.unreadable.insert("C000004.TXT");  // one message on standard error
    fake.fail(c.call, 0, "No space left on device");
    EXPECT_EQ(cachetree::run(c.arguments, fake), 1) << c.name;
    if (c.call == testing_support::Call::kOutput) {
      // Compares the end of the error text, since a message about C000004.TXT may stand before it.
      // std::min() keeps the unsigned subtraction from wrapping round when the text is shorter
      // than expected; the comparison then fails with a readable result.
      EXPECT_EQ(fake.error.substr(fake.error.size() - std::min(fake.error.size(), c.error.size())),
                c.error)
          << c.name;
    } else {
      // Here standard error is the stream that fails, so nothing arrives on it, and the status is
      // the only sign of the trouble.
      EXPECT_EQ(fake.error, c.error) << c.name;
    }
  }
}

/// A cache of three images, the second `bytes`, for the archive.
void add_three_images(FakeSystem& fake, const std::string& bytes) {
  fake.add_file("cache/index.lst", kHeader + index_record("http://h/a.gif", "C000001.GIF") +
                                       index_record("http://h/b.gif", "C000002.GIF") +
                                       index_record("http://h/c.gif", "C000003.GIF"));
  fake.add_file("cache/C000001.GIF", kLogo, 852076800);
  fake.add_file("cache/C000002.GIF", bytes, 852076801);
  fake.add_file("cache/C000003.GIF", kLogo, 852076802);
}

TEST(Archive, AFileThatChangesWhileItIsArchivedIsReadAgainOrLeftOut) {
  // Another program writes to C000002.GIF while cachetree reads it: the
  // bytes read are archived only when its size and time are at the end of
  // the read what they were at the open. Small files go through memory,
  // large ones (more than the writer's buffer of 1 MiB) through the
  // overflow file beside the archive.
  const std::string small = "GIF89a" + std::string(5000, 's');
  // The size is 3 MiB and six bytes. Random bytes hardly compress, so the record stays larger than
  // the writer's buffer in its packed form too and has to take the way through the overflow file.
  const std::string large = "GIF89a" + tree_export_testing::random_bytes(3 << 20, 5);
  // Leaves the size as it is and moves the time. Together with `grow`, which changes the size and
  // leaves the time, it tests the two halves of the check separately.
  const auto flip_last_byte = [](testing_support::FakeEntry* file) {
    file->bytes->back() = static_cast<char>(file->bytes->back() ^ 1);
    file->modified += 1;
  };
  const auto grow = [](testing_support::FakeEntry* file) { file->bytes->append("more"); };
  struct Case {
    std::string name;
    std::string bytes;
    std::function<void(testing_support::FakeEntry*)> change;
    std::function<bool(int read)> changes_at;  ///< which reads of the file, from 0
    bool archived;
  };
  // Reads are counted through the whole run, the repeated attempt included, so a change at one
  // number spoils the first attempt and leaves the second in peace. The numbers of the large cases
  // fit the size of the file and of the blocks it is read in; if either changes, they have to be
  // counted again.
  const std::vector<Case> cases = {
      {"small, its time moves in its first read", small, flip_last_byte,
       [](int read) { return read == 0; }, true},
      {"small, it grows in its first read", small, grow, [](int read) { return read == 0; }, true},
      {"small, it changes in every read", small, flip_last_byte, [](int) { return true; }, false},
      {"large, its time moves half-way through its first read", large, flip_last_byte,
       [](int read) { return read == 20; }, true},
      {"large, it grows at the end of its first read", large, grow,
       [](int read) { return read == 48; }, true},
      {"large, it changes in every read", large, grow, [](int read) { return read % 10 == 5; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem fake;
    add_three_images(fake, c.bytes);
    int reads = 0;
    fake.during_read = [&](const std::string& path, testing_support::FakeEntry* file) {
      if (path == "cache/C000002.GIF" && c.changes_at(reads++)) c.change(file);
    };
    // The status is 1 even where the second attempt succeeds, since the user should know that the
    // cache was being written to during the run.
    EXPECT_EQ(cachetree::run({"--warc", "cache.warc.gz", "cache"}, fake), 1);
    const std::string changed = "cachetree: cache/C000002.GIF: changed while it was read";
    EXPECT_EQ(fake.error, changed + ", read again\n" +
                              (c.archived ? "" : changed + " again, left out of the archive\n"));
    EXPECT_EQ(fake.content("cache.warc.gz.record.partial"), "<missing>");
    const tree_export_testing::ReadResult archive =
        tree_export_testing::read_warc(fake.content("cache.warc.gz"));
    ASSERT_EQ(archive.error, "");
    const std::vector<std::string> all = {"", "http://h/a.gif", "http://h/b.gif", "http://h/c.gif"};
    const std::vector<std::string> without_b = {"", "http://h/a.gif", "http://h/c.gif"};
    EXPECT_EQ(target_uris(archive), c.archived ? all : without_b);
    if (c.archived) {
      // The record is the file as the second read found it, and the time
      // it had then.
      const testing_support::FakeEntry* file = fake.find("cache/C000002.GIF");
      // EXPECT_TRUE with == is used for the bytes because EXPECT_EQ would print both strings on a
      // failure, megabytes of them in the large cases.
      EXPECT_TRUE(archive.records[2].block == *file->bytes);
      EXPECT_EQ(archive.records[2].header("WARC-Date"), archive::warc_date(file->modified));
    }
  }
}

TEST(Failures, AFailureIsBlamedOnTheFileItConcerns) {
  using testing_support::Call;
  const std::string large = "GIF89a" + tree_export_testing::random_bytes(3 << 20, 6);
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    Call call;
    std::string path;  ///< of the file whose call fails
    int nth;           ///< which of its calls of that kind
    std::string error;
    std::size_t records;  ///< in the archive, the warcinfo record included; 0 for no archive
  };
  const std::vector<std::string> archive_only = {"--warc", "cache.warc.gz", "cache"};
  const std::vector<std::string> tree = {"cache", "out"};
  // The number of records shows how far each failure reaches. A record whose overflow file cannot
  // be made or filled is left out, which gives 3. An overflow file that cannot be read back, or a
  // failure of the archive itself, costs the whole archive. One that merely cannot be removed
  // costs no record, so all 4 are there.
  const std::vector<Case> cases = {
      {"the overflow file cannot be made", archive_only, Call::kCreate,
       "cache.warc.gz.record.partial", 0,
       "cachetree: cache.warc.gz.record.partial: No space left on device\n", 3},
      {"the overflow file fills the disk", archive_only, Call::kWrite,
       "cache.warc.gz.record.partial", 1,
       "cachetree: cache.warc.gz.record.partial: No space left on device\n", 3},
      {"the overflow file cannot be read back", archive_only, Call::kRead,
       "cache.warc.gz.record.partial", 0,
       "cachetree: cache.warc.gz.record.partial: Input/output error\n", 0},
      {"the overflow file cannot be removed", archive_only, Call::kRemove,
       "cache.warc.gz.record.partial", 0,
       "cachetree: cache.warc.gz.record.partial: Permission denied\n", 4},
      {"the archive fills the disk", archive_only, Call::kWrite, "cache.warc.gz.partial", 0,
       "cachetree: cache.warc.gz.partial: No space left on device\n", 0},
      {"the archive's close fails", archive_only, Call::kClose, "cache.warc.gz.partial", 0,
       "cachetree: cache.warc.gz.partial: Input/output error\n", 0},
      {"the archive cannot take its name", archive_only, Call::kRename, "cache.warc.gz", 0,
       "cachetree: cache.warc.gz: Permission denied\n", 0},
      {"a cache file cannot be read for the archive", archive_only, Call::kRead,
       "cache/C000001.GIF", 0, "cachetree: cache/C000001.GIF: Input/output error\n", 3},
      {"a cache file cannot be read for its copy", tree, Call::kRead, "cache/C000001.GIF", 0,
       "cachetree: cache/C000001.GIF: Input/output error\n", 0},
      {"a copy fills the disk", tree, Call::kCopy, "out/h/a.gif", 0,
       "cachetree: out/h/a.gif: No space left on device\n", 0},
      {"the manifest's close fails", tree, Call::kClose, "out/@manifest.tsv", 0,
       "cachetree: out/@manifest.tsv: Input/output error\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem fake;
    add_three_images(fake, large);
    // Cuts the reason out of the expected message, from behind the last ": " and without the line
    // end, and has the fake fail with it. The reason is thus written once for each case.
    const std::string reason = c.error.substr(c.error.rfind(": ") + 2, std::string::npos);
    fake.fail(c.call, c.nth, reason.substr(0, reason.size() - 1), c.path);
    EXPECT_EQ(cachetree::run(c.arguments, fake), 1);
    EXPECT_EQ(fake.error, c.error);
    EXPECT_TRUE(fake.content("cache.warc.gz.partial") == "<missing>");
    // Only the overflow file that could not be removed stays, and is named.
    EXPECT_EQ(fake.content("cache.warc.gz.record.partial") == "<missing>", c.call != Call::kRemove);
    // The rows that write a tree have no archive to check, so they end here.
    if (c.arguments[0] != "--warc") continue;
    EXPECT_EQ(fake.content("cache.warc.gz") != "<missing>", c.records > 0);
    if (c.records > 0) {
      const tree_export_testing::ReadResult archive =
          tree_export_testing::read_warc(fake.content("cache.warc.gz"));
      EXPECT_EQ(archive.error, "");
      EXPECT_EQ(archive.records.size(), c.records);
    }
  }
}


TEST(RecoveredNames, EachIsOnePortableNameOfTheFolderAndNoneIsLost) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::vector<std::string> written;
  };
  // A name of 304 characters. Its expected form has 189: 176 of the x's, a mark of 9 characters
  // and the extension of 4. The mark is made from the full name, so two long names that differ
  // only beyond the cut would still get different ones.
  const std::string long_name = std::string(300, 'x') + ".htm";
  // A mark depends on the name alone, so the third _ORPHAN.HTM would get the same one as the
  // second and has "~2" added. _orphan.htm is marked too, as some file systems take it for the
  // first name. Separators are encoded so that a path becomes one name, a device name gets an
  // underscore, and an empty name becomes one.
  const Case cases[] = {
      {"plain names stay", {"_ORPHAN.HTM", "100%.htm"}, {"_ORPHAN.HTM", "100%.htm"}},
      {"one name twice, then its marked name",
       {"_ORPHAN.HTM", "_ORPHAN.HTM", "_ORPHAN.HTM", "_orphan.htm"},
       {"_ORPHAN.HTM", "_ORPHAN" + tree_export::hash_mark("_ORPHAN.HTM") + ".HTM",
        "_ORPHAN" + tree_export::hash_mark("_ORPHAN.HTM") + "~2.HTM",
        "_orphan" + tree_export::hash_mark("_orphan.htm") + ".htm"}},
      {"a path stays one name",
       {"../../../escaped.htm", "a/b.htm", "x\\y.htm", "..", "."},
       {"..%2F..%2F..%2Fescaped.htm", "a%2Fb.htm", "x%5Cy.htm", ".%2E", "%2E"}},
      {"devices, control bytes, a dot at the end",
       {"CON", "con.htm", "a\x1b[2Jb.htm", "name.", "\xff.htm", ""},
       {"CON_", "con_.htm", "a%1B[2Jb.htm", "name%2E", "%FF.htm", "_"}},
      {"a name too long keeps its start and extension",
       {long_name},
       {std::string(189 - 9 - 4, 'x') + tree_export::hash_mark(std::string(300, 'x') + ".htm") +
        ".htm"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tree_export::recovered_names(c.names), c.written) << c.name;
  }
}

TEST(UnfinishedExport, RecoveredFilesAreWrittenWithinTheLifeOfTheMark) {
  // Builds the options by hand and calls export_cache() directly, because the command line has no
  // option that fills recovered_files. The names are what the files were called, and the functions
  // supply their bytes from the folder "deleted".
  const auto options_for = [](FakeSystem& fake) {
    tree_export::ExportOptions options;
    options.quiet = true;
    options.cache_dir = "cache";
    options.out_dir = "out";
    for (const char* name : {"../../../escaped.htm", "a/b.htm"}) {
      const std::string source = std::string("deleted/") + (name[0] == '.' ? "one" : "two");
      // The function is called later, during the export. It therefore holds its own copy of
      // `source`, which ends with this round of the loop, and a reference to the fake, which has
      // to outlive the options.
      options.recovered_files.push_back(
          {name, [&fake, source](platform::FileFacts* facts, platform::OpenFailure* failure) {
             std::string reason;
             std::unique_ptr<platform::Folder> folder = fake.open_folder("deleted", &reason);
             return folder->open_file(source.substr(source.find('/') + 1), facts, failure);
           }});
    }
    return options;
  };
  const auto add_source = [](FakeSystem& fake) {
    add_cache(fake);
    fake.add_file("deleted/one", "first", 865200000);
    fake.add_file("deleted/two", "second", 865200002);
  };
  FakeSystem clean_run;
  add_source(clean_run);
  ASSERT_EQ(tree_export::export_cache(options_for(clean_run), clean_run), 0) << clean_run.error;
  const Files clean = clean_run.snapshot("out");
  EXPECT_EQ(clean.at("@recovered/..%2F..%2F..%2Fescaped.htm"), "first");
  EXPECT_EQ(clean.at("@recovered/a%2Fb.htm"), "second");
  EXPECT_EQ(clean_run.find("out/@recovered/a%2Fb.htm")->modified, 865200002);
  // The 3 stand for the folders cache, deleted and out themselves. A file that had left the tree
  // through "../../../escaped.htm" would lie outside them and raise the total.
  EXPECT_EQ(clean_run.snapshot("").size(), clean_run.snapshot("cache").size() +
                                               clean_run.snapshot("deleted").size() +
                                               clean.size() + 3);

  // A recovered file not written leaves the export unfinished; the rerun
  // finishes it, keeping what was written.
  FakeSystem fake;
  add_source(fake);
  fake.unwritable.insert("a%2Fb.htm");
  EXPECT_EQ(tree_export::export_cache(options_for(fake), fake), 1);
  EXPECT_EQ(fake.error, "cachetree: out/@recovered/a%2Fb.htm: No space left on device\n");
  EXPECT_EQ(fake.content("out/@index.html"), "<missing>");
  EXPECT_NE(fake.content("out/@unfinished.txt"), "<missing>");
  fake.unwritable.clear();
  fake.error.clear();
  fake.output.clear();
  EXPECT_EQ(tree_export::export_cache(options_for(fake), fake), 0) << fake.error;
  EXPECT_EQ(fake.snapshot("out"), clean);
  // The six are the five documents of the shared cache and the recovered file that the first run
  // did write. Recovered files are thus compared and counted on a rerun like the rest of the
  // export.
  EXPECT_NE(fake.output.find("finished the unfinished export to out: 6 files were there already\n"),
            std::string::npos)
      << fake.output;

  // A folder the run may not finish gets no recovered file.
  FakeSystem refused;
  add_source(refused);
  refused.add_file("out/notes.txt", "mine");
  EXPECT_EQ(tree_export::export_cache(options_for(refused), refused), 1);
  EXPECT_EQ(refused.error, "cachetree: out: folder is not empty\n");
  EXPECT_EQ(refused.snapshot("out"), (Files{{"notes.txt", "mine"}}));
}

}  // namespace
}  // namespace tree_export
