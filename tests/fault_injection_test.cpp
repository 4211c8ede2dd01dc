// Every fallible call of a run fails in turn, at every point of the run: an
// open, a read, a create, a write, a close, a rename, a copy, a removal, the
// listing. Whatever fails, no byte of the user's files is lost, and salvorin
// never reports a failure with status 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cache_converter/converter_run.h"
#include "link_rewriter/rewriter_run.h"
#include "tests/support/cache_index.h"
#include "tests/support/fake_platform.h"

namespace {

using testing_support::index_record;

using testing_support::Call;
using testing_support::FakePlatform;
using Files = std::map<std::string, std::string>;

const Call kCalls[] = {Call::kOpen,   Call::kRead, Call::kCreate, Call::kWrite,
                       Call::kClose,  Call::kRename, Call::kCopy, Call::kRemove,
                       Call::kList,   Call::kSameFile};
static_assert(sizeof kCalls / sizeof kCalls[0] == testing_support::kCallKinds,
              "every kind of call is swept");

const char* call_name(Call call) {
  static const char* const kNames[] = {"open", "read", "create", "write",  "close",
                                       "rename", "copy", "remove", "list", "same file"};
  return kNames[static_cast<int>(call)];
}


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

/// Runs `run` once without a fault, then once for every fallible call it
/// made, failing that call; `check` looks at each faulty run. Returns the
/// kinds of call that were failed, each at every point it was made.
std::set<std::string> sweep(
    const Files& files, const std::function<int(FakePlatform&)>& run,
    const std::function<void(const FakePlatform&, int, const std::string&)>& check) {
  FakePlatform clean;
  clean.add_files(files);
  clean.read_size = 7;
  run(clean);
  std::set<std::string> failed_kinds;
  for (Call call : kCalls) {
    for (int nth = 0; nth < clean.calls(call); ++nth) {
      FakePlatform faulty;
      faulty.add_files(files);
      faulty.read_size = 7;
      faulty.fail(call, nth);
      const int status = run(faulty);
      check(faulty, status, std::string(call_name(call)) + " #" + std::to_string(nth));
      failed_kinds.insert(call_name(call));
    }
  }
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
      before, [](FakePlatform& fake) { return cache_converter::run_converter({"C"}, fake); },
      [&](const FakePlatform& fake, int, const std::string& fault) {
        const Files after = fake.snapshot();
        for (const auto& [name, bytes] : before) EXPECT_EQ(fake.content(name), bytes) << fault;
        for (const auto& [name, bytes] : after) {
          if (before.count(name) != 0) continue;
          EXPECT_TRUE(std::binary_search(originals.begin(), originals.end(), bytes))
              << fault << ": " << name << " is no whole copy";
        }
      });
  EXPECT_EQ(failed, (std::set<std::string>{"open", "read", "copy"}));
}

TEST(FaultInjection, QuilbexRenameKeepsEveryCacheFileUnderExactlyOneName) {
  const Files before = cache_directory();
  const std::set<std::string> failed = sweep(
      before, [](FakePlatform& fake) { return cache_converter::run_converter({"R"}, fake); },
      [&](const FakePlatform& fake, int, const std::string& fault) {
        EXPECT_EQ(contents(fake.snapshot()), contents(before)) << fault;
      });
  EXPECT_EQ(failed, (std::set<std::string>{"open", "read", "rename"}));
}

TEST(FaultInjection, QuilbexReportsAFailedIndexOpenOrRead) {
  const Files before = cache_directory();
  sweep(
      before, [](FakePlatform& fake) { return cache_converter::run_converter({"C"}, fake); },
      [&](const FakePlatform& fake, int status, const std::string& fault) {
        // The index is the first file opened, and every read is of the index.
        const bool index_failed = fault == "open #0" || fault.rfind("read #", 0) == 0;
        if (index_failed) {
          EXPECT_EQ(status, 1) << fault;
        }
        EXPECT_NE(fake.console.find("cache converter for MS-DOS"), std::string::npos) << fault;
      });
}

TEST(FaultInjection, SalvorinKeepsEveryPageUnderItsNameOrItsBackup) {
  const Files before = {{"index.htm", "<a href=news.html>news</a> <a href=\"x.html#top\">x</a>"},
                        {"news.htm", "<a href=index.html>home</a>" + std::string(40, 'x')},
                        {"short.htm", "abc"},
                        {"logo.gif", "GIF89a.html"}};
  FakePlatform clean;
  clean.add_files(before);
  clean.keys = "y";
  ASSERT_EQ(link_rewriter::run_rewriter(clean), 0);
  const Files rewritten = clean.snapshot();

  const std::set<std::string> failed = sweep(
      before,
      [](FakePlatform& fake) {
        fake.keys = "y";
        return link_rewriter::run_rewriter(fake);
      },
      [&](const FakePlatform& fake, int status, const std::string& fault) {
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
          EXPECT_EQ(fake.snapshot(), rewritten) << fault;
        }
      });
  EXPECT_EQ(failed, (std::set<std::string>{"open", "read", "create", "write", "close", "rename",
                                           "list", "same file"}));
}

}  // namespace
