// The promises of platform.h, checked on every implementation with the same
// cases: the native one of this build on a real file system in a scratch
// directory, and the in-memory fake that most other tests run on, so that no
// test on the fake passes on behaviour no real system has. Each system's own
// cases are in its own test file.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/fake_platform.h"
#include "tests/support/scratch_directory.h"

namespace {

using platform::NoReplaceResult;
using testing_support::binary_bytes;
using testing_support::read_all;
using Files = std::map<std::string, std::string>;

/// One implementation, with the means to set up its files and look at them.
class Implementation {
 public:
  // The fixture destroys implementations through a pointer to this base, and the native one must
  // then clean up its scratch directory.
  virtual ~Implementation() = default;
  // The implementation keeps ownership; the reference is good for as long as the implementation
  // lives.
  virtual platform::Platform& system() = 0;
  virtual void add_file(const std::string& name, const std::string& bytes) = 0;
  // The directory appears in files() as "<not a file>", so tests can check that it is still in
  // place after a refused operation.
  virtual void add_directory(const std::string& name) = 0;
  /// False where no symbolic link can be made.
  virtual bool add_link(const std::string& target, const std::string& name) = 0;
  /// Every name and its bytes; what is no ordinary file shows "<not a file>".
  virtual Files files() = 0;
};

class NativeImplementation : public Implementation {
 public:
  platform::Platform& system() override { return *system_; }
  void add_file(const std::string& name, const std::string& bytes) override {
    testing_support::write_file(name, bytes);
  }
  void add_directory(const std::string& name) override { testing_support::make_directory(name); }
  bool add_link(const std::string& target, const std::string& name) override {
    return testing_support::make_symbolic_link(target, name);
  }
  Files files() override { return testing_support::directory_snapshot(); }

 private:
  // Declared before `system_` on purpose: members are built in this order and destroyed in
  // reverse, so the directory stands for the whole life of the system that works in it.
  testing_support::ScratchDirectory scratch_;
  std::unique_ptr<platform::Platform> system_ = platform::make_native_platform();
};

class FakeImplementation : public Implementation {
 public:
  /// A fake that finds names in any letter case itself, as Windows does, or
  /// one that tells letter cases apart, as Linux does.
  explicit FakeImplementation(bool ignores_letter_case) {
    fake_.ignores_letter_case = ignores_letter_case;
  }
  platform::Platform& system() override { return fake_; }
  void add_file(const std::string& name, const std::string& bytes) override {
    fake_.add_file(name, bytes);
  }
  // The fake notes a directory by name alone, in the same list as links: for these tests both are
  // simply names that are taken but are no ordinary file.
  void add_directory(const std::string& name) override { fake_.other_entries.push_back(name); }
  // The target is dropped. The contract forbids following a link, so where it leads must make no
  // difference to a result.
  bool add_link(const std::string&, const std::string& name) override {
    fake_.other_entries.push_back(name);
    return true;
  }
  Files files() override {
    Files all = fake_.snapshot();
    // Entered after the ordinary files, so a name present in both would show as "<not a file>".
    for (const std::string& name : fake_.other_entries) all[name] = "<not a file>";
    return all;
  }

 private:
  testing_support::FakePlatform fake_;
};

// One parameter of the suite. It holds a function that builds the implementation rather than a
// finished one, so that each test starts with empty files of its own.
struct Kind {
  // Becomes part of the test's name, where GoogleTest accepts letters, digits and underscores, and
  // must differ from the other kinds' names.
  const char* name;
  std::function<std::unique_ptr<Implementation>()> make;
};

// Each case below runs once for each Kind. It sets the scene through files(), acts through os()
// and compares files() afterwards. The implementation is a member of the fixture, so it outlives
// the open files that a test body holds in local variables.
class PlatformContract : public testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { implementation_ = GetParam().make(); }
  Implementation& files() { return *implementation_; }
  platform::Platform& os() { return implementation_->system(); }

  /// Bytes written through an output file, which is then closed.
  static bool write_and_close(platform::OutputFile& output, const std::string& bytes) {
    const bool written =
        output.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // close() stands first so that it runs even after a failed write; the other way round, &&
    // would skip it. A failure of either one makes the result false.
    return output.close() && written;
  }

 private:
  std::unique_ptr<Implementation> implementation_;
};

// The plain rename() of POSIX silently replaces an existing file, which is what this contract
// rules out. The first comparison shows that a refused rename leaves its source in place too, and
// the last that a missing source is told apart from a taken target.
TEST_P(PlatformContract, RenameNeverReplaces) {
  files().add_file("a", "first");
  files().add_file("b", "second");
  files().add_directory("dir");
  EXPECT_EQ(os().rename_no_replace("a", "b"), NoReplaceResult::kTargetExists);
  EXPECT_EQ(os().rename_no_replace("a", "dir"), NoReplaceResult::kTargetExists);
  EXPECT_EQ(files().files(), (Files{{"a", "first"}, {"b", "second"}, {"dir", "<not a file>"}}));
  EXPECT_EQ(os().rename_no_replace("a", "c"), NoReplaceResult::kDone);
  EXPECT_EQ(os().rename_no_replace("missing", "d"), NoReplaceResult::kFailed);
  EXPECT_EQ(files().files(), (Files{{"b", "second"}, {"c", "first"}, {"dir", "<not a file>"}}));
}

// Follows the steps of rewriting a page: open it, move it aside to PAGE.bak, then create a new
// file under the old name. The open input stands for the file, not for the name it was opened by.
TEST_P(PlatformContract, AnOpenInputReadsOnAcrossARenameAndKnowsItsName) {
  files().add_file("PAGE.HTM", "content");
  files().add_file("OTHER.HTM", "other");
  auto input = os().open_for_reading("PAGE.HTM");
  ASSERT_TRUE(input);
  EXPECT_TRUE(os().is_same_file("PAGE.HTM", *input));
  ASSERT_EQ(os().rename_no_replace("PAGE.HTM", "PAGE.bak"), NoReplaceResult::kDone);
  EXPECT_TRUE(os().is_same_file("PAGE.bak", *input));
  // Nothing has the old name at this moment; a missing file must give false.
  EXPECT_FALSE(os().is_same_file("PAGE.HTM", *input));
  EXPECT_FALSE(os().is_same_file("OTHER.HTM", *input));
  auto output = os().create_no_replace("PAGE.HTM", *input);
  ASSERT_TRUE(output);
  // Read after the new PAGE.HTM has been created, so an implementation that looked the name up
  // again would not return the old content here.
  EXPECT_EQ(read_all(*input), "content");
  EXPECT_TRUE(write_and_close(*output, "new content"));
  EXPECT_EQ(files().files(),
            (Files{{"PAGE.bak", "content"}, {"PAGE.HTM", "new content"}, {"OTHER.HTM", "other"}}));
}

TEST_P(PlatformContract, AFilePutInTheOpenFilesPlaceIsAnotherFile) {
  files().add_file("page.htm", "page");
  files().add_file("planted", "someone else's");
  auto input = os().open_for_reading("page.htm");
  ASSERT_TRUE(input);
  ASSERT_EQ(os().rename_no_replace("page.htm", "moved"), NoReplaceResult::kDone);
  ASSERT_EQ(os().rename_no_replace("planted", "page.htm"), NoReplaceResult::kDone);
  // After the two renames the name is in use again, but by the planted file. Comparing names would
  // say true here, so the identity of the file itself has to decide.
  EXPECT_FALSE(os().is_same_file("page.htm", *input));
  EXPECT_TRUE(os().is_same_file("moved", *input));
}

TEST_P(PlatformContract, CreateNeverReplacesAndWritesEveryByte) {
  files().add_file("model", "x");
  files().add_file("page.htm", "old content");
  files().add_directory("dir");
  auto model = os().open_for_reading("model");
  ASSERT_TRUE(model);
  EXPECT_FALSE(os().create_no_replace("page.htm", *model));
  EXPECT_FALSE(os().create_no_replace("dir", *model));
  // An empty name must be refused like a taken one.
  EXPECT_FALSE(os().create_no_replace("", *model));
  // The length 5 is given because the literal holds a zero byte, at which it would otherwise end.
  // That byte, 0x1a and the line ends are what a file opened in text mode on Windows may change or
  // stop at. With the 70 KiB that follow, 71685 bytes are written in one call, more than 64 KiB.
  const std::string bytes = std::string("n\0\x1a\r\n", 5) + binary_bytes(70 * 1024);
  auto output = os().create_no_replace("new.htm", *model);
  ASSERT_TRUE(output);
  EXPECT_TRUE(write_and_close(*output, bytes));
  EXPECT_EQ(files().files(), (Files{{"model", "x"},
                                    {"page.htm", "old content"},
                                    {"dir", "<not a file>"},
                                    {"new.htm", bytes}}));
}

TEST_P(PlatformContract, CopyIsExactNeverReplacesAndLeavesNoTemporaryFile) {
  // That is 307217 bytes, an odd number, so a copy made in blocks of an even size ends with a
  // short one, which must be neither dropped nor padded.
  const std::string bytes = binary_bytes(300 * 1024 + 17);
  files().add_file("C000001.GIF", bytes);
  files().add_file("index.htm", "keep");
  files().add_directory("dir");
  EXPECT_EQ(os().copy_no_replace("C000001.GIF", "logo.gif"), NoReplaceResult::kDone);
  EXPECT_EQ(os().copy_no_replace("C000001.GIF", "index.htm"), NoReplaceResult::kTargetExists);
  EXPECT_EQ(os().copy_no_replace("C000001.GIF", "dir"), NoReplaceResult::kTargetExists);
  EXPECT_EQ(os().copy_no_replace("missing", "new"), NoReplaceResult::kFailed);
  // A directory as the source fails, while as the target, two lines up, it counts as an existing
  // name.
  EXPECT_EQ(os().copy_no_replace("dir", "new"), NoReplaceResult::kFailed);
  // Compares the whole directory after all five calls, so a temporary file left by the successful
  // copy or by a refused one would show up as an extra name.
  EXPECT_EQ(files().files(), (Files{{"C000001.GIF", bytes},
                                    {"logo.gif", bytes},
                                    {"index.htm", "keep"},
                                    {"dir", "<not a file>"}}));
}

TEST_P(PlatformContract, OpensOnlyOrdinaryFiles) {
  files().add_file("file", "x");
  files().add_directory("dir");
  EXPECT_TRUE(os().can_open_for_reading("file"));
  EXPECT_TRUE(os().open_for_reading("file"));
  // can_open_for_reading() and open_for_reading() must agree on each name, since a caller may ask
  // the first and then rely on the second.
  for (const char* name : {"dir", "missing", ""}) {
    EXPECT_FALSE(os().can_open_for_reading(name)) << name;
    EXPECT_FALSE(os().open_for_reading(name)) << name;
  }
}

TEST_P(PlatformContract, ASymbolicLinkIsNeverFollowed) {
  files().add_file("secret", "not for the page");
  files().add_file("C000001.HTM", "cache file");
  if (!files().add_link("secret", "page.htm") || !files().add_link("secret", "index.htm") ||
      !files().add_link("C000001.HTM", "C000002.HTM")) {
    GTEST_SKIP() << "no symbolic links here";
  }
  auto model = os().open_for_reading("C000001.HTM");
  ASSERT_TRUE(model);
  EXPECT_FALSE(os().can_open_for_reading("page.htm"));
  EXPECT_FALSE(os().open_for_reading("page.htm"));
  // Opening through the link for writing would change "secret"; a link counts as a taken name,
  // wherever it leads.
  EXPECT_FALSE(os().create_no_replace("page.htm", *model));
  EXPECT_EQ(os().copy_no_replace("C000001.HTM", "index.htm"), NoReplaceResult::kTargetExists);
  // Here the link is the source. It leads to an ordinary file that could be copied, and the copy
  // still has to fail.
  EXPECT_EQ(os().copy_no_replace("C000002.HTM", "new.htm"), NoReplaceResult::kFailed);
  EXPECT_EQ(os().rename_no_replace("C000001.HTM", "page.htm"), NoReplaceResult::kTargetExists);
  std::vector<std::string> names;
  ASSERT_TRUE(os().list_ordinary_files(&names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"C000001.HTM", "secret"}));
  // The bytes of "secret" are unchanged and the three links are still links, so no call wrote
  // through one or put a file in its place.
  EXPECT_EQ(files().files(), (Files{{"secret", "not for the page"},
                                    {"C000001.HTM", "cache file"},
                                    {"C000002.HTM", "<not a file>"},
                                    {"page.htm", "<not a file>"},
                                    {"index.htm", "<not a file>"}}));
}

TEST_P(PlatformContract, ListsOrdinaryFilesByTheirStoredNames) {
  for (const char* name : {"INDEX.HTM", "Mixed.Htm", "a long name.html", "x.bak"}) {
    files().add_file(name, "x");
  }
  files().add_directory("dir.htm");
  std::vector<std::string> names;
  ASSERT_TRUE(os().list_ordinary_files(&names));
  std::sort(names.begin(), names.end());
  // Letter case comes back as stored, also from the fake that ignores it when it finds names.
  // Capitals sort before small letters, and dir.htm is absent although its name looks like a page.
  EXPECT_EQ(names,
            (std::vector<std::string>{"INDEX.HTM", "Mixed.Htm", "a long name.html", "x.bak"}));
}

TEST_P(PlatformContract, ALookupFindsEveryNameInAnyLetterCase) {
  files().add_file("INDEX.LST", "index");
  files().add_file("c000001.htm", "page");
  files().add_directory("C000002.GIF");
  platform::NameLookup names;
  ASSERT_TRUE(os().list_names_in_any_case(&names));
  // Pairs a name as asked for with the bytes it must lead to. Both stored files are asked for in
  // capitals and in small letters, so an exact match and a match in another case are each tried
  // for both.
  for (const auto& [asked, bytes] : std::map<std::string, std::string>{{"index.lst", "index"},
                                                                      {"INDEX.LST", "index"},
                                                                      {"C000001.HTM", "page"},
                                                                      {"c000001.htm", "page"}}) {
    const platform::FoundName found = names.find(asked);
    ASSERT_FALSE(found.ambiguous()) << asked;
    // Uses the name that was found, not the one asked for: where letter cases differ, "index.lst"
    // would not open a file stored as INDEX.LST.
    EXPECT_TRUE(os().can_open_for_reading(found.name)) << asked;
    auto input = os().open_for_reading(found.name);
    ASSERT_TRUE(input) << asked;
    EXPECT_EQ(read_all(*input), bytes) << asked;
  }
  // What is found is only ever what the directory holds.
  EXPECT_FALSE(os().can_open_for_reading(names.find("c000002.gif").name));
  // No such file exists, so whatever name the lookup gives back must not open.
  EXPECT_FALSE(os().can_open_for_reading(names.find("C000003.GIF").name));
  EXPECT_EQ(os().copy_no_replace(names.find("index.lst").name, "index.bak"),
            NoReplaceResult::kDone);
  EXPECT_EQ(os().rename_no_replace(names.find("C000001.HTM").name, "index.htm"),
            NoReplaceResult::kDone);
  EXPECT_EQ(files().files(), (Files{{"INDEX.LST", "index"},
                                    {"index.bak", "index"},
                                    {"index.htm", "page"},
                                    {"C000002.GIF", "<not a file>"}}));
}

TEST_P(PlatformContract, RemovesFiles) {
  files().add_file("partial", "x");
  EXPECT_TRUE(os().remove_file("partial"));
  // The file is gone by now, and removing a missing file is reported as a failure.
  EXPECT_FALSE(os().remove_file("partial"));
  EXPECT_EQ(files().files(), Files{});
}

// No signal arrives between the two calls, so the release has nothing to deliver and must simply
// return. The effect of a held signal is left to each system's own tests.
TEST_P(PlatformContract, HeldInterruptionsAreReleasedAndTheConsoleIsWhole) {
  os().hold_interruptions();
  os().release_interruptions();
  EXPECT_FALSE(os().console_failed());
  EXPECT_TRUE(os().flush_console());
}

// Runs the contract three times: on the real file system, on a fake that tells letter cases apart
// and on one that does not. A new implementation joins by adding its Kind here. The last argument
// makes the kind's name, not an index, the ending of each test's name.
INSTANTIATE_TEST_SUITE_P(
    EveryImplementation, PlatformContract,
    testing::Values(Kind{"native", [] { return std::make_unique<NativeImplementation>(); }},
                    Kind{"fake", [] { return std::make_unique<FakeImplementation>(false); }},
                    Kind{"fake_ignoring_letter_case",
                         [] { return std::make_unique<FakeImplementation>(true); }}),
    [](const testing::TestParamInfo<Kind>& kind) { return std::string(kind.param.name); });

}  // namespace
