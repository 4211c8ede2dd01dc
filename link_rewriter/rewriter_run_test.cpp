#include "link_rewriter/rewriter_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/expected_texts.h"
#include "tests/support/fake_system.h"

namespace link_rewriter {
namespace {

using namespace std::string_literals;
using testing_support::Call;
using Files = std::map<std::string, std::string>;

const std::string kBanner = testing_support::kSalvorinBanner;
const std::string kStart = testing_support::kSalvorinStart;
const std::string kAbort = testing_support::kSalvorinAbort;

const std::string kPage = "<a href=\"b.html\">b</a><img src=x.gif>";
const std::string kRewritten = "<a href=\"b.htm \">b</a><img src=x.gif>";

/// A fault to inject: the n-th call of a kind fails.
struct Fault {
  Call call;
  int nth;
};

struct RunCase {
  const char* name;
  Files files;
  std::string keys;
  std::string expected_console;
  int expected_status;
  Files expected_files;
  std::vector<Fault> faults = {};
  std::vector<std::string> other_entries = {};
  /// What another program does to the files after an event of the run.
  std::function<void(testing_support::FakeSystem&, const std::string& event)> meanwhile = {};
};

void check_run(const RunCase& c) {
  testing_support::FakeSystem fake;
  fake.add_files(c.files);
  for (const std::string& name : c.other_entries) fake.add_folder(name);
  fake.keys = c.keys;
  for (const Fault& fault : c.faults) fake.fail(fault.call, fault.nth);
  if (c.meanwhile) fake.after = [&](const std::string& event) { c.meanwhile(fake, event); };
  int status = run_rewriter(fake);
  EXPECT_EQ(fake.output, c.expected_console) << c.name;
  EXPECT_EQ(status, c.expected_status) << c.name;
  EXPECT_EQ(fake.files(), c.expected_files) << c.name;
}

TEST(RewriterRun, GoesOnOnlyAfterYOrY) {
  const Files pages = {{"a.htm", kPage}};
  // A special key reads as 0 and the interrupt key as 3; "" is no key at all.
  for (std::string key : {"n"s, "N"s, "\r"s, " "s, "\0"s, "\x03"s, "\x1b"s, ""s}) {
    check_run({"abort", pages, key, kStart + kAbort, 1, pages});
  }
  const Files rewritten = {{"a.bak", kPage}, {"a.htm", kRewritten}};
  check_run({"Y", pages, "Y", kStart + "\nedit : [a.htm       ]", 0, rewritten});
  check_run({"y", pages, "y", kStart + "\nedit : [a.htm       ]", 0, rewritten});
}

TEST(RewriterRun, RewritesEveryHtmFileAndKeepsABackup) {
  const std::vector<RunCase> cases = {
      {"nothing to do", {}, "y", kStart, 0, {}},
      {"two pages and an image",
       {{"a.htm", kPage}, {"b.htm", "x.html"}, {"x.gif", "GIF"}},
       "y",
       kStart + "\nedit : [a.htm       ]\nedit : [b.htm       ]",
       0,
       {{"a.bak", kPage}, {"a.htm", kRewritten}, {"b.bak", "x.html"}, {"b.htm", "x.htm "},
        {"x.gif", "GIF"}}},
      {"names as stored, any case of htm, long names",
       {{"INDEX.HTM", "1.html"}, {"Mixed.Htm", "12"}, {"a long name.htm", ""},
        {"page.html", "p.html"}, {"htm", "h"}, {"x.htmx", "y"}},
       "y",
       kStart + "\nedit : [INDEX.HTM   ]\nedit : [Mixed.Htm   ]\nedit : [a long name.htm]",
       0,
       {{"INDEX.bak", "1.html"}, {"INDEX.HTM", "1.htm "}, {"Mixed.bak", "12"},
        {"Mixed.Htm", "12"}, {"a long name.bak", ""}, {"a long name.htm", ""},
        {"page.html", "p.html"}, {"htm", "h"}, {"x.htmx", "y"}}},
      {"the base ends at the first dot",
       {{"v1.2.htm", "a.html"}},
       "y",
       kStart + "\nedit : [v1.2.htm    ]",
       0,
       {{"v1.bak", "a.html"}, {"v1.2.htm", "a.htm "}}},
  };
  for (const RunCase& c : cases) check_run(c);
}

TEST(RewriterRun, AnExistingBackupIsNeverReplaced) {
  const std::vector<RunCase> cases = {
      {"a backup from an earlier run ends the run silently",
       {{"a.bak", "old"}, {"a.htm", kPage}, {"b.htm", kPage}},
       "y",
       kStart,
       1,
       {{"a.bak", "old"}, {"a.htm", kPage}, {"b.htm", kPage}}},
      {"a backup name that is no file: warned, skipped, the run fails",
       {{"a.htm", kPage}, {"b.htm", kPage}},
       "y",
       kStart + "\nwarning : exist back up file\nedit : [b.htm       ]",
       1,
       {{"a.htm", kPage}, {"b.bak", kPage}, {"b.htm", kRewritten}},
       {},
       {"a.bak"}},
  };
  for (const RunCase& c : cases) check_run(c);
}

TEST(RewriterRun, FailuresEndTheRunAndLoseNothing) {
  const Files pages = {{"a.htm", kPage}, {"b.htm", kPage}};
  const std::string first_edited = kStart + "\nedit : [a.htm       ]";
  const std::vector<RunCase> cases = {
      {"directory unreadable",
       pages,
       "y",
       kStart + kBanner + "\x1b[31mError : can not open [.]\x1b[37m\n",
       1,
       pages,
       {{Call::kList, 0}}},
      {"page cannot be opened",
       pages,
       "y",
       kStart + kBanner + "\x1b[31mError : can not open [a.htm]\x1b[37m\n",
       1,
       pages,
       {{Call::kOpenFile, 0}}},
      {"rename refused: the page is skipped, the run fails",
       pages,
       "y",
       kStart + "\nedit : [b.htm       ]",
       1,
       {{"a.htm", kPage}, {"b.bak", kPage}, {"b.htm", kRewritten}},
       {{Call::kRename, 0}}},
      {"output cannot be created",
       pages,
       "y",
       first_edited + kBanner + "\x1b[31mError : can not open [a.htm]\x1b[37m\n",
       1,
       {{"a.bak", kPage}, {"b.htm", kPage}},
       {{Call::kCreate, 0}}},
      {"write fails",
       pages,
       "y",
       first_edited + kBanner + "\x1b[31mError : can not write [a.htm]\x1b[37m\n",
       1,
       {{"a.bak", kPage}, {"b.htm", kPage}},
       {{Call::kWrite, 0}}},
      {"close fails",
       pages,
       "y",
       first_edited + kBanner + "\x1b[31mError : can not write [a.htm]\x1b[37m\n",
       1,
       {{"a.bak", kPage}, {"b.htm", kPage}},
       {{Call::kClose, 0}}},
      {"read fails",
       pages,
       "y",
       first_edited + kBanner + "\x1b[31mError : can not read [a.htm]\x1b[37m\n",
       1,
       {{"a.bak", kPage}, {"b.htm", kPage}},
       {{Call::kRead, 0}}},
  };
  for (const RunCase& c : cases) check_run(c);
}

TEST(RewriterRun, AnotherProgramChangingTheDirectoryMeanwhileCostsNoPage) {
  using testing_support::FakeSystem;
  const Files pages = {{"a.htm", kPage}, {"b.htm", kPage}};
  const std::string a_not_opened = kBanner + "\x1b[31mError : can not open [a.htm]\x1b[37m\n";
  const std::vector<RunCase> cases = {
      {"the page's name is taken between the rename and the create",
       pages,
       "y",
       kStart + "\nedit : [a.htm       ]" + a_not_opened,
       1,
       {{"a.bak", kPage}, {"a.htm", "planted"}, {"b.htm", kPage}},
       {},
       {},
       [](FakeSystem& fake, const std::string& event) {
         if (event == "rename a.htm a.bak") fake.add_file("a.htm", "planted");
       }},
      {"the page is swapped for a link after the listing",
       pages,
       "y",
       kStart + a_not_opened,
       1,
       {{"b.htm", kPage}},
       {},
       {},
       [](FakeSystem& fake, const std::string& event) {
         if (event != "list") return;
         fake.root.children.erase("a.htm");
         fake.add_link("a.htm");
       }},
      {"another file is put in the page's place after it was opened",
       pages,
       "y",
       kStart + a_not_opened,
       1,
       {{"moved", kPage}, {"a.bak", "someone else's"}, {"b.htm", kPage}},
       {},
       {},
       [](FakeSystem& fake, const std::string& event) {
         if (event != "hold" || fake.find("moved") != nullptr) return;
         fake.root.children["moved"] = fake.root.children["a.htm"];
         fake.add_file("a.htm", "someone else's");
       }},
      {"the console is gone: the run ends after the page it was in",
       pages,
       "y",
       kStart + "\nedit : [a.htm       ]",
       1,
       {{"a.bak", kPage}, {"a.htm", kRewritten}, {"b.htm", kPage}},
       {},
       {},
       [](FakeSystem& fake, const std::string& event) {
         if (event == "create a.htm") fake.output_gone = true;
       }},
  };
  for (const RunCase& c : cases) check_run(c);
}

TEST(RewriterRun, EndingSignalsAreHeldFromTheRenameToTheCloseOfTheNewPage) {
  testing_support::FakeSystem fake;
  fake.add_file("a.htm", kPage);
  fake.add_file("b.bak", "earlier");
  fake.add_file("b.htm", kPage);
  fake.add_folder("c.bak");
  fake.add_file("c.htm", kPage);
  fake.keys = "y";
  bool written_while_held = true;
  fake.after = [&](const std::string& event) {
    if (event.rfind("create", 0) == 0 || event.rfind("rename", 0) == 0) {
      written_while_held = written_while_held && fake.held;
    }
  };
  EXPECT_EQ(run_rewriter(fake), 1);  // b.bak ends the run
  // The backup is looked for after the rename of b.htm failed, signals held.
  EXPECT_EQ(fake.changes, (std::vector<std::string>{"hold", "rename a.htm a.bak", "create a.htm",
                                                    "release", "hold", "release"}));
  EXPECT_TRUE(written_while_held);
  EXPECT_FALSE(fake.held);
}

TEST(RewriterRun, ShowsControlBytesOfNamesAsQuestionMarks) {
  check_run({"a page named with escape bytes",
             {{"\x1b[2J\x1b]0;x\x07.htm", "p"}},
             "y",
             kStart + "\nedit : [?[2J?]0;x?.htm]",
             0,
             {{"\x1b[2J\x1b]0;x\x07.bak", "p"}, {"\x1b[2J\x1b]0;x\x07.htm", "p"}}});
}

TEST(RewriterRun, NameRules) {
  EXPECT_TRUE(has_htm_extension("a.htm"));
  EXPECT_TRUE(has_htm_extension("A.HtM"));
  EXPECT_TRUE(has_htm_extension("a.b.htm"));
  EXPECT_FALSE(has_htm_extension("a.html"));
  EXPECT_FALSE(has_htm_extension("a.htm.bak"));
  EXPECT_FALSE(has_htm_extension("htm"));
  EXPECT_FALSE(has_htm_extension("a.\xc8TM"));
  EXPECT_EQ(backup_name("INDEX.HTM"), "INDEX.bak");
  EXPECT_EQ(backup_name("a.b.htm"), "a.bak");
  EXPECT_EQ(backup_name(std::string(300, 'x') + ".htm"), std::string(300, 'x') + ".bak");
}

}  // namespace
}  // namespace link_rewriter
