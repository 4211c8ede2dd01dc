// Every fallible call of a run fails in turn, at every point of the run: an
// open, a read, a create, a write, a close, a rename, a copy, a removal, the
// listing. Whatever fails, no byte of the user's files is lost, and salvorin
// never reports a failure with status 0; cachetree names each failure with
// the system's reason and the file it concerns, and leaves no partial file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cache_converter/converter_run.h"
#include "cachetree/image_run.h"
#include "link_rewriter/rewriter_run.h"
#include "tests/reference/warc_test_support.h"
#include "tests/support/cache_index.h"
#include "tests/support/expected_texts.h"
#include "tests/support/fake_system.h"

namespace {

using testing_support::index_record;

using testing_support::Call;
using testing_support::FakeSystem;
using Files = std::map<std::string, std::string>;

/// The name of each kind of call, by its number.
const char* const kCallNames[] = {"open folder", "open file", "read",   "facts",
                                  "make folder", "create",    "write",  "close",
                                  "copy",        "rename",    "remove", "set time",
                                  "list",        "same file", "output", "error"};
static_assert(sizeof kCallNames / sizeof kCallNames[0] == testing_support::kCallKinds,
              "every kind of call is named");

const char* call_name(Call call) { return kCallNames[static_cast<int>(call)]; }

/// A cache with pages, an image, two records of one document name, a record
/// without a file name and one whose cache file is gone.
Files cache_directory() {
  const std::string index = testing_support::kIndexHeader +
                            index_record("http://host/index.html", "C000001.HTM") +
                            index_record("http://host/news.html", "C000002.HTM") +
                            index_record("http://host/logo.gif", "C000003.GIF") +
                            index_record("http://host/sub/index.html", "C000004.HTM") +
                            index_record("http://host/cgi-bin/query", "C000005.HTM") +
                            index_record("http://host/gone.gif", "C000006.GIF");
  return {{"index.lst", index},
          {"C000001.HTM", "<a href=news.html>news</a> <a href=\"x.html#top\">x</a>"},
          {"C000002.HTM", "<a href=index.html>home</a>"},
          {"C000003.GIF", std::string("GIF89a\0\x1a\xff", 9)},
          {"C000004.HTM", "second index"},
          {"C000005.HTM", "query result"}};
}

/// Calls `each(call, nth, fault)` for every fallible call that `clean`, a
/// run without a fault, made: the nth call of its kind, named in `fault`.
void for_each_fault(const FakeSystem& clean,
                    const std::function<void(Call, int, const std::string&)>& each) {
  for (int kind = 0; kind < testing_support::kCallKinds; ++kind) {
    const Call call = static_cast<Call>(kind);
    for (int nth = 0; nth < clean.calls(call); ++nth) {
      each(call, nth, std::string(call_name(call)) + " #" + std::to_string(nth));
    }
  }
}

/// Runs `run` once without a fault, then once for every fallible call it
/// made, failing that call; `check` looks at each faulty run. Returns the
/// kinds of call that were failed, each at every point it was made.
std::set<std::string> sweep(
    const Files& files, const std::function<int(FakeSystem&)>& run,
    const std::function<void(const FakeSystem&, int, const std::string&)>& check) {
  FakeSystem clean;
  clean.add_files(files);
  clean.read_size = 7;
  run(clean);
  std::set<std::string> failed_kinds;
  for_each_fault(clean, [&](Call call, int nth, const std::string& fault) {
    // A console that fails has tests of its own: the messages of these two
    // programs are fixed, and nobody sees them then.
    if (call == Call::kOutput || call == Call::kError) return;
    FakeSystem faulty;
    faulty.add_files(files);
    faulty.read_size = 7;
    faulty.fail(call, nth);
    const int status = run(faulty);
    check(faulty, status, fault);
    failed_kinds.insert(call_name(call));
  });
  return failed_kinds;
}

std::vector<std::string> contents(const Files& files) {
  std::vector<std::string> all;
  for (const auto& entry : files) all.push_back(entry.second);
  std::sort(all.begin(), all.end());
  return all;
}

TEST(FaultInjection, QuilbexCopyLeavesTheCacheWholeAndNoPartialDocument) {
  const Files before = cache_directory();
  const std::vector<std::string> originals = contents(before);
  const std::set<std::string> failed = sweep(
      before, [](FakeSystem& fake) { return cache_converter::run_converter({"C"}, fake); },
      [&](const FakeSystem& fake, int, const std::string& fault) {
        const Files after = fake.files();
        for (const auto& [name, bytes] : before) EXPECT_EQ(fake.content(name), bytes) << fault;
        for (const auto& [name, bytes] : after) {
          if (before.count(name) != 0) continue;
          EXPECT_TRUE(std::binary_search(originals.begin(), originals.end(), bytes))
              << fault << ": " << name << " is no whole copy";
        }
      });
  EXPECT_EQ(failed, (std::set<std::string>{"open file", "read", "copy", "close", "list"}));
}

TEST(FaultInjection, QuilbexRenameKeepsEveryCacheFileUnderExactlyOneName) {
  const Files before = cache_directory();
  const std::set<std::string> failed = sweep(
      before, [](FakeSystem& fake) { return cache_converter::run_converter({"R"}, fake); },
      [&](const FakeSystem& fake, int, const std::string& fault) {
        EXPECT_EQ(contents(fake.files()), contents(before)) << fault;
      });
  EXPECT_EQ(failed, (std::set<std::string>{"open file", "read", "rename", "list"}));
}

TEST(FaultInjection, QuilbexReportsAFailedIndexOpenOrRead) {
  const Files before = cache_directory();
  sweep(
      before, [](FakeSystem& fake) { return cache_converter::run_converter({"C"}, fake); },
      [&](const FakeSystem& fake, int status, const std::string& fault) {
        // The index is the first file opened; the other reads are of the
        // cache files copied.
        if (fault == "open file #0") {
          EXPECT_EQ(status, 1) << fault;
          EXPECT_EQ(fake.output,
                    testing_support::kQuilbexUsage + testing_support::kQuilbexIndexNotOpened)
              << fault;
        } else if (fault.rfind("read #", 0) == 0 && fake.failed_path() != "index.lst") {
          EXPECT_EQ(status, 1) << fault;
          EXPECT_NE(fake.output.find("Error : can not copy [" + fake.failed_path() + "]"),
                    std::string::npos)
              << fault << ": " << fake.output;
          EXPECT_EQ(fake.output.find(testing_support::kQuilbexIndexNotRead), std::string::npos)
              << fault;
        } else if (fault.rfind("read #", 0) == 0) {
          EXPECT_EQ(status, 1) << fault;
          // Said once, after the records read before it, and the closing
          // banner after it.
          const std::size_t message = fake.output.find(testing_support::kQuilbexIndexNotRead);
          EXPECT_NE(message, std::string::npos) << fault << ": " << fake.output;
          EXPECT_EQ(fake.output.find(testing_support::kQuilbexIndexNotRead, message + 1),
                    std::string::npos)
              << fault;
          EXPECT_EQ(fake.output.substr(message + testing_support::kQuilbexIndexNotRead.size()),
                    testing_support::kQuilbexClosing)
              << fault;
        }
        EXPECT_NE(fake.output.find("cache converter for MS-DOS"), std::string::npos) << fault;
      });
}

TEST(FaultInjection, SalvorinKeepsEveryPageUnderItsNameOrItsBackup) {
  const Files before = {{"index.htm", "<a href=news.html>news</a> <a href=\"x.html#top\">x</a>"},
                        {"news.htm", "<a href=index.html>home</a>" + std::string(40, 'x')},
                        {"short.htm", "abc"},
                        {"logo.gif", "GIF89a.html"}};
  FakeSystem clean;
  clean.add_files(before);
  clean.keys = "y";
  ASSERT_EQ(link_rewriter::run_rewriter(clean), 0);
  const Files rewritten = clean.files();

  const std::set<std::string> failed = sweep(
      before,
      [](FakeSystem& fake) {
        fake.keys = "y";
        return link_rewriter::run_rewriter(fake);
      },
      [&](const FakeSystem& fake, int status, const std::string& fault) {
        for (const auto& [name, bytes] : before) {
          if (!link_rewriter::has_htm_extension(name)) {
            EXPECT_EQ(fake.content(name), bytes) << fault;
            continue;
          }
          const std::string backup = link_rewriter::backup_name(name);
          EXPECT_TRUE(fake.content(name) == bytes || fake.content(backup) == bytes)
              << fault << ": " << name << " lost";
        }
        // Status 0 claims that every page was rewritten.
        if (status == 0) {
          EXPECT_EQ(fake.files(), rewritten) << fault;
        }
      });
  EXPECT_EQ(failed, (std::set<std::string>{"open file", "read", "create", "write", "close",
                                           "rename", "list", "same file"}));
}

/// Whether a path names a file being written: a partial archive, the
/// overflow of a record.
bool is_partial(const std::string& path) {
  const std::string suffix = ".partial";
  return path.size() >= suffix.size() &&
         path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/// Two pages in two folders, an image, a text in small letters (so that the
/// folder is listed to find it) and a download larger than the archive
/// writer's buffer, which goes through the overflow file.
void add_tree_cache(testing_support::FakeSystem& fake) {
  fake.add_file("cache/index.lst", testing_support::kIndexHeader +
                                       index_record("http://host/index.html", "C000001.HTM") +
                                       index_record("http://host/sub/news.html", "C000002.HTM") +
                                       index_record("http://host/logo.gif", "C000003.GIF") +
                                       index_record("http://host/README", "C000004.TXT") +
                                       index_record("http://host/big.zip", "C000005.ZIP"));
  fake.add_file("cache/C000001.HTM", "<a href=sub/news.html>news</a><img src=logo.gif>");
  fake.add_file("cache/C000002.HTM", "<a href=../index.html>home</a>");
  fake.add_file("cache/C000003.GIF", std::string("GIF89a\0\x1a\xff", 9));
  fake.add_file("cache/c000004.txt", "read me");
  fake.add_file("cache/C000005.ZIP", "PK" + tree_export_testing::random_bytes(1200000, 3));
}

TEST(FaultInjection, CachetreeNamesEachFailureWithItsReasonAndLeavesNoPartialFile) {
  using testing_support::Call;
  using testing_support::FakeSystem;
  // The WARC file alone, and beside the package that holds the same WARC,
  // whose pages are read once more for their text.
  const std::vector<std::vector<std::string>> commands = {
      {"-q", "--warc", "cache.warc.gz", "cache", "out"},
      {"-q", "--warc", "cache.warc.gz", "--wacz", "cache.wacz", "cache", "out"}};
  std::set<std::string> failed_kinds;
  for (const std::vector<std::string>& arguments : commands) {
    FakeSystem clean;
    add_tree_cache(clean);
    ASSERT_EQ(cachetree::run(arguments, clean), 0) << clean.error;
    const std::map<std::string, std::string> cache = clean.snapshot("cache");

    for_each_fault(clean, [&](Call call, int nth, const std::string& fault) {
      // A reason no message of cachetree's own holds, so that finding it
      // shows it came from the failed call.
      const std::string reason = "Injected failure (" + fault + ")";
      FakeSystem faulty;
      add_tree_cache(faulty);
      faulty.fail(call, nth, reason);
      EXPECT_EQ(cachetree::run(arguments, faulty), 1) << fault;
      failed_kinds.insert(call_name(call));
      EXPECT_EQ(faulty.snapshot("cache"), cache) << fault;
      // One message, naming what failed and why; standard error itself
      // cannot say that it failed.
      if (call != Call::kError) {
        EXPECT_EQ(faulty.error, "cachetree: " + faulty.failed_path() + ": " + reason + "\n")
            << fault;
      }
      // A file that could not be removed is named and stays; nothing else
      // being written is left behind, and nothing is made outside OUT_DIR
      // but the archives.
      for (const auto& [path, bytes] : faulty.snapshot("")) {
        if (call == Call::kRemove && path == faulty.failed_path()) continue;
        EXPECT_FALSE(is_partial(path)) << fault << ": " << path << " stays";
        EXPECT_TRUE(path == "cache" || path.rfind("cache/", 0) == 0 || path == "out" ||
                    path.rfind("out/", 0) == 0 || path == "cache.warc.gz" || path == "cache.wacz")
            << fault << ": " << path << " made outside OUT_DIR";
      }
      const std::string archive = faulty.content("cache.warc.gz");
      if (archive != "<missing>") {
        EXPECT_EQ(tree_export_testing::read_warc(archive).error, "") << fault;
      }
      // A package that stands holds a WARC as whole as the WARC file, and
      // the same one when both stand.
      const std::string package = faulty.content("cache.wacz");
      if (package != "<missing>" && archive != "<missing>") {
        EXPECT_NE(package.find(archive), std::string::npos) << fault;
      }
      if (package != "<missing>") {
        EXPECT_EQ(package.substr(package.size() - 22, 4), std::string("PK\x05\x06", 4)) << fault;
      }
    });
  }
  // Every kind of call was made, and failed, but the write of a message
  // (the clean run has none); the cache folder is listed to find the text
  // in small letters.
  std::set<std::string> expected(std::begin(kCallNames), std::end(kCallNames));
  expected.erase("error");
  expected.erase("same file");
  EXPECT_EQ(failed_kinds, expected);
}

// Whatever call fails, and wherever, the same command run again finishes
// the export: the tree is the one an uninterrupted run writes, byte for
// byte and name for name; and so it is when a call of that second run fails
// too, and a third run finishes. Only a cache file that cannot be read ends
// a finished export without it, listed with its reason.
TEST(FaultInjection, CachetreeRunAgainFinishesWhatAnyFailureLeftUnfinished) {
  using testing_support::Call;
  using testing_support::FakeSystem;
  const std::vector<std::string> arguments = {"-q", "cache", "out"};
  FakeSystem clean_run;
  add_tree_cache(clean_run);
  ASSERT_EQ(cachetree::run(arguments, clean_run), 0) << clean_run.error;
  const Files clean = clean_run.snapshot("out");

  // Whether a run whose call failed with `reason` left the export as
  // finished as it can be: the clean tree, or one that lists the failure.
  const auto finished_or_listed = [&](const FakeSystem& fake, const std::string& reason,
                                      const std::string& fault) {
    // What an index that cannot be read makes of a run is the index's
    // reader's to say.
    if (fake.failed_path() == "cache/index.lst") return true;
    const Files tree = fake.snapshot("out");
    if (tree.count("@unfinished.txt") != 0 || tree.count("@manifest.tsv") == 0) return false;
    if (tree == clean) return true;
    EXPECT_NE(tree.at("@manifest.tsv").find(": " + reason + "\t"), std::string::npos)
        << fault << ": a finished export that is not the clean one lists why";
    return true;
  };
  int resumed = 0;
  int listed = 0;
  for_each_fault(clean_run, [&](Call call, int nth, const std::string& fault) {
    const std::string reason = "Injected failure (" + fault + ")";
    FakeSystem first;
    add_tree_cache(first);
    first.fail(call, nth, reason);
    cachetree::run(arguments, first);
    if (finished_or_listed(first, reason, fault)) {
      if (first.snapshot("out") != clean) ++listed;
      return;
    }
    // The second run, whole, and failing each of its own calls in turn,
    // on what the first one left.
    const Files left = first.snapshot("");
    const auto put_left = [&left](FakeSystem& fake) {
      for (const auto& [path, bytes] : left) {
        if (bytes == "<folder>") {
          fake.add_folder(path);
        } else {
          fake.add_file(path, bytes);
        }
      }
    };
    FakeSystem whole;
    put_left(whole);
    EXPECT_EQ(cachetree::run(arguments, whole), 0) << fault << ": " << whole.error;
    EXPECT_EQ(whole.snapshot("out"), clean) << fault;
    ++resumed;
    for_each_fault(whole, [&](Call call2, int nth2, const std::string& then) {
      const std::string fault2 = fault + ", then " + then;
      const std::string reason2 = "Injected failure (" + fault2 + ")";
      FakeSystem again;
      put_left(again);
      again.fail(call2, nth2, reason2);
      cachetree::run(arguments, again);
      if (finished_or_listed(again, reason2, fault2)) return;
      again.fail(call2, -1, "");
      again.error.clear();
      EXPECT_EQ(cachetree::run(arguments, again), 0) << fault2 << ": " << again.error;
      EXPECT_EQ(again.snapshot("out"), clean) << fault2;
    });
  });
  EXPECT_GT(resumed, 20);
  EXPECT_GT(listed, 0);
}

}  // namespace
