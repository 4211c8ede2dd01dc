// The operating system as the programs meet it: folders opened by their
// path, the current directory among them (folder.h), and the console
// (console.h). Each operating system has one implementation, chosen when
// building; tests use a fake (tests/support/fake_system.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/folder.h"

namespace platform {

/// How the temporary name of a copy of quilbex begins: "quilbex-copy-",
/// six random letters or digits and ".tmp". One left behind is a copy that
/// never completed.
constexpr char kTemporaryCopyPrefix[] = "quilbex-copy-";

/// How the temporary name of a file cachetree writes aside begins.
constexpr char kTemporaryTreeFilePrefix[] = "cachetree-part-";

/// Whether `name` has the form of a temporary name of a file cachetree
/// writes aside.
inline bool is_temporary_tree_file_name(std::string_view name) {
  constexpr std::string_view prefix = kTemporaryTreeFilePrefix;
  return name.size() == prefix.size() + 6 + 4 && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - 4) == ".tmp";
}

class System {
 public:
  virtual ~System() = default;
  /// The current directory, as it is now: names are looked up in it as the
  /// system looks up a name without a path.
  virtual std::unique_ptr<Folder> current_folder() = 0;
  /// Opens an existing folder by its path; null and `reason` on failure.
  virtual std::unique_ptr<Folder> open_folder(const std::string& path, std::string* reason) = 0;
  /// Opens the folder to write a tree into: makes it when it does not exist
  /// (its parent must), or opens an existing empty folder. Null when the
  /// path is a link, no folder, or a folder that holds anything.
  virtual std::unique_ptr<Folder> make_output_folder(const std::string& path,
                                                     std::string* reason) = 0;
  /// Opens the folder to write a tree into as make_output_folder() does,
  /// and also when it holds anything: `*holds_anything` says which.
  virtual std::unique_ptr<Folder> open_output_folder(const std::string& path, bool* holds_anything,
                                                     std::string* reason) = 0;
  /// Whether `path` names an ordinary file, a link to one included: what
  /// cachetree reads as a disk image rather than a folder.
  virtual bool is_file(const std::string& path) = 0;
  /// The program's console.
  virtual Console& console() = 0;
  /// Gives the system back the freed memory that the allocator still
  /// holds: after a stage whose working data is gone, for a run that keeps
  /// much data for long, beside which it would count again.
  virtual void release_freed_memory() = 0;
};

/// The implementation for the operating system the program was built for.
/// Files written aside take `temporary_prefix` in their temporary names.
std::unique_ptr<System> make_native_system(const char* temporary_prefix);

}  // namespace platform
