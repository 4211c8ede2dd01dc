// The promises of tree_platform.h, checked with the same cases on the native
// implementation, in a scratch directory, and on the in-memory fake that the
// tests of cachetree run on.
#include "platform/tree_platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/fake_tree_platform.h"
#include "tests/support/scratch_directory.h"

namespace {

using testing_support::binary_bytes;
using testing_support::read_all;
using Files = std::map<std::string, std::string>;

/// One implementation, with the means to set up a tree and look at it.
class TreeImplementation {
 public:
  virtual ~TreeImplementation() = default;
  virtual platform::TreePlatform& system() = 0;
  virtual void add_file(const std::string& path, const std::string& bytes) = 0;
  virtual void add_folder(const std::string& path) = 0;
  /// False where no symbolic link can be made.
  virtual bool add_link(const std::string& target, const std::string& path) = 0;
  virtual Files tree(const std::string& path) = 0;
};

class NativeTree : public TreeImplementation {
 public:
  platform::TreePlatform& system() override { return *system_; }
  void add_file(const std::string& path, const std::string& bytes) override {
    testing_support::write_file(path, bytes);
  }
  void add_folder(const std::string& path) override { testing_support::make_directory(path); }
  bool add_link(const std::string& target, const std::string& path) override {
    return testing_support::make_symbolic_link(target, path);
  }
  Files tree(const std::string& path) override { return testing_support::tree_snapshot(path); }

 private:
  testing_support::ScratchDirectory scratch_;
  std::unique_ptr<platform::TreePlatform> system_ = platform::make_native_tree_platform();
};

class FakeTree : public TreeImplementation {
 public:
  /// A fake that finds names in any letter case itself, as Windows does, or
  /// one that tells letter cases apart, as Linux does.
  explicit FakeTree(bool ignores_letter_case) { fake_.ignores_letter_case = ignores_letter_case; }
  platform::TreePlatform& system() override { return fake_; }
  void add_file(const std::string& path, const std::string& bytes) override {
    fake_.add_file(path, bytes);
  }
  void add_folder(const std::string& path) override { fake_.add_folder(path); }
  bool add_link(const std::string&, const std::string& path) override {
    fake_.add_link(path);
    return true;
  }
  Files tree(const std::string& path) override { return fake_.snapshot(path); }

 private:
  testing_support::FakeTreePlatform fake_;
};

struct TreeKind {
  const char* name;
  std::function<std::unique_ptr<TreeImplementation>()> make;
};

class TreePlatformContract : public testing::TestWithParam<TreeKind> {
 protected:
  void SetUp() override { implementation_ = GetParam().make(); }
  TreeImplementation& files() { return *implementation_; }
  platform::TreePlatform& os() { return implementation_->system(); }

  static bool write_and_close(platform::OutputFile& output, const std::string& bytes) {
    const bool written =
        output.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return output.close() && written;
  }

 private:
  std::unique_ptr<TreeImplementation> implementation_;
};

TEST_P(TreePlatformContract, TheOutputFolderIsNewOrEmpty) {
  files().add_folder("empty");
  files().add_folder("full");
  files().add_file("full/x", "x");
  files().add_file("file", "x");
  std::string reason;
  EXPECT_TRUE(os().make_output_folder("new", &reason)) << reason;
  EXPECT_TRUE(os().make_output_folder("empty", &reason)) << reason;
  for (const char* path : {"full", "file", "missing/new"}) {
    reason.clear();
    EXPECT_FALSE(os().make_output_folder(path, &reason)) << path;
    EXPECT_FALSE(reason.empty()) << path;
  }
  if (files().add_link("empty", "link")) {
    EXPECT_FALSE(os().make_output_folder("link", &reason));
    EXPECT_FALSE(os().make_output_folder("link/", &reason));
  }
  EXPECT_EQ(files().tree("full"), (Files{{"x", "x"}}));
}

TEST_P(TreePlatformContract, FoldersAndFilesAreMadeOnlyWhereNothingIsAndHoldEveryByte) {
  std::string reason;
  auto out = os().make_output_folder("out", &reason);
  ASSERT_TRUE(out) << reason;
  auto site = out->make_folder("www.example.com", &reason);
  ASSERT_TRUE(site) << reason;
  EXPECT_FALSE(out->make_folder("www.example.com", &reason));
  const std::string bytes = std::string("\0\x1a\r\n", 4) + binary_bytes(200 * 1024);
  auto page = site->create_file("index.html", &reason);
  ASSERT_TRUE(page) << reason;
  EXPECT_TRUE(write_and_close(*page, bytes));
  EXPECT_FALSE(site->create_file("index.html", &reason));
  EXPECT_FALSE(site->make_folder("index.html", &reason));
  for (const char* name : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(site->create_file(name, &reason)) << name;
    EXPECT_FALSE(site->make_folder(name, &reason)) << name;
  }
  EXPECT_EQ(files().tree("out"),
            (Files{{"www.example.com", "<folder>"}, {"www.example.com/index.html", bytes}}));
}

TEST_P(TreePlatformContract, FilesAreReadWithTheirSizeAndNeverThroughALink) {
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
  struct Case {
    const char* name;
    bool missing;
  };
  for (const Case& c : {Case{"missing", true}, Case{"sub", false}, Case{"..", false},
                        Case{"sub/x", false}, Case{"", false}}) {
    failure = platform::OpenFailure();
    EXPECT_FALSE(cache->open_file(c.name, &facts, &failure)) << c.name;
    EXPECT_FALSE(failure.reason.empty()) << c.name;
    EXPECT_EQ(failure.missing, c.missing) << c.name;
  }
  if (files().add_link("C000001.GIF", "cache/C000002.GIF")) {
    EXPECT_FALSE(cache->open_file("C000002.GIF", &facts, &failure));
  }
  EXPECT_FALSE(os().open_folder("missing", &reason));
}

TEST_P(TreePlatformContract, AFolderLookupFindsEveryNameInAnyLetterCase) {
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
  for (const auto& [asked, bytes] : Files{{"index.lst", "index"},
                                          {"INDEX.LST", "index"},
                                          {"C000001.HTM", "page"},
                                          {"c000001.htm", "page"}}) {
    const platform::FoundName found = names.find(asked);
    ASSERT_FALSE(found.ambiguous()) << asked;
    auto input = cache->open_file(found.name, &facts, &failure);
    ASSERT_TRUE(input) << asked << ": " << failure.reason;
    EXPECT_EQ(read_all(*input), bytes) << asked;
  }
  // What is found is only ever what the folder holds.
  failure = platform::OpenFailure();
  EXPECT_FALSE(cache->open_file(names.find("c000002.gif").name, &facts, &failure));
  EXPECT_FALSE(failure.missing);
  failure = platform::OpenFailure();
  EXPECT_FALSE(cache->open_file(names.find("C000003.GIF").name, &facts, &failure));
  EXPECT_TRUE(failure.missing);
}

TEST_P(TreePlatformContract, ALinkInTheTreeIsNeverWrittenThrough) {
  files().add_folder("out");
  files().add_file("secret", "keep");
  std::string reason;
  auto out = os().open_folder("out", &reason);
  ASSERT_TRUE(out) << reason;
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
  EXPECT_FALSE(out->copy_into_new_file(*input, "page.html", &reason));
  EXPECT_FALSE(out->make_folder("up", &reason));
  EXPECT_EQ(files().tree("out"), (Files{{"page.html", "<link>"}, {"up", "<link>"}}));
  EXPECT_EQ(files().tree(".").at("secret"), "keep");
}

TEST_P(TreePlatformContract, CopiesRenamesAndRemovesWithoutReplacing) {
  files().add_folder("out");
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
  EXPECT_TRUE(out->copy_into_new_file(*input, "copy.gif", &reason)) << reason;
  auto again = here->open_file("in", &facts, &failure);
  EXPECT_FALSE(out->copy_into_new_file(*again, "copy.gif", &reason));
  auto other = out->create_file("other", &reason);
  ASSERT_TRUE(other);
  EXPECT_TRUE(write_and_close(*other, "other"));
  EXPECT_EQ(out->rename_file("other", "copy.gif", &reason),
            platform::NoReplaceResult::kTargetExists);
  EXPECT_EQ(out->rename_file("other", "renamed", &reason), platform::NoReplaceResult::kDone);
  EXPECT_EQ(out->rename_file("missing", "x", &reason), platform::NoReplaceResult::kFailed);
  EXPECT_EQ(files().tree("out"), (Files{{"copy.gif", bytes}, {"renamed", "other"}}));
  EXPECT_TRUE(out->remove_file("renamed", &reason)) << reason;
  reason.clear();
  EXPECT_FALSE(out->remove_file("renamed", &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(files().tree("out"), (Files{{"copy.gif", bytes}}));
}

TEST_P(TreePlatformContract, AFileTakesTheTimeItIsGivenAndACopyKeepsIt) {
  std::string reason;
  auto out = os().make_output_folder("out", &reason);
  ASSERT_TRUE(out) << reason;
  // 1997-06-01 18:00:17 UTC and a part of a second that both systems keep.
  const platform::FileTime captured = {865188017, 123456700};
  const std::string bytes = binary_bytes(300 * 1024 + 5);
  auto page = out->create_file_aside("page.html", &reason);
  ASSERT_TRUE(page) << reason;
  ASSERT_TRUE(page->write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(out->set_modified_time(*page, captured, &reason)) << reason;
  EXPECT_TRUE(page->close()) << page->failure_reason();
  platform::FileFacts facts;
  platform::OpenFailure failure;
  auto input = out->open_file("page.html", &facts, &failure);
  ASSERT_TRUE(input) << failure.reason;
  EXPECT_EQ(facts.modified, captured.seconds);
  EXPECT_EQ(facts.modified_nanoseconds, captured.nanoseconds);
  EXPECT_TRUE(out->copy_into_new_file(*input, "copy.html", &reason)) << reason;
  facts = platform::FileFacts();
  auto copy = out->open_file("copy.html", &facts, &failure);
  ASSERT_TRUE(copy) << failure.reason;
  EXPECT_EQ(read_all(*copy), bytes);
  EXPECT_EQ(facts.modified, captured.seconds);
  EXPECT_EQ(facts.modified_nanoseconds, captured.nanoseconds);
}

TEST_P(TreePlatformContract, TheOutputFolderOpensWhateverItHoldsAndSaysSo) {
  files().add_folder("full");
  files().add_file("full/x", "x");
  files().add_file("file", "x");
  std::string reason;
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
    if (!platform::is_temporary_tree_file_name(path.substr(path.rfind('/') + 1))) {
      named[path] = bytes;
    }
  }
  return named;
}

TEST_P(TreePlatformContract, AFileWrittenAsideGetsItsNameOnlyWhenItIsClosedWhole) {
  files().add_folder("out");
  files().add_file("out/taken.html", "keep");
  files().add_file("in", "copied bytes");
  const std::string bytes = binary_bytes(150 * 1024);
  std::string reason;
  auto here = os().open_folder(".", &reason);
  auto out = os().open_folder("out", &reason);
  ASSERT_TRUE(here && out) << reason;
  const Files before = files().tree("out");
  {
    auto page = out->create_file_aside("page.html", &reason);
    ASSERT_TRUE(page) << reason;
    ASSERT_TRUE(page->write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    EXPECT_EQ(without_temporary_names(files().tree("out")), before);
    EXPECT_TRUE(page->close()) << page->failure_reason();
  }
  EXPECT_EQ(files().tree("out").at("page.html"), bytes);
  {
    // Given up before its close, or closed onto a name that is taken, a
    // file written aside leaves nothing, and the name keeps what it held.
    auto dropped = out->create_file_aside("dropped.html", &reason);
    ASSERT_TRUE(dropped) << reason;
    EXPECT_TRUE(write_and_close(*out->create_file_aside("other.html", &reason), "other"));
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
  EXPECT_EQ(files().tree("out"), (Files{{"copy.gif", "copied bytes"},
                                        {"other.html", "other"},
                                        {"page.html", bytes},
                                        {"taken.html", "keep"}}));
}

TEST_P(TreePlatformContract, AFolderListsItsNamesAndOpensItsFoldersButNoLink) {
  files().add_folder("out");
  files().add_folder("out/site");
  files().add_folder("out/site/sub");
  files().add_file("out/site/page.html", "page");
  const bool links = files().add_link("sub", "out/site/link");
  std::string reason;
  auto out = os().open_folder("out", &reason);
  ASSERT_TRUE(out) << reason;
  auto site = out->open_subfolder("site", &reason);
  ASSERT_TRUE(site) << reason;
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(site->list(&entries, &reason)) << reason;
  std::map<std::string, platform::FolderEntry::Kind> kinds;
  for (const platform::FolderEntry& entry : entries) kinds[entry.name] = entry.kind;
  using Kind = platform::FolderEntry::Kind;
  std::map<std::string, Kind> expected = {{"page.html", Kind::kFile}, {"sub", Kind::kFolder}};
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

INSTANTIATE_TEST_SUITE_P(
    EveryImplementation, TreePlatformContract,
    testing::Values(TreeKind{"native", [] { return std::make_unique<NativeTree>(); }},
                    TreeKind{"fake", [] { return std::make_unique<FakeTree>(false); }},
                    TreeKind{"fake_ignoring_letter_case",
                             [] { return std::make_unique<FakeTree>(true); }}),
    [](const testing::TestParamInfo<TreeKind>& kind) { return std::string(kind.param.name); });

}  // namespace
