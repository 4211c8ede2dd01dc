// An in-memory system for tests: folders, files and links in a tree of
// maps, the root being the current directory; files written aside that are
// entered only when they are closed; standard output and error as strings
// and keys from a string; every change recorded, so that a test can act as
// another program would between two of them; files whose reads or writes
// fail, files that change while they are read, and any one call made to
// fail with the reason a test gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/system.h"
#include "tests/support/call_faults.h"

namespace testing_support {

/// One entry of the fake tree.
struct FakeEntry {
  enum class Kind { kFile, kFolder, kLink };
  Kind kind = Kind::kFolder;
  std::shared_ptr<std::string> bytes;  ///< a file's content
  std::int64_t modified = 0;           ///< seconds since 1970 UTC
  std::int64_t modified_nanoseconds = 0;
  std::map<std::string, FakeEntry> children;  ///< a folder's entries
};

/// The calls of the fake system that can fail, as it counts them.
enum class Call {
  kOpenFolder,  ///< open_folder, make_output_folder, open_output_folder and open_subfolder
  kOpenFile,
  kRead,
  kFacts,  ///< facts_now
  kMakeFolder,
  kCreate,
  kWrite,
  kClose,
  kCopy,
  kRename,
  kRemove,
  kSetTime,   ///< set_modified_time
  kList,      ///< list, and list_names_in_any_case
  kSameFile,  ///< is_same_file
  kOutput,    ///< a write to standard output
  kError,     ///< a write to standard error
};
/// How many kinds of call there are.
constexpr int kCallKinds = 16;

class FakeSystem : public platform::System, public platform::Console {
 public:
  /// The root, and the current directory; paths are names joined by '/',
  /// relative to it.
  FakeEntry root;
  std::string output;
  std::string error;
  bool error_terminal = false;
  /// Set when standard output is gone (a closed pipe): text written from
  /// then on is lost and reported.
  bool output_gone = false;
  /// Keys still to be read; read_key() gives -1 when none is left.
  std::string keys;
  /// Whether interruptions are held back now.
  bool held = false;
  /// "rename a b", "copy a b", "create a" (a file written in place of
  /// another), "remove a", one per change made, by paths, and "hold" and
  /// "release" for the interruptions.
  std::vector<std::string> changes;
  /// Called after each entry of `changes` and after each listing of a
  /// folder ("list"): a test can change the files there as another program
  /// would.
  std::function<void(const std::string& event)> after;
  /// The largest count one read returns, to split a file into small blocks.
  std::size_t read_size = 1 << 20;
  /// Names find their entries in any ASCII letter case, as on Windows, and
  /// a folder's lookup gives every name as asked; otherwise a name finds
  /// only itself, as on Linux, and the lookup lists the folder's entries.
  bool ignores_letter_case = false;
  /// Names of files whose reads fail with "Input/output error".
  std::set<std::string> unreadable;
  /// Names of files whose writes fail with "No space left on device".
  std::set<std::string> unwritable;
  /// Called before each read of a file with its path and entry: a test can
  /// change the file there as another program would while it is read.
  std::function<void(const std::string& path, FakeEntry* file)> during_read;
  /// The time a file takes when it is made or written to, as the system's
  /// clock would give it: 2027-01-01 00:00:00 UTC.
  std::int64_t now = 1798761600;

  /// Makes the n-th call of this kind (counted from 0) fail with `reason`,
  /// counting only the calls that concern `path` when one is given.
  void fail(Call call, int nth = 0, std::string reason = "injected", std::string path = "") {
    faults_.fail(static_cast<int>(call), nth, std::move(reason), std::move(path));
  }
  /// The reason the call made to fail gives.
  const std::string& injected_reason() const { return faults_.reason(); }
  /// How many calls of this kind were made.
  int calls(Call call) const { return faults_.calls(static_cast<int>(call)); }
  /// The path of the file or folder that the call made to fail concerned
  /// ("standard output" or "standard error" for those); empty until it failed.
  const std::string& failed_path() const { return faults_.failed_path(); }
  /// Counts a call concerning `path`; true, with the reason to give, when
  /// this one is to fail.
  bool should_fail(Call call, const std::string& path, std::string* reason) {
    return faults_.should_fail(static_cast<int>(call), path, reason);
  }

  /// Adds a file, making the folders on its way.
  void add_file(const std::string& path, const std::string& bytes, std::int64_t modified = 0,
                std::int64_t modified_nanoseconds = 0);
  /// Adds files of the current directory by name with their bytes.
  void add_files(const std::map<std::string, std::string>& named_bytes) {
    for (const auto& [name, bytes] : named_bytes) add_file(name, bytes);
  }
  /// Adds a folder, making the folders on its way.
  void add_folder(const std::string& path);
  /// Adds a symbolic link.
  void add_link(const std::string& path);
  /// Every file below `path` by its path relative to it, with its bytes;
  /// folders show "<folder>" and links "<link>".
  std::map<std::string, std::string> snapshot(const std::string& path) const;
  /// The ordinary files of the current directory by name, with their bytes.
  std::map<std::string, std::string> files() const;
  /// The bytes of a file, or "<missing>".
  std::string content(const std::string& path) const;
  /// Opens a file of the current directory as the programs open it, for
  /// tests of code that only reads; null when it does not open.
  std::unique_ptr<platform::InputFile> open_for_reading(const std::string& name);
  /// A new empty file of the current directory for writing, replacing any
  /// of that name: for tests of code that only writes.
  std::unique_ptr<platform::OutputFile> create_for_writing(const std::string& name);

  std::unique_ptr<platform::Folder> current_folder() override;
  std::unique_ptr<platform::Folder> open_folder(const std::string& path,
                                                std::string* reason) override;
  std::unique_ptr<platform::Folder> make_output_folder(const std::string& path,
                                                       std::string* reason) override;
  std::unique_ptr<platform::Folder> open_output_folder(const std::string& path,
                                                       bool* holds_anything,
                                                       std::string* reason) override;
  bool is_file(const std::string& path) override;
  platform::Console& console() override { return *this; }
  void release_freed_memory() override {}

  void write_output(std::string_view text) override;
  bool flush_output(std::string* reason) override;
  bool output_failed() override { return output_gone || !output_failure_.empty(); }
  void write_error(std::string_view text) override;
  bool error_failed() override { return error_failed_; }
  bool error_is_terminal() override { return error_terminal; }
  int read_key() override;
  void hold_interruptions() override;
  void release_interruptions() override;

  /// The entry at `path`, or null.
  FakeEntry* find(const std::string& path);
  const FakeEntry* find(const std::string& path) const;
  /// Enters a change among `changes` and calls `after` with it.
  void record(const std::string& change);

 private:
  FakeEntry* make_path(const std::string& path);

  CallFaults faults_{kCallKinds};
  std::string output_failure_;
  bool error_failed_ = false;
};

}  // namespace testing_support
