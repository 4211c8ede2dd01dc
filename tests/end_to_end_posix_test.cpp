// End-to-end cases that need what only POSIX systems offer: FIFOs, and a
// file size limit that makes writes fail as on a full disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "tests/support/expected_texts.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_directory.h"

namespace {

using testing_support::directory_snapshot;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::write_file;
using Files = std::map<std::string, std::string>;

const std::string kQuilbex = QUILBEX_PATH;
const std::string kSalvorin = SALVORIN_PATH;
const std::string kClosing = testing_support::kQuilbexClosing;
const std::string kStart = testing_support::kSalvorinStart;

TEST(QuilbexPosix, ACacheNameThatIsNoOrdinaryFileCannotBeOpened) {
  testing_support::ScratchDirectory scratch;
  write_file("index.lst", "WTALK\r\n"
                          "http://host/a.htm" "\x0c" "C000001.HTM\r\n"
                          "http://host/b.htm" "\x0c" "C000002.HTM\r\n");
  testing_support::make_directory("C000001.HTM");
  ::mkfifo("C000002.HTM", 0644);  // opening it must not wait for a writer
  auto result = run_program(kQuilbex, {"R"});
  EXPECT_EQ(result.output, "\nwatning : can not open [C000001.HTM]"
                           "\nwatning : can not open [C000002.HTM]" + kClosing);
  EXPECT_EQ(read_file("a.htm"), "<missing>");
}

TEST(QuilbexPosix, ACopyCutShortByAFullDiskLeavesNoPartialDocument) {
  testing_support::ScratchDirectory scratch;
  const std::string big(64 * 1024, 'b');
  write_file("index.lst", "WTALK\r\n"
                          "http://host/big.jpg" "\x0c" "C000001.JPG\r\n"
                          "http://host/small.gif" "\x0c" "C000002.GIF\r\n");
  write_file("C000001.JPG", big);
  write_file("C000002.GIF", "GIF89a");
  auto result = run_program(kQuilbex, {"C"}, "", 16 * 1024);  // writes past 16 KiB fail
  EXPECT_EQ(result.status, 0);  // a failed copy is not reported, and the run goes on
  EXPECT_EQ(read_file("big.jpg"), "<missing>");
  EXPECT_EQ(read_file("C000001.JPG"), big);
  EXPECT_EQ(read_file("small.gif"), "GIF89a");
}

TEST(SalvorinPosix, AFailedWriteKeepsThePageInItsBackup) {
  testing_support::ScratchDirectory scratch;
  const std::string big(64 * 1024, 'x');
  write_file("a.htm", big + ".html");
  // Writes past 4096 bytes fail, as on a full disk.
  auto result = run_program(kSalvorin, {}, "y", 4096);
  EXPECT_EQ(result.output, kStart + "\nedit : [a.htm       ]" +
                               "\nSALVORIN ver 0.3 (C) 2026 the QUILBEX project"
                               "\n*.html -> *.htm converter for QUILBEX & MS-DOS\n"
                               "\x1b[31mError : can not write [a.htm]\x1b[37m\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(directory_snapshot(), (Files{{"a.bak", big + ".html"}}));
}


}  // namespace
