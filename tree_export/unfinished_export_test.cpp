#include "tree_export/unfinished_export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/support/fake_system.h"

namespace tree_export {
namespace {

using testing_support::FakeSystem;

/// The time of the files that the run writes: 1997-06-01 18:00:17 UTC.
constexpr std::int64_t kTime = 865188017;

const std::string kNotTheFileMessage =
    ": not the file this export writes there, so left as it is (written by another program, or "
    "the cache changed): move it away and run the same command again\n";
const std::string kNotComparedMessage =
    ": its cache file could not be read to compare it, so left as it is: move it away and run "
    "the same command again\n";

/// Which kind of file the run writes where one was left.
enum class Kind {
  kCopy,  ///< a cache file copied, with its time
  kPage,  ///< bytes written, with the cache file's time
  kTop,   ///< bytes written, with no time of the run's
};

// Every kind of file left compared by the one comparison, in reads of
// seven bytes and in blocks of 64 KiB: kept only when it is the file, size,
// time (to FAT's two seconds) and bytes, and every other file reported in
// the same words, and a read that fails named with its file.
TEST(UnfinishedExport, HoldsKeepsOnlyTheFileTheRunWritesThereAndSaysWhyNot) {
  const std::string bytes(70000, 'x');
  std::string late_difference = bytes;
  late_difference.back() = 'y';
  struct Case {
    const char* name;
    Kind kind;
    std::string left;             ///< the file left at out/a.gif
    std::int64_t time_off = 0;    ///< its time, after kTime
    const char* unreadable = "";  ///< a file whose reads fail
    bool held;
    std::string errors;
  };
  const Case cases[] = {
      {"a copy, the same", Kind::kCopy, bytes, 0, "", true, ""},
      {"a page, the same", Kind::kPage, bytes, 0, "", true, ""},
      {"a top file, the same", Kind::kTop, bytes, 0, "", true, ""},
      {"a copy, a second late as FAT keeps it", Kind::kCopy, bytes, 1, "", true, ""},
      {"a page, a second early", Kind::kPage, bytes, -1, "", true, ""},
      {"a copy, two seconds late", Kind::kCopy, bytes, 2, "", false,
       "cachetree: out/a.gif" + kNotTheFileMessage},
      {"a page, two seconds early", Kind::kPage, bytes, -2, "", false,
       "cachetree: out/a.gif" + kNotTheFileMessage},
      {"a top file, at any time", Kind::kTop, bytes, 3600, "", true, ""},
      {"a copy, its last byte another", Kind::kCopy, late_difference, 0, "", false,
       "cachetree: out/a.gif" + kNotTheFileMessage},
      {"a page, its last byte another", Kind::kPage, late_difference, 0, "", false,
       "cachetree: out/a.gif" + kNotTheFileMessage},
      {"a top file, its last byte another", Kind::kTop, late_difference, 0, "", false,
       "cachetree: out/a.gif" + kNotTheFileMessage},
      {"a copy, a byte longer", Kind::kCopy, bytes + "x", 0, "", false,
       "cachetree: out/a.gif" + kNotTheFileMessage},
      {"a top file, a byte shorter", Kind::kTop, bytes.substr(1), 0, "", false,
       "cachetree: out/a.gif" + kNotTheFileMessage},
      {"a copy, the file left unreadable", Kind::kCopy, bytes, 0, "a.gif", false,
       "cachetree: out/a.gif: Input/output error\n"},
      {"a page, the file left unreadable", Kind::kPage, bytes, 0, "a.gif", false,
       "cachetree: out/a.gif: Input/output error\n"},
      {"a top file, the file left unreadable", Kind::kTop, bytes, 0, "a.gif", false,
       "cachetree: out/a.gif: Input/output error\n"},
      {"a copy, the cache file unreadable", Kind::kCopy, bytes, 0, "C000001.GIF", false,
       "cachetree: cache/C000001.GIF: Input/output error\n"
       "cachetree: out/a.gif" +
           kNotComparedMessage},
  };
  for (const Case& c : cases) {
    FakeSystem fake;
    fake.read_size = 7;
    fake.add_file("cache/C000001.GIF", bytes, kTime);
    fake.add_file("out/a.gif", c.left, kTime + c.time_off);
    fake.unreadable.insert(c.unreadable);
    std::string reason;
    std::unique_ptr<platform::Folder> cache = fake.open_folder("cache", &reason);
    std::unique_ptr<platform::Folder> out = fake.open_folder("out", &reason);
    ASSERT_TRUE(cache && out) << reason;
    platform::FileFacts facts;
    platform::OpenFailure failure;
    std::unique_ptr<platform::InputFile> source = cache->open_file("C000001.GIF", &facts, &failure);
    ASSERT_TRUE(source) << failure.reason;
    const platform::FileTime time = {kTime, 0};
    const ExpectedFile expected = c.kind == Kind::kCopy
                                      ? ExpectedFile::copy_of(*source, facts, "cache/C000001.GIF")
                                  : c.kind == Kind::kPage ? ExpectedFile::bytes_of(bytes, &time)
                                                          : ExpectedFile::bytes_of(bytes, nullptr);
    Console console(fake, true);
    UnfinishedExport unfinished("out", console);
    reason.clear();
    EXPECT_EQ(unfinished.holds({*out, "a.gif", "a.gif", "out/a.gif"}, expected, &reason), c.held)
        << c.name;
    EXPECT_EQ(fake.error, c.errors) << c.name;
    // The reason, kept as the document's, is what its first message says,
    // after "cachetree: PATH: ".
    if (!c.held) {
      const std::string first = c.errors.substr(0, c.errors.find('\n'));
      EXPECT_EQ(reason, first.substr(first.find(": ", std::strlen("cachetree: ")) + 2)) << c.name;
    }
  }
}

// A file that an unfinished export left and that is gone, or is a folder,
// by the time it is compared is reported with the system's reason.
TEST(UnfinishedExport, HoldsReportsAFileLeftThatCannotBeOpened) {
  FakeSystem fake;
  fake.add_folder("out/a.gif");
  std::string reason;
  std::unique_ptr<platform::Folder> out = fake.open_folder("out", &reason);
  ASSERT_TRUE(out) << reason;
  Console console(fake, true);
  UnfinishedExport unfinished("out", console);
  const ExpectedFile expected = ExpectedFile::bytes_of("page", nullptr);
  EXPECT_FALSE(unfinished.holds({*out, "a.gif", "a.gif", "out/a.gif"}, expected, &reason));
  EXPECT_FALSE(unfinished.holds({*out, "c.gif", "c.gif", "out/c.gif"}, expected, &reason));
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_EQ(fake.error,
            "cachetree: out/a.gif: not an ordinary file\n"
            "cachetree: out/c.gif: No such file or directory\n");
}

}  // namespace
}  // namespace tree_export
