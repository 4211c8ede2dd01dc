// salvorin as a user meets it: the built program in a fresh directory of real
// files, with its key on standard input.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/expected_texts.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_directory.h"

namespace {

using testing_support::console_text;
using testing_support::directory_snapshot;
using testing_support::make_directory;
using testing_support::make_read_only;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::write_file;
using Files = std::map<std::string, std::string>;

const std::string kSalvorin = SALVORIN_PATH;
const std::string kStart = testing_support::kSalvorinStart;
const std::string kAbort = testing_support::kSalvorinAbort;

const std::string kIndex = "<html><a href=\"news.html#today\">news</a> <a href=LINKS.HTML>l</a>\r\n";
// Each ".html" loses its "l", and a space at the end of that address makes up for it, after the
// fragment in "news.htm#today ". The page therefore keeps its length.
const std::string kIndexRewritten =
    "<html><a href=\"news.htm#today \">news</a> <a href=LINKS.HTM >l</a>\r\n";

// Only names ending in .htm count, in either case: links.html and logo.gif hold ".html" too and
// must come out unchanged and without a backup.
TEST(SalvorinProgram, RewritesTheHtmFilesAndKeepsBackups) {
  testing_support::ScratchDirectory scratch;
  write_file("index.htm", kIndex);
  write_file("NEWS.HTM", "<a href=index.html>");
  write_file("links.html", "<a href=index.html>");
  write_file("logo.gif", "GIF89a.html");
  // Nothing in this page needs rewriting, yet it is still listed and backed up.
  write_file("tiny.htm", ".htm");
  make_read_only("NEWS.HTM");  // a read-only page is rewritten too
  auto result = run_program(kSalvorin, {}, "y");
  EXPECT_EQ(result.status, 0);
  const std::string start = console_text(kStart);
  EXPECT_EQ(result.output.substr(0, start.size()), start);
  // The directory's order is not fixed, so each line is looked for anywhere in the output.
  for (const char* line :
       {"\nedit : [index.htm   ]", "\nedit : [NEWS.HTM    ]", "\nedit : [tiny.htm    ]"}) {
    EXPECT_NE(result.output.find(console_text(line)), std::string::npos) << line;
  }
  // Names are padded to 12 characters, which makes all edit lines equally long. The exact total
  // then rules out a fourth line or any other message.
  EXPECT_EQ(result.output.size(), start.size() + 3 * console_text("\nedit : [index.htm   ]").size());
  // The map holds the whole directory, so a stray file fails the test as well. A backup keeps the
  // case of the page's name but ends in a lower-case .bak: NEWS.HTM gives NEWS.bak.
  EXPECT_EQ(directory_snapshot(), (Files{{"index.htm", kIndexRewritten},
                                         {"index.bak", kIndex},
                                         {"NEWS.HTM", "<a href=index.htm >"},
                                         {"NEWS.bak", "<a href=index.html>"},
                                         {"links.html", "<a href=index.html>"},
                                         {"logo.gif", "GIF89a.html"},
                                         {"tiny.htm", ".htm"},
                                         {"tiny.bak", ".htm"}}));
}

TEST(SalvorinProgram, AbortsOnAnyOtherKeyOrNoKey) {
  testing_support::ScratchDirectory scratch;
  write_file("index.htm", kIndex);
  // The empty string is input that ends without a key. One directory serves all three runs because
  // each must leave it as it was.
  for (const char* key : {"n", "\x03", ""}) {
    auto result = run_program(kSalvorin, {}, key);
    EXPECT_EQ(result.output, console_text(kStart + kAbort));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(directory_snapshot(), (Files{{"index.htm", kIndex}}));
  }
}

TEST(SalvorinProgram, AnEmptyDirectoryIsANormalRun) {
  testing_support::ScratchDirectory scratch;
  // A directory with a matching name is not a page: no edit line may appear for it. The run also
  // shows that an argument changes nothing and that a capital Y is accepted.
  make_directory("sub.htm");
  auto result = run_program(kSalvorin, {"ignored"}, "Y");
  EXPECT_EQ(result.output, console_text(kStart));
  EXPECT_EQ(result.status, 0);
}

TEST(SalvorinProgram, AnExistingBackupStopsTheRunAndLeavesLaterFilesAlone) {
  testing_support::ScratchDirectory scratch;
  write_file("a.htm", kIndex);
  write_file("a.bak", "earlier backup");
  write_file("b.htm", kIndex);
  auto result = run_program(kSalvorin, {}, "y");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_file("a.htm"), kIndex);
  EXPECT_EQ(read_file("a.bak"), "earlier backup");
  // The directory's order decides whether b.htm came before a.htm.
  const std::string b_line = console_text("\nedit : [b.htm       ]");
  const bool b_came_first = result.output.find(b_line) != std::string::npos;
  // No edit line is expected for a.htm, as its backup is found before the page is announced.
  EXPECT_EQ(result.output, console_text(kStart) + (b_came_first ? b_line : ""));
  EXPECT_EQ(read_file("b.htm"), b_came_first ? kIndexRewritten : kIndex);
  // b.bak exists only if b.htm had its turn before the run stopped.
  EXPECT_EQ(read_file("b.bak"), b_came_first ? kIndex : "<missing>");

  // A second run over rewritten pages finds their backups and stops.
  testing_support::ScratchDirectory again;
  write_file("c.htm", kIndex);
  EXPECT_EQ(run_program(kSalvorin, {}, "y").status, 0);
  auto second = run_program(kSalvorin, {}, "y");
  EXPECT_EQ(second.output, console_text(kStart));
  EXPECT_EQ(second.status, 1);
  // This is what the stop protects: a second backup would have replaced the original page with the
  // rewritten one.
  EXPECT_EQ(read_file("c.bak"), kIndex);
  EXPECT_EQ(read_file("c.htm"), kIndexRewritten);
}

TEST(SalvorinProgram, ABackupNameThatIsADirectoryIsWarnedAndSkipped) {
  testing_support::ScratchDirectory scratch;
  write_file("a.htm", kIndex);
  make_directory("a.bak");
  auto result = run_program(kSalvorin, {}, "y");
  // Unlike the plain file a.bak in the test before, which ends the run without a message, a
  // directory of that name gives this warning. The status is 1 in both cases.
  EXPECT_EQ(result.output, console_text(kStart + "\nwarning : exist back up file"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_file("a.htm"), kIndex);
}

}  // namespace
