// The promises of folder.h, system.h and console.h, checked with the same
// cases on the native implementation of this build, on a real file system
// in a scratch directory, and on the in-memory fake that most other tests
// run on, so that no test on the fake passes on behaviour no real system
// has. Each system's own cases are in its own test file.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/fake_system.h"
#include "tests/support/scratch_directory.h"

namespace {

using testing_support::binary_bytes;
using testing_support::read_all;
using Files = std::map<std::string, std::string>;

/// One implementation, with the means to set up a tree and look at it.
class Implementation {
 public:
  // The fixture holds an implementation by a pointer to this base, so deleting it has to reach the
  // derived members, the scratch directory among them.
  virtual ~Implementation() = default;
  virtual platform::System& system() = 0;
  // The cases make a parent folder before they add a file to it, and nothing here says that an
  // implementation would make it for them.
  virtual void add_file(const std::string& path, const std::string& bytes) = 0;
  virtual void add_folder(const std::string& path) = 0;
  /// False where no symbolic link can be made.
  virtual bool add_link(const std::string& target, const std::string& path) = 0;
  // Maps each path below `path`, written relative to it, to the file's bytes; a folder has
  // "<folder>" and a link "<link>" in their place. Comparing the whole map also catches entries
  // that should not be there, such as a leftover temporary file.
  virtual Files tree(const std::string& path) = 0;
};

// Trees are set up and looked at with the helpers of testing_support and not through the system
// under test, so a mistake in the system cannot hide itself in the check.
class NativeImplementation : public Implementation {
 public:
  platform::System& system() override { return *system_; }
  void add_file(const std::string& path, const std::string& bytes) override {
    testing_support::write_file(path, bytes);
  }
  void add_folder(const std::string& path) override { testing_support::make_directory(path); }
  bool add_link(const std::string& target, const std::string& path) override {
    return testing_support::make_symbolic_link(target, path);
  }
  Files tree(const std::string& path) override { return testing_support::tree_snapshot(path); }

 private:
  // Members are made in this order and destroyed in reverse, so the scratch directory is there
  // before the system is made and goes after it. The cases rely on it for their relative paths.
  testing_support::ScratchDirectory scratch_;
  // The prefix has to be the one that is_temporary_tree_file_name() knows:
  // without_temporary_names() filters by it while a file written aside is still open.
  std::unique_ptr<platform::System> system_ =
      platform::make_native_system(platform::kTemporaryTreeFilePrefix);
};

// Here one object is both the system under test and the store that the set-up methods fill, so
// what add_file() puts in is what the folders of system() show.
class FakeImplementation : public Implementation {
 public:
  /// A fake that finds names in any letter case itself, as Windows does, or
  /// one that tells letter cases apart, as Linux does.
  explicit FakeImplementation(bool ignores_letter_case) {
    fake_.ignores_letter_case = ignores_letter_case;
  }
  platform::System& system() override { return fake_; }
  void add_file(const std::string& path, const std::string& bytes) override {
    fake_.add_file(path, bytes);
  }
  void add_folder(const std::string& path) override { fake_.add_folder(path); }
  // The target is dropped: the fake is told that a link stands at `path` and not where it leads. A
  // shared case can therefore check that a link is refused, but not what is found behind it.
  bool add_link(const std::string&, const std::string& path) override {
    fake_.add_link(path);
    return true;
  }
  Files tree(const std::string& path) override { return fake_.snapshot(path); }

 private:
  testing_support::FakeSystem fake_;
};

// `make` is a function and not a ready object because parameters are created once and copied,
// while each test needs a tree of its own.
struct ImplementationKind {
  const char* name;
  std::function<std::unique_ptr<Implementation>()> make;
};

// Runs each case below against the implementation its parameter makes. A case sets up its tree
// through files(), acts through os() or here(), and compares files().tree() with the complete
// result it expects.
class SystemContract : public testing::TestWithParam<ImplementationKind> {
 protected:
  // Made anew for each test, since GoogleTest builds a fresh fixture for each one: no case sees
  // files of the case before it.
  void SetUp() override { implementation_ = GetParam().make(); }
  Implementation& files() { return *implementation_; }
  platform::System& os() { return implementation_->system(); }
  /// The current directory, where the tests' files are.
  std::unique_ptr<platform::Folder> here() { return os().current_folder(); }
  /// Opens `name` of `folder`; null when it does not open.
  static std::unique_ptr<platform::InputFile> open(platform::Folder& folder,
                                                   const std::string& name) {
    // Nothing of these reaches the caller; cases that check the size, the time or `missing` call
    // open_file() themselves.
    platform::FileFacts facts;
    platform::OpenFailure failure;
    return folder.open_file(name, &facts, &failure);
  }

  // True when both the write and the close succeed. Both count, because a file written aside can
  // take all its bytes and still fail at its close, when its name turns out to be taken.
  static bool write_and_close(platform::OutputFile& output, const std::string& bytes) {
    const bool written =
        output.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // close() stands on the left of && so that it runs after a failed write too; the other way
    // round a failed write would leave the file open.
    return output.close() && written;
  }

 private:
  std::unique_ptr<Implementation> implementation_;
};

TEST_P(SystemContract, TheOutputFolderIsNewOrEmpty) {
  files().add_folder("empty");
  files().add_folder("full");
  files().add_file("full/x", "x");
  files().add_file("file", "x");
  std::string reason;
  EXPECT_TRUE(os().make_output_folder("new", &reason)) << reason;
  EXPECT_TRUE(os().make_output_folder("empty", &reason)) << reason;
  // One path for each ground of refusal: a folder that holds something, a file, and a folder whose
  // parent does not exist.
  for (const char* path : {"full", "file", "missing/new"}) {
    // Cleared in each round, or the reason of the path before would satisfy the check below.
    reason.clear();
    EXPECT_FALSE(os().make_output_folder(path, &reason)) << path;
    EXPECT_FALSE(reason.empty()) << path;
  }
  // The link leads to an empty folder, which would be accepted under its own name, so being a link
  // is what must refuse it. Where links cannot be made, the rest of the case still counts.
  if (files().add_link("empty", "link")) {
    EXPECT_FALSE(os().make_output_folder("link", &reason));
    // A slash at the end makes POSIX path lookup follow the link, so a check that looks at the
    // path as given would see the folder behind it.
    EXPECT_FALSE(os().make_output_folder("link/", &reason));
  }
  EXPECT_EQ(files().tree("full"), (Files{{"x", "x"}}));
}

// What cachetree reads as a disk image, rather than a cache folder.
TEST_P(SystemContract, AnOrdinaryFileIsToldFromAFolderAndFromNothing) {
  files().add_folder("cache");
  files().add_file("cache/index.lst", "x");
  // An empty file on purpose: the answer must come from what the path names and not from its size.
  files().add_file("disk.img", "");
  EXPECT_TRUE(os().is_file("disk.img"));
  EXPECT_TRUE(os().is_file("cache/index.lst"));
  for (const char* path : {"cache", "cache/", "missing", "cache/missing", ""}) {
    EXPECT_FALSE(os().is_file(path)) << path;
  }
  // A link to a folder is tried, but not one to a file: is_file() counts the latter as a file, and
  // the fake is not told where a link leads.
  if (files().add_link("cache", "link")) {
    EXPECT_FALSE(os().is_file("link"));
  }
}

TEST_P(SystemContract, FoldersAndFilesAreMadeOnlyWhereNothingIsAndHoldEveryByte) {
  std::string reason;
  auto out = os().make_output_folder("out", &reason);
  ASSERT_TRUE(out) << reason;
  auto site = out->make_folder("www.example.com", &reason);
  ASSERT_TRUE(site) << reason;
  // An existing folder is refused even though it is empty, unlike in make_output_folder(), which
  // accepts one.
  EXPECT_FALSE(out->make_folder("www.example.com", &reason));
  // The length 4 is given because the literal starts with a zero byte, at which a string made from
  // the bare literal would end. The bytes 0x1A, CR and LF are ones that a Windows stream in text
  // mode would treat specially. With the 204800 bytes behind them the file has 204804.
  const std::string bytes = std::string("\0\x1a\r\n", 4) + binary_bytes(200 * 1024);
  auto page = site->create_file("index.html", &reason);
  ASSERT_TRUE(page) << reason;
  EXPECT_TRUE(write_and_close(*page, bytes));
  EXPECT_FALSE(site->create_file("index.html", &reason));
  EXPECT_FALSE(site->make_folder("index.html", &reason));
  // None of these names one new entry of the folder: nothing, the folder itself, its parent, and a
  // path through another folder.
  for (const char* name : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(site->create_file(name, &reason)) << name;
    EXPECT_FALSE(site->make_folder(name, &reason)) << name;
  }
  EXPECT_EQ(files().tree("out"),
            (Files{{"www.example.com", "<folder>"}, {"www.example.com/index.html", bytes}}));
}

TEST_P(SystemContract, FilesAreReadWithTheirSizeAndNeverThroughALink) {
  files().add_folder("cache");
  const std::string bytes = binary_bytes(70 * 1024);
  files().add_file("cache/C000001.GIF", bytes);
  files().add_folder("cache/sub");
  std::string reason;
  auto cache = os().open_folder("cache", &reason);
  ASSERT_TRUE(cache) << reason;
  platform::FileFacts facts;
  platform::OpenFailure failure;
  auto input = cache->open_file("C000001.GIF", &facts, &failure);
  ASSERT_TRUE(input) << failure.reason;
  EXPECT_EQ(facts.size, bytes.size());
  EXPECT_EQ(read_all(*input), bytes);
  // `missing` is to be true just where the folder has no such name. A folder, a path and an empty
  // name fail for another reason and must not pass for an absent file.
  struct Case {
    const char* name;
    bool missing;
  };
  for (const Case& c : {Case{"missing", true}, Case{"sub", false}, Case{"..", false},
                        Case{"sub/x", false}, Case{"", false}}) {
    // A fresh value in each round: the first case sets `missing` to true, and the ones after it
    // expect false.
    failure = platform::OpenFailure();
    EXPECT_FALSE(cache->open_file(c.name, &facts, &failure)) << c.name;
    EXPECT_FALSE(failure.reason.empty()) << c.name;
    EXPECT_EQ(failure.missing, c.missing) << c.name;
  }
  // A link's target is looked up from the folder the link is in, so this one leads to the file
  // that opened above. The refusal is thus due to the link and not to its target.
  if (files().add_link("C000001.GIF", "cache/C000002.GIF")) {
    EXPECT_FALSE(cache->open_file("C000002.GIF", &facts, &failure));
  }
  EXPECT_FALSE(os().open_folder("missing", &reason));
}

TEST_P(SystemContract, AFolderLookupFindsEveryNameInAnyLetterCase) {
  files().add_folder("cache");
  files().add_file("cache/INDEX.LST", "index");
  files().add_file("cache/c000001.htm", "page");
  files().add_folder("cache/C000002.GIF");
  std::string reason;
  auto cache = os().open_folder("cache", &reason);
  ASSERT_TRUE(cache) << reason;
  platform::NameLookup names;
  ASSERT_TRUE(cache->list_names_in_any_case(&names, &reason)) << reason;
  platform::FileFacts facts;
  platform::OpenFailure failure;
  // Both files are asked for in upper and lower case, though one is stored in capitals and the
  // other in small letters, so neither direction of folding can be left out.
  for (const auto& [asked, bytes] : Files{{"index.lst", "index"},
                                          {"INDEX.LST", "index"},
                                          {"C000001.HTM", "page"},
                                          {"c000001.htm", "page"}}) {
    const platform::FoundName found = names.find(asked);
    ASSERT_FALSE(found.ambiguous()) << asked;
    // Opens the name that was found and not the one asked for: where letter cases are told apart,
    // "index.lst" would not open the stored "INDEX.LST".
    auto input = cache->open_file(found.name, &facts, &failure);
    ASSERT_TRUE(input) << asked << ": " << failure.reason;
    EXPECT_EQ(read_all(*input), bytes) << asked;
  }
  // What is found is only ever what the folder holds.
  failure = platform::OpenFailure();
  // The lookup finds the folder C000002.GIF, which is there but is no file, hence a failure that
  // is not `missing`.
  EXPECT_FALSE(cache->open_file(names.find("c000002.gif").name, &facts, &failure));
  EXPECT_FALSE(failure.missing);
  failure = platform::OpenFailure();
  // Whatever find() gives for a name the folder lacks, opening it has to end in `missing`, so a
  // caller can open the result without asking first whether anything was found.
  EXPECT_FALSE(cache->open_file(names.find("C000003.GIF").name, &facts, &failure));
  EXPECT_TRUE(failure.missing);
}

TEST_P(SystemContract, ALinkInTheTreeIsNeverWrittenThrough) {
  files().add_folder("out");
  files().add_file("secret", "keep");
  std::string reason;
  auto out = os().open_folder("out", &reason);
  ASSERT_TRUE(out) << reason;
  // Seen from "out", the first link leads to the file "secret" and the second to the parent
  // folder. A write that followed them would change "secret" or land outside the output folder.
  if (!files().add_link("../secret", "out/page.html") || !files().add_link("..", "out/up")) {
    GTEST_SKIP() << "no symbolic links here";
  }
  files().add_file("in", "bytes");
  auto cache = os().open_folder(".", &reason);
  platform::FileFacts facts;
  platform::OpenFailure failure;
  auto input = cache->open_file("in", &facts, &failure);
  ASSERT_TRUE(input);
  EXPECT_FALSE(out->create_file("page.html", &reason));
  // The copy reports a taken name and no plain failure: the link itself occupies the name,
  // wherever it leads.
  EXPECT_EQ(out->copy_into_new_file(*input, "page.html", platform::CopyKeeps::kTime, &reason),
            platform::NoReplaceResult::kTargetExists);
  EXPECT_FALSE(out->make_folder("up", &reason));
  EXPECT_EQ(files().tree("out"), (Files{{"page.html", "<link>"}, {"up", "<link>"}}));
  // The links being intact is not enough, as a write through one would leave it in place; the file
  // behind it is looked at as well.
  EXPECT_EQ(files().tree(".").at("secret"), "keep");
}

TEST_P(SystemContract, CopiesRenamesAndRemovesWithoutReplacing) {
  files().add_folder("out");
  // 307205 bytes: the odd 5 at the end make sure that the last, partly filled block of a copy is
  // not lost or padded.
  const std::string bytes = binary_bytes(300 * 1024 + 5);
  files().add_file("in", bytes);
  std::string reason;
  auto here = os().open_folder(".", &reason);
  auto out = os().open_folder("out", &reason);
  ASSERT_TRUE(here && out) << reason;
  platform::FileFacts facts;
  platform::OpenFailure failure;
  auto input = here->open_file("in", &facts, &failure);
  ASSERT_TRUE(input);
  EXPECT_EQ(out->copy_into_new_file(*input, "copy.gif", platform::CopyKeeps::kTime, &reason),
            platform::NoReplaceResult::kDone)
      << reason;
  // Opened again so that the second attempt starts with an unread input, and the taken name is the
  // one thing that can stop it.
  auto again = here->open_file("in", &facts, &failure);
  EXPECT_EQ(out->copy_into_new_file(*again, "copy.gif", platform::CopyKeeps::kTime, &reason),
            platform::NoReplaceResult::kTargetExists);
  auto other = out->create_file("other", &reason);
  ASSERT_TRUE(other);
  EXPECT_TRUE(write_and_close(*other, "other"));
  EXPECT_EQ(out->rename_file("other", "copy.gif", &reason),
            platform::NoReplaceResult::kTargetExists);
  EXPECT_EQ(out->rename_file("other", "renamed", &reason), platform::NoReplaceResult::kDone);
  // No target is in the way here, so the result must be kFailed: kTargetExists is kept for a name
  // that is taken.
  EXPECT_EQ(out->rename_file("missing", "x", &reason), platform::NoReplaceResult::kFailed);
  EXPECT_EQ(files().tree("out"), (Files{{"copy.gif", bytes}, {"renamed", "other"}}));
  EXPECT_TRUE(out->remove_file("renamed", &reason)) << reason;
  // Several calls above were given the same string, so it is emptied to show that the failed
  // removal fills it.
  reason.clear();
  EXPECT_FALSE(out->remove_file("renamed", &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(files().tree("out"), (Files{{"copy.gif", bytes}}));
}

TEST_P(SystemContract, AFileTakesTheTimeItIsGivenAndACopyKeepsIt) {
  std::string reason;
  auto out = os().make_output_folder("out", &reason);
  ASSERT_TRUE(out) << reason;
  // 1997-06-01 18:00:17 UTC and a part of a second that both systems keep.
  const platform::FileTime captured = {865188017, 123456700};
  const std::string bytes = binary_bytes(300 * 1024 + 5);
  auto page = out->create_file_aside("page.html", &reason);
  ASSERT_TRUE(page) << reason;
  ASSERT_TRUE(page->write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  // The time is set after the last write, since writing moves a file's modified time to the
  // present, and before the close, since it is set on the open file. Closing and giving the file
  // its name must then leave it alone.
  EXPECT_TRUE(out->set_modified_time(*page, captured, &reason)) << reason;
  EXPECT_TRUE(page->close()) << page->failure_reason();
  platform::FileFacts facts;
  platform::OpenFailure failure;
  auto input = out->open_file("page.html", &facts, &failure);
  ASSERT_TRUE(input) << failure.reason;
  EXPECT_EQ(facts.modified, captured.seconds);
  // An exact comparison works because 123456700 is a multiple of 100: Windows counts file times in
  // steps of 100 nanoseconds, here 1234567 of them. A value such as 123456789 could not come back
  // whole.
  EXPECT_EQ(facts.modified_nanoseconds, captured.nanoseconds);
  EXPECT_EQ(out->copy_into_new_file(*input, "copy.html", platform::CopyKeeps::kTime, &reason),
            platform::NoReplaceResult::kDone)
      << reason;
  // Emptied so that the times checked below are those of the copy and not what is left from the
  // page.
  facts = platform::FileFacts();
  auto copy = out->open_file("copy.html", &facts, &failure);
  ASSERT_TRUE(copy) << failure.reason;
  EXPECT_EQ(read_all(*copy), bytes);
  EXPECT_EQ(facts.modified, captured.seconds);
  EXPECT_EQ(facts.modified_nanoseconds, captured.nanoseconds);
}

TEST_P(SystemContract, TheOutputFolderOpensWhateverItHoldsAndSaysSo) {
  files().add_folder("full");
  files().add_file("full/x", "x");
  files().add_file("file", "x");
  std::string reason;
  // Starts as the opposite of what the first call has to store; after "new" has made it false,
  // "full" has to turn it back to true. A call that left it alone would fail either way.
  bool holds_anything = true;
  EXPECT_TRUE(os().open_output_folder("new", &holds_anything, &reason)) << reason;
  EXPECT_FALSE(holds_anything);
  EXPECT_TRUE(os().open_output_folder("full", &holds_anything, &reason)) << reason;
  EXPECT_TRUE(holds_anything);
  EXPECT_FALSE(os().open_output_folder("file", &holds_anything, &reason));
  if (files().add_link("full", "link")) {
    EXPECT_FALSE(os().open_output_folder("link", &holds_anything, &reason));
  }
  EXPECT_EQ(files().tree("full"), (Files{{"x", "x"}}));
}

/// The tree at `path`, but for the temporary names of files written aside.
Files without_temporary_names(const Files& tree) {
  Files named;
  for (const auto& [path, bytes] : tree) {
    // The test is on the last part of the path. For "site/page.html" rfind() gives 4 and the name
    // starts at 5; without a slash it gives npos, and npos + 1 wraps to 0, which takes the whole
    // path.
    if (!platform::is_temporary_tree_file_name(path.substr(path.rfind('/') + 1))) {
      named[path] = bytes;
    }
  }
  return named;
}

TEST_P(SystemContract, AFileWrittenAsideGetsItsNameOnlyWhenItIsClosedWhole) {
  files().add_folder("out");
  files().add_file("out/taken.html", "keep");
  files().add_file("in", "copied bytes");
  const std::string bytes = binary_bytes(150 * 1024);
  std::string reason;
  auto here = os().open_folder(".", &reason);
  auto out = os().open_folder("out", &reason);
  ASSERT_TRUE(here && out) << reason;
  // Taken before anything is written aside, to compare with the folder while the new file is still
  // open.
  const Files before = files().tree("out");
  {
    auto page = out->create_file_aside("page.html", &reason);
    ASSERT_TRUE(page) << reason;
    ASSERT_TRUE(page->write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    // All bytes are written but the file is not closed, so "page.html" must not show yet. A
    // temporary name may, and is filtered out, since an implementation is free to have one or not.
    EXPECT_EQ(without_temporary_names(files().tree("out")), before);
    EXPECT_TRUE(page->close()) << page->failure_reason();
  }
  EXPECT_EQ(files().tree("out").at("page.html"), bytes);
  {
    // Given up before its close, or closed onto a name that is taken, a
    // file written aside leaves nothing, and the name keeps what it held.
    auto dropped = out->create_file_aside("dropped.html", &reason);
    // Never closed: its destruction at the end of this block is what gives it up, and the final
    // tree has no "dropped.html".
    ASSERT_TRUE(dropped) << reason;
    // The pointer is a temporary that lives to the end of the full expression, long enough for the
    // write and the close. It also shows that two files can be written aside in one folder at
    // once.
    EXPECT_TRUE(write_and_close(*out->create_file_aside("other.html", &reason), "other"));
    // Creating succeeds although the name is taken. The clash comes out at the close, which is
    // when the file gets its name, so a caller must check close() and not just the creation.
    auto onto_taken = out->create_file_aside("taken.html", &reason);
    ASSERT_TRUE(onto_taken) << reason;
    EXPECT_FALSE(write_and_close(*onto_taken, "new bytes"));
    EXPECT_FALSE(onto_taken->failure_reason().empty());
  }
  platform::FileFacts facts;
  platform::OpenFailure failure;
  auto input = here->open_file("in", &facts, &failure);
  ASSERT_TRUE(input) << failure.reason;
  {
    auto copy = out->copy_aside(*input, "copy.gif", &reason);
    ASSERT_TRUE(copy) << reason;
    // The copy has its bytes when copy_aside() returns, but as with a written file its name
    // appears with close().
    EXPECT_EQ(files().tree("out").count("copy.gif"), 0u);
    EXPECT_TRUE(copy->close()) << copy->failure_reason();
  }
  auto again = here->open_file("in", &facts, &failure);
  auto onto_copy = out->copy_aside(*again, "taken.html", &reason);
  ASSERT_TRUE(onto_copy) << reason;
  EXPECT_FALSE(onto_copy->close());
  for (const char* name : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(out->create_file_aside(name, &reason)) << name;
  }
  // Compared without the filter, so no temporary name may be left. `onto_copy` is still alive
  // here, which means that its failed close, and not its destructor, has to have cleaned up.
  EXPECT_EQ(files().tree("out"), (Files{{"copy.gif", "copied bytes"},
                                        {"other.html", "other"},
                                        {"page.html", bytes},
                                        {"taken.html", "keep"}}));
}

TEST_P(SystemContract, AFolderListsItsNamesAndOpensItsFoldersButNoLink) {
  files().add_folder("out");
  files().add_folder("out/site");
  files().add_folder("out/site/sub");
  files().add_file("out/site/page.html", "page");
  // The link leads to the folder "sub", which opens under its own name below; only being a link
  // can be the reason that "link" does not.
  const bool links = files().add_link("sub", "out/site/link");
  std::string reason;
  auto out = os().open_folder("out", &reason);
  ASSERT_TRUE(out) << reason;
  auto site = out->open_subfolder("site", &reason);
  ASSERT_TRUE(site) << reason;
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(site->list(&entries, &reason)) << reason;
  std::map<std::string, platform::FolderEntry::Kind> kinds;
  // Keyed by name, as the order of a listing is left open. Comparing the whole map also shows that
  // "." and ".." are not listed.
  for (const platform::FolderEntry& entry : entries) kinds[entry.name] = entry.kind;
  using Kind = platform::FolderEntry::Kind;
  std::map<std::string, Kind> expected = {{"page.html", Kind::kFile}, {"sub", Kind::kFolder}};
  // A link is neither file nor folder, whatever it leads to, so code that picks entries by kind
  // passes it over.
  if (links) expected["link"] = Kind::kOther;
  EXPECT_EQ(kinds, expected);
  EXPECT_TRUE(site->open_subfolder("sub", &reason)) << reason;
  for (const char* name : {"page.html", "missing", "..", ""}) {
    reason.clear();
    EXPECT_FALSE(site->open_subfolder(name, &reason)) << name;
    EXPECT_FALSE(reason.empty()) << name;
  }
  if (links) {
    EXPECT_FALSE(site->open_subfolder("link", &reason));
  }
}

TEST_P(SystemContract, TheCurrentDirectoryRenamesWithoutReplacing) {
  files().add_file("a", "first");
  files().add_file("b", "second");
  files().add_folder("dir");
  auto folder = here();
  std::string reason;
  EXPECT_EQ(folder->rename_file("a", "b", &reason), platform::NoReplaceResult::kTargetExists);
  // A folder in the way counts as a taken name just as a file does.
  EXPECT_EQ(folder->rename_file("a", "dir", &reason), platform::NoReplaceResult::kTargetExists);
  // The folder itself and its parent are names that always exist.
  for (const char* dot : {".", ".."}) {
    EXPECT_EQ(folder->rename_file("a", dot, &reason), platform::NoReplaceResult::kTargetExists)
        << dot;
  }
  EXPECT_EQ(files().tree("."), (Files{{"a", "first"}, {"b", "second"}, {"dir", "<folder>"}}));
  // The same source now moves to a free name, which shows that the four refusals before it left
  // "a" fit for use.
  EXPECT_EQ(folder->rename_file("a", "c", &reason), platform::NoReplaceResult::kDone);
  EXPECT_EQ(folder->rename_file("missing", "d", &reason), platform::NoReplaceResult::kFailed);
  EXPECT_EQ(files().tree("."), (Files{{"b", "second"}, {"c", "first"}, {"dir", "<folder>"}}));
}

TEST_P(SystemContract, AnOpenInputReadsOnAcrossARenameAndKnowsItsName) {
  files().add_file("PAGE.HTM", "content");
  files().add_file("OTHER.HTM", "other");
  auto folder = here();
  std::string reason;
  auto input = open(*folder, "PAGE.HTM");
  ASSERT_TRUE(input);
  EXPECT_TRUE(folder->is_same_file("PAGE.HTM", *input));
  // Renamed while it is open. Windows allows this only when the open handle shares delete access,
  // so an input opened without that sharing would fail here.
  ASSERT_EQ(folder->rename_file("PAGE.HTM", "PAGE.bak", &reason), platform::NoReplaceResult::kDone);
  EXPECT_TRUE(folder->is_same_file("PAGE.bak", *input));
  // The old name now leads to nothing, and the answer is a plain false.
  EXPECT_FALSE(folder->is_same_file("PAGE.HTM", *input));
  EXPECT_FALSE(folder->is_same_file("OTHER.HTM", *input));
  // The new file takes the name that the open input was opened by, with that input as its model:
  // the way to rewrite a page while its old content stays under another name.
  auto output = folder->create_file_like("PAGE.HTM", *input, &reason);
  ASSERT_TRUE(output) << reason;
  // Read after the new file has taken the name: the input stays bound to the file it opened and
  // not to "PAGE.HTM", so it gives the old content.
  EXPECT_EQ(read_all(*input), "content");
  EXPECT_TRUE(write_and_close(*output, "new content"));
  EXPECT_EQ(files().tree("."),
            (Files{{"PAGE.bak", "content"}, {"PAGE.HTM", "new content"}, {"OTHER.HTM", "other"}}));
}

TEST_P(SystemContract, AFilePutInTheOpenFilesPlaceIsAnotherFile) {
  files().add_file("page.htm", "page");
  files().add_file("planted", "someone else's");
  auto folder = here();
  std::string reason;
  auto input = open(*folder, "page.htm");
  ASSERT_TRUE(input);
  ASSERT_EQ(folder->rename_file("page.htm", "moved", &reason), platform::NoReplaceResult::kDone);
  ASSERT_EQ(folder->rename_file("planted", "page.htm", &reason), platform::NoReplaceResult::kDone);
  // The name is the one the input was opened by, but another file has it now. is_same_file() must
  // therefore compare the files themselves, or a caller would take the planted file for its own.
  EXPECT_FALSE(folder->is_same_file("page.htm", *input));
  EXPECT_TRUE(folder->is_same_file("moved", *input));
}

TEST_P(SystemContract, AFileWrittenInPlaceOfAnotherNeverReplacesAndTakesEveryByte) {
  files().add_file("model", "x");
  files().add_file("page.htm", "old content");
  files().add_folder("dir");
  auto folder = here();
  std::string reason;
  auto model = open(*folder, "model");
  ASSERT_TRUE(model);
  // Two names that are taken and three that are not names of a new entry; each refusal has to give
  // its own reason.
  for (const char* name : {"page.htm", "dir", "", ".", "a/b"}) {
    reason.clear();
    EXPECT_FALSE(folder->create_file_like(name, *model, &reason)) << name;
    EXPECT_FALSE(reason.empty()) << name;
  }
  // The length 5 keeps what follows the zero byte: "n", zero, 0x1A, CR and LF. They would show a
  // string cut at its zero or a stream in text mode.
  const std::string bytes = std::string("n\0\x1a\r\n", 5) + binary_bytes(70 * 1024);
  auto output = folder->create_file_like("new.htm", *model, &reason);
  ASSERT_TRUE(output) << reason;
  EXPECT_TRUE(write_and_close(*output, bytes));
  EXPECT_EQ(
      files().tree("."),
      (Files{
          {"model", "x"}, {"page.htm", "old content"}, {"dir", "<folder>"}, {"new.htm", bytes}}));
}

TEST_P(SystemContract, ACopyIsExactNeverReplacesAndLeavesNoTemporaryFile) {
  const std::string bytes = binary_bytes(300 * 1024 + 17);
  files().add_file("C000001.GIF", bytes);
  files().add_file("index.htm", "keep");
  files().add_folder("dir");
  auto folder = here();
  // Both ways of copying must keep the same promises, so the whole sequence runs once for each.
  for (const platform::CopyKeeps keeps :
       {platform::CopyKeeps::kPermissions, platform::CopyKeeps::kTime}) {
    // A name for each round, since the copy of the first would otherwise stand in the way of the
    // second.
    const std::string copy = keeps == platform::CopyKeeps::kTime ? "time.gif" : "logo.gif";
    std::string reason;
    for (const char* taken : {"index.htm", "dir", ".", ".."}) {
      auto input = open(*folder, "C000001.GIF");
      ASSERT_TRUE(input);
      EXPECT_EQ(folder->copy_into_new_file(*input, taken, keeps, &reason),
                platform::NoReplaceResult::kTargetExists)
          << taken;
    }
    auto input = open(*folder, "C000001.GIF");
    ASSERT_TRUE(input);
    // An empty name is taken by nothing, so it has to be kFailed. The same input then serves the
    // real copy, so this refusal must not cost that copy a single byte.
    EXPECT_EQ(folder->copy_into_new_file(*input, "", keeps, &reason),
              platform::NoReplaceResult::kFailed);
    EXPECT_EQ(folder->copy_into_new_file(*input, copy, keeps, &reason),
              platform::NoReplaceResult::kDone)
        << reason;
  }
  // The complete tree: after ten refused copies and two that succeeded, any temporary file left
  // behind would show as an extra name.
  EXPECT_EQ(files().tree("."), (Files{{"C000001.GIF", bytes},
                                      {"logo.gif", bytes},
                                      {"time.gif", bytes},
                                      {"index.htm", "keep"},
                                      {"dir", "<folder>"}}));
}

TEST_P(SystemContract, TheCurrentDirectoryOpensOnlyOrdinaryFilesAndFollowsNoLink) {
  files().add_file("secret", "not for the page");
  files().add_file("C000001.HTM", "cache file");
  files().add_folder("dir");
  auto folder = here();
  // Opens under its own name, so when "page.htm" does not open further down, the link is to blame
  // and not the file it leads to.
  EXPECT_TRUE(open(*folder, "secret"));
  for (const char* name : {"dir", "missing", "", "..", "dir/x"}) {
    EXPECT_FALSE(open(*folder, name)) << name;
  }
  if (!files().add_link("secret", "page.htm") || !files().add_link("secret", "index.htm")) {
    GTEST_SKIP() << "no symbolic links here";
  }
  std::string reason;
  auto model = open(*folder, "C000001.HTM");
  ASSERT_TRUE(model);
  EXPECT_FALSE(open(*folder, "page.htm"));
  EXPECT_FALSE(folder->is_same_file("page.htm", *model));
  EXPECT_FALSE(folder->create_file_like("page.htm", *model, &reason));
  EXPECT_EQ(
      folder->copy_into_new_file(*model, "index.htm", platform::CopyKeeps::kPermissions, &reason),
      platform::NoReplaceResult::kTargetExists);
  // Refused although the target is a link: a rename that replaced it would destroy no file's
  // bytes, but the name is still taken.
  EXPECT_EQ(folder->rename_file("C000001.HTM", "page.htm", &reason),
            platform::NoReplaceResult::kTargetExists);
  EXPECT_EQ(files().tree("."), (Files{{"secret", "not for the page"},
                                      {"C000001.HTM", "cache file"},
                                      {"dir", "<folder>"},
                                      {"page.htm", "<link>"},
                                      {"index.htm", "<link>"}}));
}

TEST_P(SystemContract, AListingGivesTheStoredNamesTheirKindsAndWhatIsHidden) {
  for (const char* name : {"INDEX.HTM", "Mixed.Htm", "a long name.html", "x.bak", ".hidden"}) {
    files().add_file(name, "x");
  }
  // Named like a page, so that a kind guessed from the extension would come out wrong.
  files().add_folder("dir.htm");
  const bool links = files().add_link("x.bak", "link.htm");
  std::vector<platform::FolderEntry> entries;
  std::string reason;
  ASSERT_TRUE(here()->list(&entries, &reason)) << reason;
  std::map<std::string, std::pair<platform::FolderEntry::Kind, bool>> listed;
  // Keeps the kind and the hidden mark together under the exact name, so a listing that changed
  // the letter case of "Mixed.Htm" would fail.
  for (const platform::FolderEntry& entry : entries) {
    listed[entry.name] = {entry.kind, entry.hidden};
  }
  using Kind = platform::FolderEntry::Kind;
  std::map<std::string, std::pair<Kind, bool>> expected = {
      {"INDEX.HTM", {Kind::kFile, false}},        {"Mixed.Htm", {Kind::kFile, false}},
      {"a long name.html", {Kind::kFile, false}}, {"x.bak", {Kind::kFile, false}},
      {".hidden", {Kind::kFile, true}},           {"dir.htm", {Kind::kFolder, false}}};
  if (links) expected["link.htm"] = {Kind::kOther, false};
#ifdef _WIN32
  // Windows hides what the hidden attribute says (and Wine a name with a
  // dot in front too); its own case is in platform_win32_test.cpp.
  if (std::string(GetParam().name) == "native") {
    // Dropped from both maps because the mark of this one name may differ there; the other names
    // are still compared in full.
    listed.erase(".hidden");
    expected.erase(".hidden");
  }
#endif
  EXPECT_EQ(listed, expected);
}

TEST_P(SystemContract, TheCurrentDirectoryFindsEveryNameInAnyLetterCase) {
  files().add_file("INDEX.LST", "index");
  files().add_file("c000001.htm", "page");
  files().add_folder("C000002.GIF");
  auto folder = here();
  platform::NameLookup names;
  std::string reason;
  ASSERT_TRUE(folder->list_names_in_any_case(&names, &reason)) << reason;
  // The same lookup as for a folder opened by its path, here on what current_folder() gives, since
  // the two are reached by different calls.
  for (const auto& [asked, bytes] : Files{{"index.lst", "index"},
                                          {"INDEX.LST", "index"},
                                          {"C000001.HTM", "page"},
                                          {"c000001.htm", "page"}}) {
    const platform::FoundName found = names.find(asked);
    ASSERT_FALSE(found.ambiguous()) << asked;
    auto input = open(*folder, found.name);
    ASSERT_TRUE(input) << asked;
    EXPECT_EQ(read_all(*input), bytes) << asked;
  }
  // What is found is only ever what the directory holds.
  EXPECT_FALSE(open(*folder, names.find("c000002.gif").name));
  // No such name is stored, and the result of the lookup must not open anything else in its stead.
  EXPECT_FALSE(open(*folder, names.find("C000003.GIF").name));
  auto index = open(*folder, names.find("index.lst").name);
  ASSERT_TRUE(index);
  EXPECT_EQ(
      folder->copy_into_new_file(*index, "index.bak", platform::CopyKeeps::kPermissions, &reason),
      platform::NoReplaceResult::kDone);
  // The rename needs the stored "c000001.htm" that the lookup gives; asked for in capitals, the
  // file would not be found where letter cases are told apart.
  EXPECT_EQ(folder->rename_file(names.find("C000001.HTM").name, "index.htm", &reason),
            platform::NoReplaceResult::kDone);
  // The names not renamed keep their stored spelling: a lookup in any case must not rewrite them.
  EXPECT_EQ(files().tree("."), (Files{{"INDEX.LST", "index"},
                                      {"index.bak", "index"},
                                      {"index.htm", "page"},
                                      {"C000002.GIF", "<folder>"}}));
}

TEST_P(SystemContract, HeldInterruptionsAreReleasedAndTheConsoleIsWhole) {
  platform::Console& console = os().console();
  { platform::InterruptionHold hold(console); }
  // The hold above lived in a block of its own, so the console is checked after its release, when
  // it has to work as if nothing had been held.
  EXPECT_FALSE(console.output_failed());
  // The reason may be null, for a caller that wants just the answer.
  EXPECT_TRUE(console.flush_output(nullptr));
  std::string reason;
  EXPECT_TRUE(console.flush_output(&reason)) << reason;
}

// Runs each case three times. The two fakes differ in whether "A" and "a" are one name, so a case
// that passes on both depends on neither behaviour.
INSTANTIATE_TEST_SUITE_P(
    EveryImplementation, SystemContract,
    testing::Values(
        ImplementationKind{"native", [] { return std::make_unique<NativeImplementation>(); }},
        ImplementationKind{"fake", [] { return std::make_unique<FakeImplementation>(false); }},
        ImplementationKind{"fake_ignoring_letter_case",
                           [] { return std::make_unique<FakeImplementation>(true); }}),
    [](const testing::TestParamInfo<ImplementationKind>& kind) {
      // The text becomes the end of the test's name, so GoogleTest requires it to be unique and
      // made of letters, digits and underscores; the case above also compares it with "native".
      return std::string(kind.param.name);
    });

}  // namespace
