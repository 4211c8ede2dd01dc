#include "tree_export/export_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/cache_index.h"
#include "tests/support/fake_tree_platform.h"
#include "tree_export/warc_test_support.h"

namespace tree_export {
namespace {

using testing_support::index_record;

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;
using testing_support::FakeTreePlatform;

const std::string kHeader = testing_support::kIndexHeader;
const std::string kHome =
    "<html><a href=docs/a.html>A</a> <img src=\"/img/logo.gif\"> <a href=missing.html>m</a>"
    " <a href=\"cgi-bin/results?season=1997#top\">r</a> <a href=LICENSE>l</a></html>";
const std::string kA = "<a href=../>home</a> <a href=\"http://elsewhere.example/\">e</a>";
const std::string kLogo = "GIF89a\x01\x00\0\x1a"s;

/// A cache with a page in a subfolder, an image, a text without extension,
/// a query, a missing file, a duplicate and a record without web address.
void add_cache(FakeTreePlatform& fake) {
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
const std::string kARewritten =
    "<a href=../index.html>home</a> <a href=\"http://elsewhere.example/\">e</a>";

TEST(ExportRun, WritesTheCacheAsATreeWithItsLinksMadeLocal) {
  FakeTreePlatform fake;
  add_cache(fake);
  const int status = run_cachetree({"cache", "out"}, fake);
  EXPECT_EQ(fake.error, "");
  EXPECT_EQ(status, 0);
  Files tree = fake.snapshot("out");
  const std::string start_page = tree["@index.html"];
  const std::string manifest = tree["@manifest.tsv"];
  tree.erase("@index.html");
  tree.erase("@manifest.tsv");
  EXPECT_EQ(tree, (Files{{"www.example.com", "<folder>"},
                         {"www.example.com/index.html", kHomeRewritten},
                         {"www.example.com/docs", "<folder>"},
                         {"www.example.com/docs/a.html", kARewritten},
                         {"www.example.com/img", "<folder>"},
                         {"www.example.com/img/logo.gif", kLogo},
                         {"www.example.com/LICENSE.txt", "Copyright 1997"},
                         {"www.example.com/cgi-bin", "<folder>"},
                         {"www.example.com/cgi-bin/results@season=1997.html", "<p>results</p>"}}));
  EXPECT_EQ(
      manifest,
      "record\taddress\tcache file\tlocal path\tskipped\n"
      "1\thttp://www.example.com/\tC000001.HTM\twww.example.com/index.html\t\n"
      "2\thttp://www.example.com/docs/a.html\tC000002.HTM\twww.example.com/docs/a.html\t\n"
      "3\thttp://www.example.com/img/logo.gif\tC000003.GIF\twww.example.com/img/logo.gif\t\n"
      "4\thttp://www.example.com/LICENSE\tC000004.TXT\twww.example.com/LICENSE.txt\t\n"
      "5\thttp://www.example.com/cgi-bin/results?season=1997\tC000005.HTM\t"
      "www.example.com/cgi-bin/results@season=1997.html\t\n"
      "6\thttp://www.example.com/gone.gif\tC000006.GIF\t\tcache file missing\n"
      "7\tHTTP://WWW.EXAMPLE.COM:80/docs/./a.html#x\tC000007.HTM\t\tsame address as record 2\n"
      "8\tmailto:club@example.com\tC000008.HTM\t\tno web address\n");
  EXPECT_NE(start_page.find("<a href=\"www.example.com/docs/a.html\">"), std::string::npos);
  EXPECT_EQ(fake.output,
            "5 documents written to out, 3 pages rewritten: 5 links made local, 2 left to the web\n"
            "3 of 8 records skipped: 1 no web address, 1 cache file missing, 1 same address as an "
            "earlier record\n");
  // The cache is only read.
  EXPECT_EQ(fake.snapshot("cache").size(), 8u);
}

// A page is read in the encoding of the content type its index line gives
// it; a page in an encoding not read here is counted in the summary; a host
// in Punycode is a web address.
TEST(ExportRun, ReadsPagesInTheirEncodingAndHostsInPunycode) {
  FakeTreePlatform fake;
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
  fake.add_file("cache/C000001.HTM", "<a href=\"\x83\x5c.html\">so</a>", 852076800);
  fake.add_file("cache/C000002.HTM", "<a href=\"\x83\x5c.html\">so</a>", 852076801);
  fake.add_file("cache/C000003.HTM", "<meta charset=big5><a href=\"\xa4\x40.html\">x</a>",
                852076802);
  fake.add_file("cache/C000004.HTM", "not a valid host", 852076803);
  EXPECT_EQ(run_cachetree({"cache", "out"}, fake), 0);
  EXPECT_EQ(fake.error, "");
  Files tree = fake.snapshot("out");
  // windows-1252 when nothing tells: 0x83 0x5C is "\u0192\\".
  EXPECT_EQ(tree["xn--bcher-kva.example/index.html"],
            "<a href=\"http://xn--bcher-kva.example/%C6%92/.html\">so</a>");
  EXPECT_EQ(tree["xn--bcher-kva.example/\xe3\x82\xbd.html"], "<a href=\"%E3%82%BD.html\">so</a>");
  EXPECT_EQ(tree["xn--bcher-kva.example/big5.html"],
            "<meta charset=big5><a href=\"http://xn--bcher-kva.example/%A4@.html\">x</a>");
  EXPECT_EQ(fake.output,
            "3 documents written to out, 3 pages rewritten: 1 links made local, 2 left to the web\n"
            "1 pages in encodings not read (big5): their links read as bytes\n"
            "1 of 4 records skipped: 1 no web address\n");
}

TEST(ExportRun, CommandLines) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output_start;
    std::string error;
  };
  const std::string usage =
      "usage: cachetree [-q] CACHE_DIR OUT_DIR\n"
      "       cachetree [-q] --warc FILE CACHE_DIR [OUT_DIR]\n";
  const std::vector<Case> cases = {
      {{}, 2, "", "cachetree: missing arguments\n" + usage},
      {{"cache"}, 2, "", "cachetree: missing arguments\n" + usage},
      {{"a", "b", "c"}, 2, "", "cachetree: too many arguments\n" + usage},
      {{"-x", "cache", "out"}, 2, "", "cachetree: unknown option -x\n" + usage},
      {{"cache", "out", "--warc"}, 2, "", "cachetree: option --warc needs a FILE\n" + usage},
      {{"--help"}, 0, usage, ""},
      {{"-h", "cache"}, 0, usage, ""},
      {{"--version"}, 0, "cachetree 0.5.0\n", ""},
      {{"missing", "out"}, 1, "", "cachetree: missing: No such file or directory\n"},
      // An empty path is no path: never the current folder, never a missing
      // operand.
      {{"", "out"}, 2, "", "cachetree: empty path for CACHE_DIR\n" + usage},
      {{"cache", ""}, 2, "", "cachetree: empty path for OUT_DIR\n" + usage},
      {{"", ""}, 2, "", "cachetree: empty path for CACHE_DIR\n" + usage},
      {{"--warc", "", "cache", "out"}, 2, "", "cachetree: empty path for --warc FILE\n" + usage},
      {{"--warc=", "cache"}, 2, "", "cachetree: empty path for --warc FILE\n" + usage},
      {{"--warc", "a.warc.gz", ""}, 2, "", "cachetree: empty path for CACHE_DIR\n" + usage},
      {{"--warc", "a.warc.gz", "cache", ""}, 2, "", "cachetree: empty path for OUT_DIR\n" + usage},
      {{"--", "cache", ""}, 2, "", "cachetree: empty path for OUT_DIR\n" + usage},
  };
  for (const Case& c : cases) {
    FakeTreePlatform fake;
    add_cache(fake);
    const Files before = fake.snapshot("");
    EXPECT_EQ(run_cachetree(c.arguments, fake), c.status) << c.arguments.size();
    EXPECT_EQ(fake.output.substr(0, c.output_start.size()), c.output_start);
    EXPECT_EQ(fake.error, c.error);
    if (c.status == 2) {
      EXPECT_EQ(fake.snapshot(""), before) << "a refused command line wrote";
    }
  }
}

TEST(ExportRun, RefusesAnOutputFolderThatHoldsAnythingAndWritesNothing) {
  FakeTreePlatform fake;
  add_cache(fake);
  fake.add_file("out/keep.html", "mine");
  EXPECT_EQ(run_cachetree({"-q", "cache", "out"}, fake), 1);
  EXPECT_EQ(fake.error, "cachetree: out: folder is not empty\n");
  EXPECT_EQ(fake.snapshot("out"), (Files{{"keep.html", "mine"}}));
  EXPECT_EQ(fake.output, "");
}

TEST(ExportRun, FilesThatCannotBeReadOrWrittenAreNamedAndTheRunGoesOn) {
  FakeTreePlatform fake;
  add_cache(fake);
  fake.unreadable.insert("C000002.HTM");
  fake.unwritable.insert("logo.gif");
  EXPECT_EQ(run_cachetree({"cache", "out"}, fake), 1);
  EXPECT_EQ(fake.error,
            "cachetree: cache/C000002.HTM: Input/output error\n"
            "cachetree: out/www.example.com/img/logo.gif: No space left on device\n");
  const Files tree = fake.snapshot("out");
  EXPECT_EQ(tree.count("www.example.com/docs/a.html"), 0u);
  EXPECT_EQ(tree.count("www.example.com/img/logo.gif"), 0u);
  EXPECT_EQ(tree.at("www.example.com/LICENSE.txt"), "Copyright 1997");
  EXPECT_NE(tree.at("@manifest.tsv")
                .find("2\thttp://www.example.com/docs/a.html\tC000002.HTM\t\t"
                      "not written: Input/output error\n"),
            std::string::npos);
  // The layout is fixed before the pages are written: the links to what
  // could not be written stay local.
  EXPECT_NE(tree.at("www.example.com/index.html").find("<img src=\"img/logo.gif\">"),
            std::string::npos);
}

TEST(ExportRun, PagesRewrittenByWorkersAreWrittenAndReportedInTheOrderOfTheirPaths) {
  // Many pages, each linking the next and the first; some cannot be read,
  // some not written, and the start page and manifest cannot be written.
  FakeTreePlatform fake;
  std::string index = kHeader;
  std::string expected_errors;
  std::map<std::string, std::string> expected_pages;
  for (int n = 1; n <= 60; ++n) {
    char name[32], cache_file[16], next[32];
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
      expected_pages[std::string("h/") + name] = std::string("<a href=") +
                                                 (n == 60 ? "http://h/p61.html" : next) +
                                                 "><a href=p01.html#top>";
    }
  }
  fake.add_file("cache/index.lst", index);
  fake.unwritable.insert("@manifest.tsv");
  expected_errors += "cachetree: out/@manifest.tsv: No space left on device\n";
  EXPECT_EQ(run_cachetree({"cache", "out"}, fake), 1);
  EXPECT_EQ(fake.error, expected_errors);
  Files tree = fake.snapshot("out");
  EXPECT_EQ(tree.count("@manifest.tsv"), 0u);
  tree.erase("@index.html");
  tree.erase("h");
  EXPECT_EQ(tree, expected_pages);
}

TEST(ExportRun, AnIndexThatCannotBeUsedIsReported) {
  struct Case {
    const char* name;
    std::string index;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no CR LF",
       "WTALK\nhttp://a/b.htm\x0c"
       "C000001.HTM\n",
       "cachetree: cache/index.lst: no CR LF (copied as text?)\n"},
  };
  for (const Case& c : cases) {
    FakeTreePlatform fake;
    fake.add_file("cache/index.lst", c.index);
    EXPECT_EQ(run_cachetree({"cache", "out"}, fake), 1) << c.name;
    EXPECT_EQ(fake.error, c.error) << c.name;
  }
  FakeTreePlatform no_index;
  no_index.add_folder("cache");
  EXPECT_EQ(run_cachetree({"cache", "out"}, no_index), 1);
  EXPECT_EQ(no_index.error, "cachetree: cache/index.lst: No such file or directory\n");
  EXPECT_EQ(no_index.find("out"), nullptr);  // nothing made for nothing to write
}

// A cache from DOS names its files in capitals; a copy may hold them in any
// letter case. Each row runs on a fake that tells letter cases apart, as
// Linux does, on one that finds names in any letter case itself, as Windows
// does, or on both.
TEST(ExportRun, FindsTheIndexAndItsCacheFilesInAnyLetterCase) {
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
    Files tree;  ///< without the start page and the manifest
    std::string manifest_line;  ///< of the first record
    std::vector<std::string> archived;
  };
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
       "1\thttp://h/a.html\tC000001.HTM\t\tcache file missing: " + several + "\n",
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
       "1\thttp://h/a.html\tc000001.htm\t\tcache file unreadable: not an ordinary file\n",
       image_record},
      {"a folder of that name in another case, where the system finds it",
       kWindows,
       {{"index.lst", index}, {"C000002.GIF", kLogo}},
       {"c000001.htm"},
       1,
       "cachetree: cache/C000001.HTM: not an ordinary file\n",
       image_only,
       "1\thttp://h/a.html\tC000001.HTM\t\tcache file unreadable: not an ordinary file\n",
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
      if (c.systems == (ignores_letter_case ? kLinux : kWindows)) continue;
      const std::string what =
          std::string(c.what) + (ignores_letter_case ? ", ignoring letter case" : "");
      FakeTreePlatform fake;
      fake.ignores_letter_case = ignores_letter_case;
      for (const auto& [name, bytes] : c.files) fake.add_file("cache/" + name, bytes);
      for (const std::string& name : c.folders) fake.add_folder("cache/" + name);
      EXPECT_EQ(run_cachetree({"-q", "--warc", "cache.warc.gz", "cache", "out"}, fake), c.status)
          << what;
      EXPECT_EQ(fake.error, c.error) << what;
      if (c.archived.empty()) {
        // Nothing is made for an index that cannot be told.
        EXPECT_EQ(fake.find("out"), nullptr) << what;
        EXPECT_EQ(fake.content("cache.warc.gz"), "<missing>") << what;
        continue;
      }
      Files tree = fake.snapshot("out");
      EXPECT_NE(tree["@manifest.tsv"].find(c.manifest_line), std::string::npos)
          << what << "\n" << tree["@manifest.tsv"];
      tree.erase("@index.html");
      tree.erase("@manifest.tsv");
      EXPECT_EQ(tree, c.tree) << what;
      EXPECT_EQ(target_uris(tree_export_testing::read_warc(fake.content("cache.warc.gz"))),
                c.archived)
          << what;
      EXPECT_LE(fake.calls(testing_support::TreeCall::kList), 1) << what;
    }
  }
}

// The cache folder is listed the first time a name is missing as the index
// gives it, and that listing serves the rest of the run.
TEST(ExportRun, ListsTheCacheFolderOnceAndOnlyForANameMissingAsItIsGiven) {
  const std::string index = kHeader + index_record("http://h/a.gif", "C000001.GIF") +
                            index_record("http://h/b.gif", "C000002.GIF");
  struct Case {
    std::vector<std::string> names;  ///< of the index and its two cache files
    int listings;
  };
  for (const Case& c : {Case{{"index.lst", "C000001.GIF", "C000002.GIF"}, 0},
                        Case{{"INDEX.LST", "c000001.gif", "C000002.gif"}, 1}}) {
    FakeTreePlatform fake;
    fake.add_file("cache/" + c.names[0], index);
    fake.add_file("cache/" + c.names[1], kLogo);
    fake.add_file("cache/" + c.names[2], kLogo);
    EXPECT_EQ(run_cachetree({"--warc", "a.warc.gz", "cache", "out"}, fake), 0) << c.names[0];
    EXPECT_EQ(fake.calls(testing_support::TreeCall::kList), c.listings) << c.names[0];
    EXPECT_EQ(fake.snapshot("out").count("h/b.gif"), 1u) << c.names[0];
  }
}

TEST(ExportRun, ACacheFolderThatCannotBeListedIsReported) {
  FakeTreePlatform fake;
  add_cache(fake);
  fake.fail(testing_support::TreeCall::kList, 0, "Permission denied");
  EXPECT_EQ(run_cachetree({"cache", "out"}, fake), 1);
  EXPECT_EQ(fake.error, "cachetree: cache: Permission denied\n");
  EXPECT_EQ(fake.snapshot("out").count("www.example.com/docs/a.html"), 1u);

  // Names in all capitals or all small letters are still found, and those
  // in mixed case are not.
  FakeTreePlatform in_capitals;
  in_capitals.add_file("cache/INDEX.LST", kHeader + index_record("http://h/a.gif", "C000001.GIF") +
                                              index_record("http://h/b.gif", "C000002.GIF"));
  in_capitals.add_file("cache/c000001.gif", kLogo);
  in_capitals.add_file("cache/C000002.gif", kLogo);
  in_capitals.fail(testing_support::TreeCall::kList, 0, "Permission denied");
  EXPECT_EQ(run_cachetree({"cache", "out"}, in_capitals), 1);
  EXPECT_EQ(in_capitals.error, "cachetree: cache: Permission denied\n");
  EXPECT_EQ(in_capitals.snapshot("out").count("h/a.gif"), 1u);
  EXPECT_EQ(in_capitals.snapshot("out").count("h/b.gif"), 0u);

  FakeTreePlatform mixed_index;
  mixed_index.add_file("cache/Index.lst", kHeader);
  mixed_index.fail(testing_support::TreeCall::kList, 0, "Permission denied");
  EXPECT_EQ(run_cachetree({"cache", "out"}, mixed_index), 1);
  EXPECT_EQ(mixed_index.error,
            "cachetree: cache: Permission denied\n"
            "cachetree: cache/index.lst: No such file or directory\n");
}

TEST(ExportRun, AddressesThatTryToLeaveTheTreeStayInsideIt) {
  FakeTreePlatform fake;
  fake.add_file("cache/index.lst", kHeader + index_record("http://h/../../x.html", "C000001.HTM") +
                                       index_record("http://h/%2e%2E/%2E./y.html", "C000002.HTM") +
                                       index_record("http://h/a/..%2F..%2Fz.html", "C000003.HTM") +
                                       index_record("http://h\\..\\..\\w.html", "C000004.HTM") +
                                       index_record("file:///etc/passwd", "C000005.HTM") +
                                       index_record("http://h/x", "../C000006.HTM"));
  for (const char* name :
       {"C000001.HTM", "C000002.HTM", "C000003.HTM", "C000004.HTM", "C000005.HTM"}) {
    fake.add_file(std::string("cache/") + name, name);
  }
  fake.add_file("C000006.HTM", "outside the cache");
  EXPECT_EQ(run_cachetree({"cache", "out"}, fake), 0);
  Files tree = fake.snapshot("out");
  tree.erase("@index.html");
  tree.erase("@manifest.tsv");
  EXPECT_EQ(tree, (Files{{"h", "<folder>"},
                         {"h/x.html", "C000001.HTM"},
                         {"h/y.html", "C000002.HTM"},
                         {"h/a", "<folder>"},
                         {"h/a/..%2F..%2Fz.html", "C000003.HTM"},
                         {"h/w.html", "C000004.HTM"}}));
  EXPECT_EQ(fake.snapshot("").count("x.html"), 0u);
}

TEST(ExportRun, WritesTheCacheAsAWebArchive) {
  FakeTreePlatform fake;
  add_cache(fake);
  EXPECT_EQ(run_cachetree({"--warc", "cache.warc.gz", "cache"}, fake), 0);
  EXPECT_EQ(fake.error, "");
  EXPECT_EQ(fake.find("out"), nullptr);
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
  EXPECT_EQ(fake.output,
            "2 of 8 records skipped: 1 no web address, 1 cache file missing\n"
            "web archive cache.warc.gz written, 7 records\n");
}

TEST(ExportRun, AnIndexHeaderWithControlBytesStillMakesAnArchive) {
  FakeTreePlatform fake;
  // The header line runs to the first CR: here it holds a tab and a line feed.
  fake.add_file("cache/index.lst", "WTALK\t1.5\n" + index_record("http://h/a.gif", "C000001.GIF"));
  fake.add_file("cache/C000001.GIF", kLogo);
  EXPECT_EQ(run_cachetree({"--warc", "a.warc.gz", "cache"}, fake), 0);
  const tree_export_testing::ReadResult archive =
      tree_export_testing::read_warc(fake.content("a.warc.gz"));
  ASSERT_EQ(archive.error, "");
  EXPECT_NE(archive.records[0].block.find(
                "WTALK?1.5?http://h/a.gif?C:\\WTALK\\CACHE\\C000001.GIF 1024 970612"),
            std::string::npos)
      << archive.records[0].block;
}

TEST(ExportRun, NeverReplacesAnArchive) {
  FakeTreePlatform fake;
  add_cache(fake);
  fake.add_file("cache.warc.gz", "an earlier archive");
  EXPECT_EQ(run_cachetree({"--warc", "cache.warc.gz", "cache", "out"}, fake), 1);
  EXPECT_EQ(fake.error, "cachetree: cache.warc.gz: file exists\n");
  EXPECT_EQ(fake.content("cache.warc.gz"), "an earlier archive");
  EXPECT_EQ(fake.content("cache.warc.gz.partial"), "<missing>");
  // The tree is written all the same, and its start page names no archive.
  EXPECT_EQ(fake.snapshot("out").count("@index.html"), 1u);
  EXPECT_EQ(fake.snapshot("out").at("@index.html").find("Web archive"), std::string::npos);
}

TEST(ExportRun, ProgressOnATerminalOnlyAndNeverWithQuiet) {
  for (bool quiet : {false, true}) {
    FakeTreePlatform fake;
    add_cache(fake);
    fake.error_terminal = true;
    std::vector<std::string> arguments = {"cache", "out"};
    if (quiet) arguments.insert(arguments.begin(), "-q");
    EXPECT_EQ(run_cachetree(arguments, fake), 0);
    EXPECT_EQ(fake.error.find("cachetree: writing 5/5") != std::string::npos, !quiet) << fake.error;
  }
}

TEST(ExportRun, AFailedWriteToStandardOutputOrErrorEndsWithStatusOne) {
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    testing_support::TreeCall call;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"the summary",
       {"cache", "out"},
       testing_support::TreeCall::kOutput,
       "cachetree: standard output: No space left on device\n"},
      {"the version",
       {"--version"},
       testing_support::TreeCall::kOutput,
       "cachetree: standard output: No space left on device\n"},
      {"the help",
       {"--help"},
       testing_support::TreeCall::kOutput,
       "cachetree: standard output: No space left on device\n"},
      // Nothing can say that standard error failed; the status does.
      {"a message", {"cache", "out"}, testing_support::TreeCall::kError, ""},
  };
  for (const Case& c : cases) {
    FakeTreePlatform fake;
    add_cache(fake);
    fake.unreadable.insert("C000004.TXT");  // one message on standard error
    fake.fail(c.call, 0, "No space left on device");
    EXPECT_EQ(run_cachetree(c.arguments, fake), 1) << c.name;
    if (c.call == testing_support::TreeCall::kOutput) {
      EXPECT_EQ(fake.error.substr(fake.error.size() - std::min(fake.error.size(), c.error.size())),
                c.error)
          << c.name;
    } else {
      EXPECT_EQ(fake.error, c.error) << c.name;
    }
  }
}

/// A cache of three images, the second `bytes`, for the archive.
void add_three_images(FakeTreePlatform& fake, const std::string& bytes) {
  fake.add_file("cache/index.lst", kHeader + index_record("http://h/a.gif", "C000001.GIF") +
                                       index_record("http://h/b.gif", "C000002.GIF") +
                                       index_record("http://h/c.gif", "C000003.GIF"));
  fake.add_file("cache/C000001.GIF", kLogo, 852076800);
  fake.add_file("cache/C000002.GIF", bytes, 852076801);
  fake.add_file("cache/C000003.GIF", kLogo, 852076802);
}

TEST(ExportRun, AFileThatChangesWhileItIsArchivedIsReadAgainOrLeftOut) {
  // Another program writes to C000002.GIF while cachetree reads it: the
  // bytes read are archived only when its size and time are at the end of
  // the read what they were at the open. Small files go through memory,
  // large ones (more than the writer's buffer of 1 MiB) through the
  // overflow file beside the archive.
  const std::string small = "GIF89a" + std::string(5000, 's');
  const std::string large = "GIF89a" + tree_export_testing::random_bytes(3 << 20, 5);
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
    FakeTreePlatform fake;
    add_three_images(fake, c.bytes);
    int reads = 0;
    fake.during_read = [&](const std::string& path, testing_support::FakeEntry* file) {
      if (path == "cache/C000002.GIF" && c.changes_at(reads++)) c.change(file);
    };
    EXPECT_EQ(run_cachetree({"--warc", "cache.warc.gz", "cache"}, fake), 1);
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
      EXPECT_TRUE(archive.records[2].block == *file->bytes);
      EXPECT_EQ(archive.records[2].header("WARC-Date"), warc_date(file->modified));
    }
  }
}

TEST(ExportRun, AFailureIsBlamedOnTheFileItConcerns) {
  using testing_support::TreeCall;
  const std::string large = "GIF89a" + tree_export_testing::random_bytes(3 << 20, 6);
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    TreeCall call;
    std::string path;  ///< of the file whose call fails
    int nth;           ///< which of its calls of that kind
    std::string error;
    std::size_t records;  ///< in the archive, the warcinfo record included; 0 for no archive
  };
  const std::vector<std::string> archive_only = {"--warc", "cache.warc.gz", "cache"};
  const std::vector<std::string> tree = {"cache", "out"};
  const std::vector<Case> cases = {
      {"the overflow file cannot be made", archive_only, TreeCall::kCreate,
       "cache.warc.gz.record.partial", 0,
       "cachetree: cache.warc.gz.record.partial: No space left on device\n", 3},
      {"the overflow file fills the disk", archive_only, TreeCall::kWrite,
       "cache.warc.gz.record.partial", 1,
       "cachetree: cache.warc.gz.record.partial: No space left on device\n", 3},
      {"the overflow file cannot be read back", archive_only, TreeCall::kRead,
       "cache.warc.gz.record.partial", 0,
       "cachetree: cache.warc.gz.record.partial: Input/output error\n", 0},
      {"the overflow file cannot be removed", archive_only, TreeCall::kRemove,
       "cache.warc.gz.record.partial", 0,
       "cachetree: cache.warc.gz.record.partial: Permission denied\n", 4},
      {"the archive fills the disk", archive_only, TreeCall::kWrite, "cache.warc.gz.partial", 0,
       "cachetree: cache.warc.gz.partial: No space left on device\n", 0},
      {"the archive's close fails", archive_only, TreeCall::kClose, "cache.warc.gz.partial", 0,
       "cachetree: cache.warc.gz.partial: Input/output error\n", 0},
      {"the archive cannot take its name", archive_only, TreeCall::kRename, "cache.warc.gz", 0,
       "cachetree: cache.warc.gz: Permission denied\n", 0},
      {"a cache file cannot be read for the archive", archive_only, TreeCall::kRead,
       "cache/C000001.GIF", 0, "cachetree: cache/C000001.GIF: Input/output error\n", 3},
      {"a cache file cannot be read for its copy", tree, TreeCall::kRead, "cache/C000001.GIF", 0,
       "cachetree: cache/C000001.GIF: Input/output error\n", 0},
      {"a copy fills the disk", tree, TreeCall::kCopy, "out/h/a.gif", 0,
       "cachetree: out/h/a.gif: No space left on device\n", 0},
      {"the manifest's close fails", tree, TreeCall::kClose, "out/@manifest.tsv", 0,
       "cachetree: out/@manifest.tsv: Input/output error\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTreePlatform fake;
    add_three_images(fake, large);
    const std::string reason = c.error.substr(c.error.rfind(": ") + 2, std::string::npos);
    fake.fail(c.call, c.nth, reason.substr(0, reason.size() - 1), c.path);
    EXPECT_EQ(run_cachetree(c.arguments, fake), 1);
    EXPECT_EQ(fake.error, c.error);
    EXPECT_TRUE(fake.content("cache.warc.gz.partial") == "<missing>");
    // Only the overflow file that could not be removed stays, and is named.
    EXPECT_EQ(fake.content("cache.warc.gz.record.partial") == "<missing>",
              c.call != TreeCall::kRemove);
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

}  // namespace
}  // namespace tree_export
