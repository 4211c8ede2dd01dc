/*
 * Runs the converter on a fake system and checks what it prints, what it returns and which files
 * it leaves. Tests that need only files and arguments describe each run as a RunCase and hand it
 * to check_run; those that need a failing call, a small read size, folders or a hook set up a
 * FakeSystem themselves. The expected statuses follow one scheme: 0 for a finished run, even one
 * that skipped records, 1 for a missing option, an index that cannot be used or a failed rename or
 * copy, and 2 for an unknown option. The last two tests sweep one mixed index over its prefixes
 * and over several read sizes.
 */
#include "cache_converter/converter_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/cache_index.h"
#include "tests/support/expected_texts.h"
#include "tests/support/fake_system.h"

namespace cache_converter {
namespace {

using testing_support::index_record;

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;

const std::string kUsage = testing_support::kQuilbexUsage;
// Ends the expected text of each run that got the index open, including those that fail later. A
// run that stops before that ends without it.
const std::string kClosing = testing_support::kQuilbexClosing;
// Must stay above kTwoPages: constants of one source file are initialized in the order of their
// definitions, and kTwoPages is built from this one.
const std::string kHeader = testing_support::kIndexHeader;


struct RunCase {
  const char* name;
  Files files;
  std::vector<std::string> arguments;
  std::string expected_console;
  int expected_status;
  // The complete set of files after the run, the index included, so a file lost, altered or made
  // by mistake fails the row as surely as one that was not made.
  Files expected_files;
};

// The checks are EXPECT and not ASSERT, so one row can report a wrong console text, status and
// directory together; the name tells which row of a table it was.
void check_run(const RunCase& c) {
  testing_support::FakeSystem fake;
  fake.add_files(c.files);
  int status = run_converter(c.arguments, fake);
  EXPECT_EQ(fake.output, c.expected_console) << c.name;
  EXPECT_EQ(status, c.expected_status) << c.name;
  EXPECT_EQ(fake.files(), c.expected_files) << c.name;
}

const std::string kTwoPages = kHeader + index_record("http://www.example.com/docs/index.html", "C000001.HTM") +
                              index_record("http://www.example.com/img/logo.gif", "C000002.GIF");
const std::string kPage = "<html><a href=\"b.html\">b</a></html>\r\n";
// The s suffix keeps the zero bytes. Without it the string would end at the first of them, after 7
// bytes. The 0x1A and the CR LF are bytes that a file opened in text mode could change on Windows,
// so this content shows that conversion is binary.
const std::string kImage = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x1a\r\n"s;
// The extension is cut to three letters, index.html to index.htm, and the name is padded to
// twelve: index.htm has 9 characters and gets 3 spaces, logo.gif has 8 and gets 4.
const std::string kTwoPairings = "\n[C000001.HTM] -> [index.htm   ]\n[C000002.GIF] -> [logo.gif    ]";

// Without an argument the run ends with the usage alone, whether or not an index is there; an
// index that cannot be opened adds its own message. An index without records, even one of zero
// bytes, is a normal run with status 0.
TEST(ConverterRun, StartsOnlyWithAnOptionAndAnIndex) {
  const std::vector<RunCase> cases = {
      {"no argument, no index", {}, {}, kUsage, 1, {}},
      {"no argument, index present",
       {{"index.lst", kTwoPages}, {"C000001.HTM", kPage}},
       {},
       kUsage,
       1,
       {{"index.lst", kTwoPages}, {"C000001.HTM", kPage}}},
      {"no index", {}, {"R"}, kUsage + testing_support::kQuilbexIndexNotOpened, 1, {}},
      {"header only", {{"index.lst", kHeader}}, {"R"}, kClosing, 0, {{"index.lst", kHeader}}},
      {"empty index", {{"index.lst", ""}}, {"C"}, kClosing, 0, {{"index.lst", ""}}},
  };
  for (const RunCase& c : cases) check_run(c);
}

// Only the first letter of the first argument decides, in either case, so "Rename" works like "R"
// and the further "x" is ignored.
TEST(ConverterRun, RenamesOrCopiesEveryCacheFile) {
  const Files cache = {{"index.lst", kTwoPages}, {"C000001.HTM", kPage}, {"C000002.GIF", kImage}};
  const Files renamed = {{"index.lst", kTwoPages}, {"index.htm", kPage}, {"logo.gif", kImage}};
  Files copied = cache;
  // insert leaves keys that already exist alone, so index.lst stays single: 3 cache files and 2
  // new names make 5 files after a copy.
  copied.insert(renamed.begin(), renamed.end());
  const std::vector<RunCase> cases = {
      {"R", cache, {"R"}, kTwoPairings + kClosing, 0, renamed},
      {"r", cache, {"r"}, kTwoPairings + kClosing, 0, renamed},
      {"a word that begins with R, more arguments", cache, {"Rename", "x"}, kTwoPairings + kClosing,
       0, renamed},
      {"C", cache, {"C"}, kTwoPairings + kClosing, 0, copied},
      {"c", cache, {"c"}, kTwoPairings + kClosing, 0, copied},
  };
  for (const RunCase& c : cases) check_run(c);
}

// Twelve is the least width, not a limit. The name 123456789.xml has 13 characters, just what the
// name window holds, so it is printed whole, without padding, and the file gets the full name.
TEST(ConverterRun, PrintsTheDocumentNameInAFieldOfTwelveNeverCut) {
  const std::string index = kHeader + index_record("http://host/pub/123456789.xml", "C000001.XML");
  check_run({"thirteen characters",
             {{"index.lst", index}, {"C000001.XML", "<x/>"}},
             {"R"},
             "\n[C000001.XML] -> [123456789.xml]" + kClosing,
             0,
             {{"index.lst", index}, {"123456789.xml", "<x/>"}}});
}

// A skipped record changes neither the status, which stays 0, nor the records after it: a.htm is
// converted in the first two rows although the record before it was skipped.
TEST(ConverterRun, WarnsAndSkipsRecordsItCannotConvert) {
  const std::string no_name = kHeader + index_record("http://host/pub/readme", "C000001.HTM") +
                              index_record("http://host/pub/a.htm", "C000002.HTM");
  const std::string missing = kHeader + index_record("http://host/pub/gone.htm", "C000003.HTM") +
                              index_record("http://host/pub/a.htm", "C000002.HTM");
  // The address ends in a slash, so it has no document name, and its cache file does not exist
  // either. One record then gives both warnings, the one about the name first, because a missing
  // name does not stop the look for the cache file.
  const std::string both = kHeader + index_record("http://host/pub/", "C000004.HTM");
  const std::vector<RunCase> cases = {
      {"no document name",
       {{"index.lst", no_name}, {"C000001.HTM", "1"}, {"C000002.HTM", "2"}},
       {"R"},
       "\nwarning : not found file name....skip [C000001.HTM]"
       "\n[C000002.HTM] -> [a.htm       ]" + kClosing,
       0,
       {{"index.lst", no_name}, {"C000001.HTM", "1"}, {"a.htm", "2"}}},
      {"cache file missing",
       {{"index.lst", missing}, {"C000002.HTM", "2"}},
       {"C"},
       "\nwatning : can not open [C000003.HTM]"
       "\n[C000002.HTM] -> [a.htm       ]" + kClosing,
       0,
       {{"index.lst", missing}, {"C000002.HTM", "2"}, {"a.htm", "2"}}},
      {"no document name and cache file missing",
       {{"index.lst", both}},
       {"R"},
       "\nwarning : not found file name....skip [C000004.HTM]"
       "\nwatning : can not open [C000004.HTM]" + kClosing,
       0,
       {{"index.lst", both}}},
  };
  for (const RunCase& c : cases) check_run(c);
}

// Both addresses end in index.html and derive index.htm. The second rename or copy finds the name
// taken: its pairing is still printed, but no error follows and the status stays 0. The last row
// shows that the index being read is protected by the same rule.
TEST(ConverterRun, NeverReplacesAFileOfTheDocumentName) {
  const std::string same_name = kHeader + index_record("http://host/a/index.html", "C000001.HTM") +
                                index_record("http://host/b/index.html", "C000002.HTM");
  const std::string pairings =
      "\n[C000001.HTM] -> [index.htm   ]\n[C000002.HTM] -> [index.htm   ]";
  const Files cache = {{"index.lst", same_name}, {"C000001.HTM", "first"}, {"C000002.HTM", "second"}};
  Files copied = cache;
  copied["index.htm"] = "first";
  const std::vector<RunCase> cases = {
      {"R: the second keeps its cache name",
       cache,
       {"R"},
       pairings + kClosing,
       0,
       {{"index.lst", same_name}, {"index.htm", "first"}, {"C000002.HTM", "second"}}},
      {"C: the second copy is not made", cache, {"C"}, pairings + kClosing, 0, copied},
      {"R onto the index itself",
       {{"index.lst", kHeader + index_record("http://host/index.lst", "C000001.HTM")},
        {"C000001.HTM", "page"}},
       {"R"},
       "\n[C000001.HTM] -> [index.lst   ]" + kClosing,
       0,
       {{"index.lst", kHeader + index_record("http://host/index.lst", "C000001.HTM")},
        {"C000001.HTM", "page"}}},
  };
  for (const RunCase& c : cases) check_run(c);
}

// The option is judged only when a record has both a name and a cache file. The missing
// C000009.HTM is therefore still warned about, C000001.HTM triggers the usage and the error, and
// the run stops before C000002.GIF. If no record gets that far, status 2 is the only sign. An
// empty argument counts as an unknown option, not as a missing one.
TEST(ConverterRun, ReportsAnUnknownOptionAtTheFirstRecordToActOn) {
  // substr drops the header of kTwoPages, so its two records follow the missing one under a single
  // header.
  const std::string skipped_then_two = kHeader + index_record("http://host/gone.htm", "C000009.HTM") + kTwoPages.substr(kHeader.size());
  const Files cache = {{"index.lst", skipped_then_two}, {"C000001.HTM", kPage}, {"C000002.GIF", kImage}};
  const std::string only_missing = kHeader + index_record("http://host/gone.htm", "C000009.HTM");
  const std::vector<RunCase> cases = {
      {"X",
       cache,
       {"X"},
       "\nwatning : can not open [C000009.HTM]"
       "\n[C000001.HTM] -> [index.htm   ]" +
           kUsage + "\x1b[31m\nError : unknown option\x1b[37m\n" + kClosing,
       2,
       cache},
      {"empty argument",
       cache,
       {""},
       "\nwatning : can not open [C000009.HTM]"
       "\n[C000001.HTM] -> [index.htm   ]" +
           kUsage + "\x1b[31m\nError : unknown option\x1b[37m\n" + kClosing,
       2,
       cache},
      {"no record reaches the action",
       {{"index.lst", only_missing}},
       {"x"},
       "\nwatning : can not open [C000009.HTM]" + kClosing,
       2,
       {{"index.lst", only_missing}}},
  };
  for (const RunCase& c : cases) check_run(c);
}

// Four cache names lead elsewhere, and one address holds a zero byte. The cache name is the last
// eleven bytes up to the end of the extension, which is why "C:/abcdef.ghi" is reported as
// "/abcdef.ghi".
TEST(ConverterRun, NamesFromTheIndexNeverLeaveTheCurrentDirectory) {
  // The form feed is a literal of its own because a hex escape takes all hex digits that follow,
  // and the C and zeros of a cache name are such digits. Adjacent literals join into one, so the s
  // suffix on the last address covers them all and keeps its zero byte. That address's last
  // thirteen bytes are the zero and "sub/abcd.htm", which must give no document name.
  const std::string index = kHeader +
                            "http://host/a.htm" "\x0c" "sub/abc.ghi" "\r\n"     // subdirectory
                            "http://host/b.htm" "\x0c" "C:/abcdef.ghi" "\r\n"   // root directory
                            "http://host/c.htm" "\x0c" "x\\abcde.ghi" "\r\n"    // backslash
                            "http://host/d.htm" "\x0c" "C:abcde.ghi" "\r\n"     // drive
                            "http://host/x\0sub/abcd.htm"s "\x0c" "C000001.HTM" "\r\n";
  // Decoys where each name would lead, in folders of their own.
  testing_support::FakeSystem fake;
  // The files have to exist: if they were absent, "can not open" would be printed for that reason
  // alone and would prove nothing about the names.
  fake.add_files({{"index.lst", index},
                  {"sub/abc.ghi", "subdirectory"},
                  {"/abcdef.ghi", "root"},
                  {"x\\abcde.ghi", "backslash"},
                  {"C:abcde.ghi", "drive"},
                  {"C000001.HTM", "page"}});
  const Files before = fake.snapshot(".");
  EXPECT_EQ(run_converter({"R"}, fake), 0);
  EXPECT_EQ(fake.output,
            "\nwatning : can not open [sub/abc.ghi]"
            "\nwatning : can not open [/abcdef.ghi]"
            "\nwatning : can not open [x\\abcde.ghi]"
            "\nwatning : can not open [C:abcde.ghi]"
            "\nwarning : not found file name....skip [C000001.HTM]" +
                kClosing);
  EXPECT_EQ(fake.snapshot("."), before);
  EXPECT_EQ(fake.snapshot(".").at("sub/abc.ghi"), "subdirectory");
}

// The file with the escape bytes in its name does exist, so the first warning shows that such a
// name is refused and not merely unfound. Each control byte is printed as one question mark, while
// the printable rest of the sequence stays.
TEST(ConverterRun, ShowsControlBytesOfNamesAsQuestionMarksAndNeverUsesSuchNames) {
  // Seven bytes that move the cursor up and clear the screen, as a cache file
  // name, and a document name that would set the terminal's title.
  const std::string index = kHeader +
                            "http://host/a.htm" "\x0c" "C:\\CACHE\\\x1b[9A\x1b[J.HTM\r\n"
                            "http://host/\x1b]0;x\x07.htm" "\x0c" "C000001.HTM\r\n"
                            "http://host/b.htm" "\x0c" "C000002.HTM\r\n";
  const Files files = {{"index.lst", index},
                       {"\x1b[9A\x1b[J.HTM", "planted"},
                       {"C000001.HTM", "1"},
                       {"C000002.HTM", "2"}};
  // Only the third record, with two plain names, adds a file.
  Files after = files;
  after["b.htm"] = "2";
  check_run({"escape bytes",
             files,
             {"C"},
             "\nwatning : can not open [?[9A?[J.HTM]"
             "\nwarning : not found file name....skip [C000001.HTM]"
             "\n[C000002.HTM] -> [b.htm       ]" + kClosing,
             0,
             after});
}

// Records are found by their CR LF, so this index yields none. Unlike the empty index, which ends
// with status 0, it gets a warning and status 1, and its existing cache file is left alone.
TEST(ConverterRun, AnIndexWhoseLineEndsWereTurnedIntoLineFeedsIsReported) {
  const std::string index = "WTALK CACHE 1.5\n"
                            "http://host/a.htm" "\x0c" "C000001.HTM 12\n";
  check_run({"LF only",
             {{"index.lst", index}, {"C000001.HTM", "a"}},
             {"C"},
             "\nwarning : no CR LF in [index.lst] (copied as text?)" + kClosing,
             1,
             {{"index.lst", index}, {"C000001.HTM", "a"}}});
}

// A name already taken passes in silence with status 0; any other failure prints an error in red
// after the pairing and makes the final status 1.
TEST(ConverterRun, ReportsARenameOrCopyThatFailedForAnotherReasonThanAnExistingName) {
  struct Case {
    const char* option;
    testing_support::Call call;
    std::string expected_console;
  };
  const std::vector<Case> cases = {
      {"C", testing_support::Call::kCopy,
       "\n[C000001.HTM] -> [index.htm   ]"
       "\x1b[31m\nError : can not copy [C000001.HTM]\x1b[37m"
       "\n[C000002.GIF] -> [logo.gif    ]" + kClosing},
      {"R", testing_support::Call::kRename,
       "\n[C000001.HTM] -> [index.htm   ]"
       "\x1b[31m\nError : can not rename [C000001.HTM]\x1b[37m"
       "\n[C000002.GIF] -> [logo.gif    ]" + kClosing},
  };
  for (const Case& c : cases) {
    testing_support::FakeSystem fake;
    fake.add_file("index.lst", kTwoPages);
    fake.add_file("C000001.HTM", kPage);
    fake.add_file("C000002.GIF", kImage);
    // The count starts at zero: this fails the first rename or copy and lets the second through.
    fake.fail(c.call, 0);
    EXPECT_EQ(run_converter({c.option}, fake), 1) << c.option;
    EXPECT_EQ(fake.output, c.expected_console) << c.option;
    // The run went on: the second record was converted.
    EXPECT_EQ(fake.content("logo.gif"), kImage) << c.option;
    EXPECT_EQ(fake.content("index.htm"), "<missing>") << c.option;
  }
}

// A record is acted on when the third byte of its extension arrives, not at its line end.
// "C000001.HTM" at the very end is thus complete, while "C000001.HT" is dropped without a message,
// though files of both names are there to be renamed.
TEST(ConverterRun, EndOfIndexInsideARecord) {
  const std::string last_without_line_end = kHeader + "http://host/a.htm" "\x0c" "C000001.HTM";
  const std::string cut_in_extension = kHeader + "http://host/a.htm" "\x0c" "C000001.HT";
  // The warning is printed in two steps: the text up to "skip" once the address turns out to have
  // no name, the bracketed cache name when that is complete. Here the index ends between the two.
  const std::string no_name_cut = kHeader + "http://host/readme" "\x0c" "C0000";
  const std::vector<RunCase> cases = {
      {"last line without CR LF is converted",
       {{"index.lst", last_without_line_end}, {"C000001.HTM", "a"}},
       {"R"},
       "\n[C000001.HTM] -> [a.htm       ]" + kClosing,
       0,
       {{"index.lst", last_without_line_end}, {"a.htm", "a"}}},
      {"cut inside the extension: not acted on",
       {{"index.lst", cut_in_extension}, {"C000001.HT", "a"}, {"C000001.HTM", "a"}},
       {"R"},
       kClosing,
       0,
       {{"index.lst", cut_in_extension}, {"C000001.HT", "a"}, {"C000001.HTM", "a"}}},
      {"cut before the dot after a warning: nothing more printed",
       {{"index.lst", no_name_cut}},
       {"R"},
       "\nwarning : not found file name....skip" + kClosing,
       0,
       {{"index.lst", no_name_cut}}},
  };
  for (const RunCase& c : cases) check_run(c);
}

// The second read fails in the middle of a record. The run must report it with status 1 and not
// take the bytes so far for a whole index, which would end with status 0.
TEST(ConverterRun, AReadErrorIsNotTheEndOfTheIndex) {
  testing_support::FakeSystem fake;
  fake.add_file("index.lst", kTwoPages);
  fake.add_file("C000001.HTM", kPage);
  fake.add_file("C000002.GIF", kImage);
  fake.read_size = kHeader.size() + 60;  // the first read ends inside the first record
  fake.fail(testing_support::Call::kRead, 1);
  EXPECT_EQ(run_converter({"R"}, fake), 1);
  EXPECT_EQ(fake.output, testing_support::kQuilbexIndexNotRead + kClosing);
  EXPECT_EQ(fake.changes, std::vector<std::string>{});
}

// The extension is taken as three bytes, whatever they are: here H, CR and LF. The line end is
// used up that way, so the record of C000002.HTM is passed over as the rest of the same line, and
// conversion resumes with C000003.HTM.
TEST(ConverterRun, AShortExtensionPassesOverTheNextRecord) {
  const std::string index = kHeader +
                            "http://host/a.htm" "\x0c" "C000001.H\r\n"  // extension of one letter
                            "http://host/b.htm" "\x0c" "C000002.HTM\r\n"
                            "http://host/c.htm" "\x0c" "C000003.HTM\r\n";
  const Files files = {{"index.lst", index}, {"C000002.HTM", "b"}, {"C000003.HTM", "c"}};
  check_run({"short extension",
             files,
             {"R"},
             "\nwatning : can not open [C000001.H\r\n]"
             "\n[C000003.HTM] -> [c.htm       ]" + kClosing,
             0,
             {{"index.lst", index}, {"C000002.HTM", "b"}, {"c.htm", "c"}}});
}

// A cache from DOS names its files in capitals; a copy may hold them in any
// letter case. Each row runs on a fake that tells letter cases apart, as
// Linux does, and, where a directory can hold its files, on one that finds
// names in any letter case itself, as Windows does.
TEST(ConverterRun, FindsTheIndexAndItsCacheFilesInAnyLetterCase) {
  const std::string index = kHeader + index_record("http://host/Index.html", "C000001.HTM") +
                            index_record("http://host/logo.gif", "C000002.GIF");
  const std::string pairings = "\n[C000001.HTM] -> [Index.htm   ]\n[C000002.GIF] -> [logo.gif    ]";
  const std::string not_first =
      "\nwatning : can not open [C000001.HTM]\n[C000002.GIF] -> [logo.gif    ]" + kClosing;
  const std::string no_index = kUsage + testing_support::kQuilbexIndexNotOpened;
  struct Case {
    const char* what;
    Files files;
    std::vector<std::string> directories;
    const char* option;
    std::string console;
    int status;
    Files after;
    bool windows_too;  ///< whether a directory that ignores letter case can hold the files
  };
  // The rows fix the order of choice: the exact name wins, otherwise a single file that differs
  // only in letter case is taken, and two such files count as none. A folder is never taken, and
  // one with the exact name also hides a file in another case.
  const std::vector<Case> cases = {
      {"as the index names them",
       {{"index.lst", index}, {"C000001.HTM", kPage}, {"C000002.GIF", kImage}},
       {},
       "R",
       pairings + kClosing,
       0,
       {{"index.lst", index}, {"Index.htm", kPage}, {"logo.gif", kImage}},
       true},
      {"all in capitals, as a copy off a FAT disk holds them",
       {{"INDEX.LST", index}, {"C000001.HTM", kPage}, {"C000002.GIF", kImage}},
       {},
       "C",
       pairings + kClosing,
       0,
       {{"INDEX.LST", index},
        {"C000001.HTM", kPage},
        {"C000002.GIF", kImage},
        {"Index.htm", kPage},
        {"logo.gif", kImage}},
       true},
      {"in small letters: renamed to the names as derived",
       {{"index.lst", index}, {"c000001.htm", kPage}, {"c000002.gif", kImage}},
       {},
       "R",
       pairings + kClosing,
       0,
       {{"index.lst", index}, {"Index.htm", kPage}, {"logo.gif", kImage}},
       true},
      {"in mixed letters: copied",
       {{"Index.Lst", index}, {"C000001.htm", kPage}, {"c000002.GIF", kImage}},
       {},
       "C",
       pairings + kClosing,
       0,
       {{"Index.Lst", index},
        {"C000001.htm", kPage},
        {"c000002.GIF", kImage},
        {"Index.htm", kPage},
        {"logo.gif", kImage}},
       true},
      {"two other cases: neither is taken",
       {{"index.lst", index}, {"c000001.htm", "one"}, {"C000001.htm", "two"}, {"C000002.GIF", kImage}},
       {},
       "R",
       not_first,
       0,
       {{"index.lst", index}, {"c000001.htm", "one"}, {"C000001.htm", "two"}, {"logo.gif", kImage}},
       false},
      {"the name itself beside another case: the name itself",
       {{"index.lst", index}, {"C000001.HTM", kPage}, {"c000001.htm", "other"}, {"C000002.GIF", kImage}},
       {},
       "R",
       pairings + kClosing,
       0,
       {{"index.lst", index}, {"Index.htm", kPage}, {"c000001.htm", "other"}, {"logo.gif", kImage}},
       false},
      {"a directory of that name in another case",
       {{"index.lst", index}, {"C000002.GIF", kImage}},
       {"c000001.htm"},
       "R",
       not_first,
       0,
       {{"index.lst", index}, {"logo.gif", kImage}},
       true},
      {"a directory of that very name beside a file in another case",
       {{"index.lst", index}, {"c000001.htm", kPage}, {"C000002.GIF", kImage}},
       {"C000001.HTM"},
       "C",
       not_first,
       0,
       {{"index.lst", index}, {"c000001.htm", kPage}, {"C000002.GIF", kImage}, {"logo.gif", kImage}},
       false},
      {"the index in two other cases",
       {{"INDEX.LST", index}, {"Index.lst", index}, {"C000001.HTM", kPage}},
       {},
       "R",
       no_index,
       1,
       {{"INDEX.LST", index}, {"Index.lst", index}, {"C000001.HTM", kPage}},
       false},
      {"a directory index.lst beside a file INDEX.LST",
       {{"INDEX.LST", index}, {"C000001.HTM", kPage}},
       {"index.lst"},
       "R",
       no_index,
       1,
       {{"INDEX.LST", index}, {"C000001.HTM", kPage}},
       false},
  };
  for (const Case& c : cases) {
    for (const bool ignores_letter_case : {false, true}) {
      if (ignores_letter_case && !c.windows_too) continue;
      const std::string what =
          std::string(c.what) + (ignores_letter_case ? ", ignoring letter case" : "");
      testing_support::FakeSystem fake;
      fake.ignores_letter_case = ignores_letter_case;
      fake.add_files(c.files);
      for (const std::string& name : c.directories) fake.add_folder(name);
      EXPECT_EQ(run_converter({c.option}, fake), c.status) << what;
      EXPECT_EQ(fake.output, c.console) << what;
      EXPECT_EQ(fake.files(), c.after) << what;
      // At most one, not exactly one: rows whose names all match need no listing.
      EXPECT_LE(fake.calls(testing_support::Call::kList), 1) << what;
    }
  }
}

// The directory is listed the first time a name is missing as the index
// gives it, and that listing serves the rest of the run.
TEST(ConverterRun, ListsTheDirectoryOnceAndOnlyForANameMissingAsItIsGiven) {
  const std::string index = kHeader + index_record("http://host/a.htm", "C000001.HTM") +
                            index_record("http://host/b.htm", "C000002.HTM");
  testing_support::FakeSystem exact;
  exact.add_files({{"index.lst", index}, {"C000001.HTM", "a"}, {"C000002.HTM", "b"}});
  EXPECT_EQ(run_converter({"C"}, exact), 0);
  EXPECT_EQ(exact.calls(testing_support::Call::kList), 0);
  testing_support::FakeSystem small_letters;
  small_letters.add_files({{"INDEX.LST", index}, {"c000001.htm", "a"}, {"c000002.htm", "b"}});
  EXPECT_EQ(run_converter({"R"}, small_letters), 0);
  // Three names are missing as given, the index and both cache files, yet one listing answers for
  // all.
  EXPECT_EQ(small_letters.calls(testing_support::Call::kList), 1);
  // The parentheses around Files{...} are needed: the preprocessor does not group by braces and
  // would split the macro's arguments at the commas inside.
  EXPECT_EQ(small_letters.files(), (Files{{"INDEX.LST", index}, {"a.htm", "a"}, {"b.htm", "b"}}));
  // Where the directory cannot be listed, names in all capitals or all
  // small letters are still found, and those in mixed case are not.
  testing_support::FakeSystem unlisted;
  // Without a listing only fixed spellings can be tried: INDEX.LST and c000001.htm are found, but
  // C000002.htm mixes capitals and small letters.
  unlisted.add_files({{"INDEX.LST", index}, {"c000001.htm", "a"}, {"C000002.htm", "b"}});
  unlisted.fail(testing_support::Call::kList);
  EXPECT_EQ(run_converter({"R"}, unlisted), 0);
  EXPECT_EQ(unlisted.output,
            "\n[C000001.HTM] -> [a.htm       ]"
            "\nwatning : can not open [C000002.HTM]" +
                kClosing);
  EXPECT_EQ(unlisted.files(), (Files{{"INDEX.LST", index}, {"a.htm", "a"}, {"C000002.htm", "b"}}));
  testing_support::FakeSystem unlisted_index;
  // The same limit applies to the index, and there it ends the run, as if no index existed.
  unlisted_index.add_files({{"Index.lst", index}, {"C000001.HTM", "a"}});
  unlisted_index.fail(testing_support::Call::kList);
  EXPECT_EQ(run_converter({"R"}, unlisted_index), 1);
  EXPECT_EQ(unlisted_index.output, kUsage + testing_support::kQuilbexIndexNotOpened);
  // The listing is not taken again: a name in mixed case made after it is
  // not found.
  testing_support::FakeSystem later;
  later.add_files({{"index.lst", index}, {"c000001.htm", "a"}});
  // The hook fires on the first rename, when the listing has already been taken to find
  // c000001.htm. The event text also shows that the rename uses the name as it is on disk.
  later.after = [&later](const std::string& event) {
    if (event == "rename c000001.htm a.htm") later.add_file("C000002.htm", "made later");
  };
  EXPECT_EQ(run_converter({"R"}, later), 0);
  EXPECT_EQ(later.output,
            "\n[C000001.HTM] -> [a.htm       ]"
            "\nwatning : can not open [C000002.HTM]" +
                kClosing);
  EXPECT_EQ(later.calls(testing_support::Call::kList), 1);
}

/// A realistic index with every kind of record, for the sweeps below.
std::string mixed_index() {
  // Of the six records three lead to a rename: C000001.HTM, C000003.GIF and C000004.HTM. The
  // window of the readme address is "le.com/readme", whose only dot lies before the slash, so it
  // has no document name.
  return kHeader + index_record("http://www.example.com/index.html", "C000001.HTM") +
         index_record("http://www.example.com/readme", "C000002.TXT") +
         index_record("http://www.example.com/img/logo.gif", "C000003.GIF") +
         "x.gif" "\x0c" "ab.gif\r\n" + index_record("http://www.example.com/gone.htm", "C000009.HTM") +
         index_record("http://www.example.com/a/verylongname.html", "C000004.HTM");
}

// C000009.HTM is left out, so the record of gone.htm meets a missing file.
Files mixed_cache() {
  return {{"index.lst", mixed_index()}, {"C000001.HTM", "1"}, {"C000002.TXT", "2"},
          {"C000003.GIF", "3"},         {"C000004.HTM", "4"}};
}

TEST(ConverterRun, EveryPrefixOfAnIndexEndsCleanlyAndActsOnlyOnWholeRecords) {
  const std::string index = mixed_index();
  testing_support::FakeSystem whole;
  whole.add_files(mixed_cache());
  ASSERT_EQ(run_converter({"R"}, whole), 0);
  // Without this check the sweep could pass on a run that changes nothing.
  ASSERT_EQ(whole.changes.size(), 3u);

  std::size_t previous = 0;
  for (std::size_t length = 0; length <= index.size(); ++length) {
    testing_support::FakeSystem fake;
    fake.add_files(mixed_cache());
    const std::string prefix = index.substr(0, length);
    // Has to follow add_files, which puts in the whole index; this replaces it with the prefix.
    fake.add_file("index.lst", prefix);
    // A prefix that ends inside the header line holds no CR LF at all.
    const bool no_line_end = !prefix.empty() && prefix.find('\r') == std::string::npos;
    ASSERT_EQ(run_converter({"R"}, fake), no_line_end ? 1 : 0) << length;
    ASSERT_GE(fake.changes.size(), previous) << length;
    // Also keeps the index into whole.changes below within range. Together with the loop it says
    // that a prefix makes the first changes of the full run, in the same order, and no others.
    ASSERT_LE(fake.changes.size(), whole.changes.size()) << length;
    for (std::size_t i = 0; i < fake.changes.size(); ++i) {
      ASSERT_EQ(fake.changes[i], whole.changes[i]) << length;
    }
    ASSERT_EQ(fake.output.substr(fake.output.size() - kClosing.size()), kClosing) << length;
    previous = fake.changes.size();
  }
}

TEST(ConverterRun, TheSizeOfReadsChangesNothing) {
  testing_support::FakeSystem whole;
  whole.add_files(mixed_cache());
  run_converter({"C"}, whole);
  // With one byte per read, each address, CR LF and extension is spread over several reads, so
  // state lost between two reads would show up as a difference.
  for (std::size_t read_size : {1, 2, 3, 7, 13, 100}) {
    testing_support::FakeSystem fake;
    fake.add_files(mixed_cache());
    fake.read_size = read_size;
    run_converter({"C"}, fake);
    EXPECT_EQ(fake.output, whole.output) << read_size;
    EXPECT_EQ(fake.files(), whole.files()) << read_size;
  }
}

}  // namespace
}  // namespace cache_converter
