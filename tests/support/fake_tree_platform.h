// An in-memory tree platform for tests of cachetree: folders, files and
// links in a tree of maps, standard output and error as strings, and files
// whose reads or writes fail.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/tree_platform.h"

namespace testing_support {

/// One entry of the fake tree.
struct FakeEntry {
  enum class Kind { kFile, kFolder, kLink };
  Kind kind = Kind::kFolder;
  std::shared_ptr<std::string> bytes;  ///< a file's content
  std::int64_t modified = 0;
  std::map<std::string, FakeEntry> children;  ///< a folder's entries
};

class FakeTreePlatform : public platform::TreePlatform {
 public:
  /// The root; paths are names joined by '/', relative to it.
  FakeEntry root;
  std::string output;
  std::string error;
  bool error_terminal = false;
  /// Names of files whose reads fail.
  std::set<std::string> unreadable;
  /// Names of files whose writes fail.
  std::set<std::string> unwritable;

  /// Adds a file, making the folders on its way.
  void add_file(const std::string& path, const std::string& bytes, std::int64_t modified = 0);
  /// Adds a folder, making the folders on its way.
  void add_folder(const std::string& path);
  /// Adds a symbolic link.
  void add_link(const std::string& path);
  /// Every file below `path` by its path relative to it, with its bytes;
  /// folders show "<folder>" and links "<link>".
  std::map<std::string, std::string> snapshot(const std::string& path) const;
  /// The bytes of a file, or "<missing>".
  std::string content(const std::string& path) const;

  std::unique_ptr<platform::Folder> open_folder(const std::string& path,
                                                std::string* reason) override;
  std::unique_ptr<platform::Folder> make_output_folder(const std::string& path,
                                                       std::string* reason) override;
  void write_error(std::string_view text) override { error.append(text); }
  void write_output(std::string_view text) override { output.append(text); }
  bool flush_output() override { return true; }
  bool error_is_terminal() override { return error_terminal; }

  /// The entry at `path`, or null.
  FakeEntry* find(const std::string& path);
  const FakeEntry* find(const std::string& path) const;

 private:
  FakeEntry* make_path(const std::string& path);
};

}  // namespace testing_support
