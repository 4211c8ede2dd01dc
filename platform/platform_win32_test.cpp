// The Windows platform's own cases. They expect Windows behaviour: names in
// any letter case name one file, hidden and system files are no ordinary
// files, and device names such as NUL are no files at all.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/scratch_directory.h"

namespace {

using platform::NoReplaceResult;
using testing_support::read_file;
using testing_support::write_file;

TEST(Win32Platform, NamesInAnyLetterCaseAreOneFile) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  write_file("a", "first");
  write_file("b", "second");
  EXPECT_EQ(os->rename_no_replace("a", "B"), NoReplaceResult::kTargetExists);
  write_file("index.htm", "keep");
  EXPECT_EQ(os->copy_no_replace("a", "INDEX.HTM"), NoReplaceResult::kTargetExists);
  EXPECT_EQ(read_file("index.htm"), "keep");
  EXPECT_TRUE(os->can_open_for_reading("A"));
}

TEST(Win32Platform, ADeviceNameIsNoFile) {
  auto os = platform::make_native_platform();
  EXPECT_FALSE(os->can_open_for_reading("NUL"));
  EXPECT_FALSE(os->open_for_reading("NUL"));
}

TEST(Win32Platform, ListsReadOnlyAndArchivedFilesButNotHiddenOrSystemOnes) {
  testing_support::ScratchDirectory scratch;
  auto os = platform::make_native_platform();
  for (const char* name : {"readonly.htm", "archived.htm", "hidden.htm", "system.htm"}) {
    write_file(name, "x");
  }
  ::SetFileAttributesW(L"readonly.htm", FILE_ATTRIBUTE_READONLY);
  ::SetFileAttributesW(L"archived.htm", FILE_ATTRIBUTE_ARCHIVE);
  ::SetFileAttributesW(L"hidden.htm", FILE_ATTRIBUTE_HIDDEN);
  ::SetFileAttributesW(L"system.htm", FILE_ATTRIBUTE_SYSTEM);
  std::vector<std::string> names;
  ASSERT_TRUE(os->list_ordinary_files(&names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"archived.htm", "readonly.htm"}));
}

}  // namespace
