// The POSIX platform's own cases: FIFOs and symbolic links, hidden dot
// files, names that differ only in letter case, and failing writes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/bytes.h"
#include "tests/support/scratch_directory.h"

namespace {

using testing_support::binary_bytes;
using testing_support::directory_snapshot;
using testing_support::write_file;
using Files = std::map<std::string, std::string>;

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

TEST(PosixPlatform, WriteErrorsAreReported) {
  auto os = platform::make_native_platform();
  auto full = os->create_for_writing("/dev/full");
  if (!full) GTEST_SKIP() << "no /dev/full here";
  const unsigned char byte = 'x';
  EXPECT_FALSE(full->write(&byte, 1));
}

TEST(PosixPlatform, OpensALinkToAFileButNoFifo) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  write_file("file", "x");
  ::mkfifo("fifo", 0644);  // opening it must not wait for a writer
  ASSERT_EQ(::symlink("file", "link"), 0);
  EXPECT_TRUE(os->can_open_for_reading("link"));
  EXPECT_FALSE(os->can_open_for_reading("fifo"));
  EXPECT_FALSE(os->open_for_reading("fifo"));
}

TEST(PosixPlatform, ListsNeitherDotFilesNorLinksNorFifos) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  write_file("index.htm", "x");
  write_file("INDEX.HTM", "x");  // another file here
  write_file(".hidden.htm", "x");
  ::mkfifo("fifo.htm", 0644);
  ASSERT_EQ(::symlink("index.htm", "link.htm"), 0);
  std::vector<std::string> names;
  ASSERT_TRUE(os->list_ordinary_files(&names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"INDEX.HTM", "index.htm"}));
}

}  // namespace
