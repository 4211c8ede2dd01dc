// An in-memory platform for tests: files live in a map, console text and
// keys are strings, every call is recorded, and any one call can be made to
// fail.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace testing_support {

/// The platform calls that can fail, as counted by FakePlatform.
enum class Call { kOpen, kRead, kCreate, kWrite, kClose, kRename, kCopy, kRemove, kList };

class FakePlatform : public platform::Platform {
 public:
  /// Files of the current directory by name. An open file keeps its content
  /// across renames, as on POSIX.
  std::map<std::string, std::shared_ptr<std::string>> files;
  /// Names that are not ordinary files (directories, links): listed by no
  /// search and opened by no call, but they block renames and copies.
  std::vector<std::string> other_entries;
  /// Console text written so far.
  std::string console;
  /// Keys still to be read; read_key() gives -1 when none is left.
  std::string keys;
  /// "rename a b", "copy a b", "create a", "remove a", one per successful
  /// change to the files.
  std::vector<std::string> changes;
  /// The largest count one read returns, to split a file into small blocks.
  std::size_t read_size = 1 << 20;
  /// Makes the n-th fallible call of this kind (counted from 0) fail.
  void fail(Call call, int nth = 0) {
    fail_call_ = call;
    fail_nth_ = nth;
  }
  /// How many fallible calls of this kind were made.
  int calls(Call call) const { return counts_[static_cast<int>(call)]; }

  /// Adds a file with these bytes.
  void add_file(const std::string& name, const std::string& bytes);
  /// The bytes of a file, or "<missing>".
  std::string content(const std::string& name) const;
  /// Every file and its bytes, for comparing whole directories.
  std::map<std::string, std::string> snapshot() const;

  std::unique_ptr<platform::InputFile> open_for_reading(const std::string& name) override;
  bool can_open_for_reading(const std::string& name) override;
  std::unique_ptr<platform::OutputFile> create_for_writing(const std::string& name) override;
  platform::RenameResult rename_no_replace(const std::string& from, const std::string& to) override;
  bool copy_no_replace(const std::string& from, const std::string& to) override;
  bool remove_file(const std::string& name) override;
  bool list_ordinary_files(std::vector<std::string>* names) override;
  int read_key() override;
  void write_console(std::string_view text) override { console.append(text); }
  void flush_console() override {}

  /// Counts a fallible call; true when this one is to fail.
  bool should_fail(Call call);

 private:
  bool exists(const std::string& name) const;

  int counts_[9] = {};
  Call fail_call_ = Call::kOpen;
  int fail_nth_ = -1;
};

}  // namespace testing_support
