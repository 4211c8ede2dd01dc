// The POSIX platform on a real file system, in a scratch directory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/bytes.h"
#include "tests/support/scratch_directory.h"

namespace {

using platform::RenameResult;
using testing_support::binary_bytes;
using testing_support::read_all;
using testing_support::directory_snapshot;
using testing_support::read_file;
using testing_support::write_file;
using Files = std::map<std::string, std::string>;

TEST(PosixPlatform, RenameNeverReplaces) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  write_file("a", "first");
  write_file("b", "second");
  EXPECT_EQ(os->rename_no_replace("a", "b"), RenameResult::kTargetExists);
  EXPECT_EQ(directory_snapshot(), (Files{{"a", "first"}, {"b", "second"}}));
  EXPECT_EQ(os->rename_no_replace("a", "c"), RenameResult::kRenamed);
  EXPECT_EQ(directory_snapshot(), (Files{{"b", "second"}, {"c", "first"}}));
  EXPECT_EQ(os->rename_no_replace("missing", "d"), RenameResult::kFailed);
  ::mkdir("dir", 0755);
  EXPECT_EQ(os->rename_no_replace("c", "dir"), RenameResult::kTargetExists);
  EXPECT_EQ(read_file("c"), "first");
}

TEST(PosixPlatform, AnOpenFileReadsOnAcrossARename) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  write_file("page.htm", "content");
  auto input = os->open_for_reading("page.htm");
  ASSERT_TRUE(input);
  ASSERT_EQ(os->rename_no_replace("page.htm", "page.bak"), RenameResult::kRenamed);
  auto output = os->create_for_writing("page.htm");
  ASSERT_TRUE(output);
  EXPECT_EQ(read_all(*input), "content");
  EXPECT_TRUE(output->close());
}

TEST(PosixPlatform, CopyIsExactAndNeverReplaces) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  const std::string bytes = binary_bytes(300 * 1024 + 17);
  write_file("C000001.GIF", bytes);
  ::chmod("C000001.GIF", 0444);
  EXPECT_TRUE(os->copy_no_replace("C000001.GIF", "logo.gif"));
  EXPECT_EQ(read_file("logo.gif"), bytes);
  EXPECT_EQ(read_file("C000001.GIF"), bytes);

  write_file("index.htm", "keep");
  EXPECT_FALSE(os->copy_no_replace("C000001.GIF", "index.htm"));
  EXPECT_EQ(read_file("index.htm"), "keep");
  EXPECT_FALSE(os->copy_no_replace("missing", "new"));
  ::mkdir("dir", 0755);
  EXPECT_FALSE(os->copy_no_replace("dir", "new"));
  EXPECT_EQ(read_file("new"), "<missing>");
}

/// Makes writes past `bytes` of any file fail with EFBIG, as on a full disk,
/// for the lifetime of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    struct rlimit limit = {bytes, previous_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit previous_ = {};
  void (*previous_handler_)(int) = nullptr;
};

TEST(PosixPlatform, ACopyThatFailsPartWayLeavesNoFileBehind) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  const std::string bytes = binary_bytes(300 * 1024);
  write_file("C000001.JPG", bytes);
  {
    FileSizeLimit limit(200 * 1024);
    EXPECT_FALSE(os->copy_no_replace("C000001.JPG", "photo.jpg"));
  }
  EXPECT_EQ(directory_snapshot(), (Files{{"C000001.JPG", bytes}}));
}

TEST(PosixPlatform, OpensOnlyOrdinaryFiles) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  write_file("file", "x");
  ::mkdir("dir", 0755);
  ::mkfifo("fifo", 0644);
  ASSERT_EQ(::symlink("file", "link"), 0);
  EXPECT_TRUE(os->can_open_for_reading("file"));
  EXPECT_TRUE(os->can_open_for_reading("link"));  // a link to an ordinary file opens
  for (const char* name : {"dir", "fifo", "missing", ""}) {
    EXPECT_FALSE(os->can_open_for_reading(name)) << name;
    EXPECT_FALSE(os->open_for_reading(name)) << name;
  }
}

TEST(PosixPlatform, CreateCutsAnExistingFileAndReportsClose) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  write_file("page.htm", "old content");
  auto output = os->create_for_writing("page.htm");
  ASSERT_TRUE(output);
  const unsigned char bytes[] = {'n', 0, 0x1a, '\r', '\n'};
  EXPECT_TRUE(output->write(bytes, sizeof bytes));
  EXPECT_TRUE(output->close());
  EXPECT_EQ(read_file("page.htm"), std::string("n\0\x1a\r\n", 5));
  ::mkdir("dir", 0755);
  EXPECT_FALSE(os->create_for_writing("dir"));
}

TEST(PosixPlatform, WriteErrorsAreReported) {
  auto os = platform::make_native_platform();
  auto full = os->create_for_writing("/dev/full");
  if (!full) GTEST_SKIP() << "no /dev/full here";
  const unsigned char byte = 'x';
  EXPECT_FALSE(full->write(&byte, 1));
}

TEST(PosixPlatform, ListsOrdinaryVisibleFilesByTheirStoredNames) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  for (const char* name : {"index.htm", "INDEX.HTM", "Mixed.Htm", "a long name.html", "x.bak"}) {
    write_file(name, "x");
  }
  write_file(".hidden.htm", "x");
  ::mkdir("dir.htm", 0755);
  ::mkfifo("fifo.htm", 0644);
  ASSERT_EQ(::symlink("index.htm", "link.htm"), 0);
  std::vector<std::string> names;
  ASSERT_TRUE(os->list_ordinary_files(&names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"INDEX.HTM", "Mixed.Htm", "a long name.html",
                                             "index.htm", "x.bak"}));
}

TEST(PosixPlatform, RemovesFiles) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  write_file("partial", "x");
  EXPECT_TRUE(os->remove_file("partial"));
  EXPECT_FALSE(os->remove_file("partial"));
  EXPECT_EQ(directory_snapshot(), Files{});
}

}  // namespace
