// The Windows platform's own cases. They expect Windows behaviour: names in
// any letter case name one file, hidden and system files are no ordinary
// files, and device names such as NUL are no files at all.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/system.h"
#include "tests/support/scratch_directory.h"

namespace {

using platform::NoReplaceResult;
using testing_support::read_file;
using testing_support::write_file;

/// Opens `name` of `folder`; null when it does not open.
std::unique_ptr<platform::InputFile> open(platform::Folder& folder, const std::string& name) {
  // Both results are dropped here, so a caller learns whether the file opened and nothing about
  // why it did not.
  platform::FileFacts facts;
  platform::OpenFailure failure;
  return folder.open_file(name, &facts, &failure);
}

TEST(Win32Platform, NamesInAnyLetterCaseAreOneFile) {
  // Declared first because the names below are relative: the scratch directory must stand before
  // current_folder() is asked for, and as locals go in reverse order it outlasts the open files.
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_system(platform::kTemporaryCopyPrefix);
  auto here = os->current_folder();
  write_file("a", "first");
  write_file("b", "second");
  std::string reason;
  // "B" differs from the existing "b" in letter case alone; a check that compared bytes would take
  // the name as free and rename over "second".
  EXPECT_EQ(here->rename_file("a", "B", &reason), NoReplaceResult::kTargetExists);
  write_file("index.htm", "keep");
  auto input = open(*here, "a");
  ASSERT_TRUE(input);
  EXPECT_EQ(
      here->copy_into_new_file(*input, "INDEX.HTM", platform::CopyKeeps::kPermissions, &reason),
      NoReplaceResult::kTargetExists);
  EXPECT_EQ(read_file("index.htm"), "keep");
  // The refused rename has left "a" where it was, so it still opens, here by its other case.
  EXPECT_TRUE(open(*here, "A"));
}

TEST(Win32Platform, ADeviceNameIsNoFile) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_system(platform::kTemporaryCopyPrefix);
  auto here = os->current_folder();
  EXPECT_FALSE(open(*here, "NUL"));
  write_file("model", "x");
  auto model = open(*here, "model");
  ASSERT_TRUE(model);
  std::string reason;
  // The model is a real open file, which leaves the name as the reason for the refusal.
  EXPECT_FALSE(here->create_file_like("NUL", *model, &reason));
}

TEST(Win32Platform, ListsReadOnlyAndArchivedFilesButNotHiddenOrSystemOnes) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_system(platform::kTemporaryCopyPrefix);
  for (const char* name : {"readonly.htm", "archived.htm", "hidden.htm", "system.htm"}) {
    write_file(name, "x");
  }
  ::SetFileAttributesW(L"readonly.htm", FILE_ATTRIBUTE_READONLY);
  ::SetFileAttributesW(L"archived.htm", FILE_ATTRIBUTE_ARCHIVE);
  ::SetFileAttributesW(L"hidden.htm", FILE_ATTRIBUTE_HIDDEN);
  ::SetFileAttributesW(L"system.htm", FILE_ATTRIBUTE_SYSTEM);
  std::vector<platform::FolderEntry> entries;
  std::string reason;
  ASSERT_TRUE(os->current_folder()->list(&entries, &reason)) << reason;
  std::vector<std::string> names;
  for (const platform::FolderEntry& entry : entries) {
    // A hidden or system file may be left out of the listing, get another kind or be marked
    // hidden: the filter accepts each of these.
    if (entry.kind == platform::FolderEntry::Kind::kFile && !entry.hidden) {
      names.push_back(entry.name);
    }
  }
  // Sorted because the case does not depend on the order in which list() gives its entries.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"archived.htm", "readonly.htm"}));
}

}  // namespace
