// A fresh temporary directory that a test enters, with helpers to put real
// files into it and read the directory back.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace testing_support {

/// Creates an empty directory under the system's temporary directory and
/// makes it the current directory; leaves and removes it at the end.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

/// Writes a file of the current directory with exactly these bytes.
void write_file(const std::string& name, const std::string& bytes);
/// The bytes of a file of the current directory, or "<missing>".
std::string read_file(const std::string& name);
/// Every ordinary file of the current directory and its bytes; other
/// entries appear with the content "<not a file>".
std::map<std::string, std::string> directory_snapshot();
/// Every entry below `folder`, by its path relative to it with '/' between
/// names: a file with its bytes, a folder as "<folder>", a link as "<link>".
std::map<std::string, std::string> tree_snapshot(const std::string& folder);
/// Makes a directory of the current directory.
void make_directory(const std::string& name);
/// Makes a file read-only.
void make_read_only(const std::string& name);
/// Gives a file the modification time `seconds` since 1970 UTC.
void set_modified_time(const std::string& name, std::int64_t seconds);
/// A file's modification time in seconds since 1970 UTC; -1 when it has none.
std::int64_t modified_time(const std::string& name);
/// Makes a symbolic link `name` leading to `target`; false where the system
/// or the user's rights do not allow one.
bool make_symbolic_link(const std::string& target, const std::string& name);

}  // namespace testing_support
