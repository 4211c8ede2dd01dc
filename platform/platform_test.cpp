// What every implementation of the platform must do, on a real file system
// in a scratch directory. Each system's own cases are in its own test file.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/scratch_directory.h"

namespace {

using platform::RenameResult;
using testing_support::binary_bytes;
using testing_support::directory_snapshot;
using testing_support::make_directory;
using testing_support::make_read_only;
using testing_support::read_all;
using testing_support::read_file;
using testing_support::write_file;
using Files = std::map<std::string, std::string>;

TEST(Platform, RenameNeverReplaces) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  write_file("a", "first");
  write_file("b", "second");
  EXPECT_EQ(os->rename_no_replace("a", "b"), RenameResult::kTargetExists);
  EXPECT_EQ(directory_snapshot(), (Files{{"a", "first"}, {"b", "second"}}));
  make_directory("dir");
  EXPECT_EQ(os->rename_no_replace("a", "dir"), RenameResult::kTargetExists);
  EXPECT_EQ(os->rename_no_replace("a", "c"), RenameResult::kRenamed);
  EXPECT_EQ(os->rename_no_replace("missing", "d"), RenameResult::kFailed);
  EXPECT_EQ(directory_snapshot(),
            (Files{{"b", "second"}, {"c", "first"}, {"dir", "<not a file>"}}));
}

TEST(Platform, AnOpenFileReadsOnAcrossARename) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  write_file("PAGE.HTM", "content");
  auto input = os->open_for_reading("PAGE.HTM");
  ASSERT_TRUE(input);
  ASSERT_EQ(os->rename_no_replace("PAGE.HTM", "PAGE.bak"), RenameResult::kRenamed);
  auto output = os->create_for_writing("PAGE.HTM");
  ASSERT_TRUE(output);
  EXPECT_EQ(read_all(*input), "content");
  EXPECT_TRUE(output->close());
}

TEST(Platform, CopyIsExactAndNeverReplaces) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  const std::string bytes = binary_bytes(300 * 1024 + 17);
  write_file("C000001.GIF", bytes);
  make_read_only("C000001.GIF");
  EXPECT_TRUE(os->copy_no_replace("C000001.GIF", "logo.gif"));
  EXPECT_EQ(read_file("logo.gif"), bytes);
  EXPECT_EQ(read_file("C000001.GIF"), bytes);
  write_file("index.htm", "keep");
  EXPECT_FALSE(os->copy_no_replace("C000001.GIF", "index.htm"));
  EXPECT_EQ(read_file("index.htm"), "keep");
  EXPECT_FALSE(os->copy_no_replace("missing", "new"));
  make_directory("dir");
  EXPECT_FALSE(os->copy_no_replace("dir", "new"));
  EXPECT_EQ(read_file("new"), "<missing>");
}

TEST(Platform, OpensOnlyOrdinaryFiles) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  write_file("file", "x");
  make_directory("dir");
  EXPECT_TRUE(os->can_open_for_reading("file"));
  EXPECT_TRUE(os->open_for_reading("file"));
  for (const char* name : {"dir", "missing", ""}) {
    EXPECT_FALSE(os->can_open_for_reading(name)) << name;
    EXPECT_FALSE(os->open_for_reading(name)) << name;
  }
}

TEST(Platform, CreateCutsAnExistingFile) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  write_file("page.htm", "old content");
  auto output = os->create_for_writing("page.htm");
  ASSERT_TRUE(output);
  const unsigned char bytes[] = {'n', 0, 0x1a, '\r', '\n'};
  EXPECT_TRUE(output->write(bytes, sizeof bytes));
  EXPECT_TRUE(output->close());
  EXPECT_EQ(read_file("page.htm"), std::string("n\0\x1a\r\n", 5));
  make_directory("dir");
  EXPECT_FALSE(os->create_for_writing("dir"));
}

TEST(Platform, ListsOrdinaryFilesByTheirStoredNames) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  for (const char* name : {"INDEX.HTM", "Mixed.Htm", "a long name.html", "x.bak"}) {
    write_file(name, "x");
  }
  make_read_only("x.bak");
  make_directory("dir.htm");
  std::vector<std::string> names;
  ASSERT_TRUE(os->list_ordinary_files(&names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"INDEX.HTM", "Mixed.Htm", "a long name.html", "x.bak"}));
}

TEST(Platform, RemovesFiles) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  write_file("partial", "x");
  EXPECT_TRUE(os->remove_file("partial"));
  EXPECT_FALSE(os->remove_file("partial"));
  EXPECT_EQ(directory_snapshot(), Files{});
}

}  // namespace
