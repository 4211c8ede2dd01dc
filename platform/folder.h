// Files and folders, as every program of the project asks the operating
// system for them: a folder is opened once, by its path or as the current
// directory, and everything else is done inside it by one name. Each
// operating system has one implementation (platform_posix.cpp, ...); tests
// use a fake that keeps a tree in memory and can fail any one call.
//
// The promises every implementation keeps, the fake included:
// - A name is one name inside its folder: it never holds a separator, and
//   "." and ".." name nothing.
// - Nothing is followed through a symbolic link, and nothing is replaced: a
//   folder or file is made only where nothing of its name exists, and a
//   link, a directory or a device under a name blocks a rename, copy or
//   create onto it.
// - A folder stays the same folder while it is open, whatever happens to
//   its path; an open input goes on reading the same bytes when its name is
//   renamed.
// - A file created and not yet closed is removed when a signal the program
//   can catch ends it, so that no half-written file stays behind; a copy
//   that fails leaves nothing behind either.
// - A file written aside gets its name only when it is complete: until then
//   it has no name, or a temporary one (the program's prefix, six random
//   letters or digits and ".tmp") that only a program ended by a signal it
//   cannot catch, or a crash of the system, leaves behind. Whatever ends the
//   program, a name never holds a part of a file.
// - A call that fails changes nothing and says why, in the system's words.
// - Folders may open files from several threads at once, each file read on
//   one thread; everything else is done from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/name_lookup.h"

namespace platform {

/// A file opened for binary reading: every byte comes back as stored.
class InputFile {
 public:
  virtual ~InputFile() = default;
  /// Reads up to `size` bytes into `buffer`; returns the count read, 0 at the
  /// end of the file, or -1 when the read failed.
  virtual long read(unsigned char* buffer, std::size_t size) = 0;
  /// Why the last read that failed did, in the system's words; empty while
  /// none has.
  virtual std::string failure_reason() const = 0;
};

/// A file opened for binary writing: every byte goes out unchanged.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  /// Writes all `size` bytes; false when they could not all be written.
  virtual bool write(const unsigned char* data, std::size_t size) = 0;
  /// Closes the file; false when the close reported an error, so that the
  /// written bytes may not have reached the disk. Called once at most.
  virtual bool close() = 0;
  /// Why the first write or close that failed did, in the system's words
  /// (the close's own reason when only the close failed); empty while none
  /// has.
  virtual std::string failure_reason() const = 0;
};

/// How a change that never replaces ended.
enum class NoReplaceResult {
  kDone,
  kTargetExists,  ///< something of the new name exists; nothing was changed
  kFailed,        ///< any other failure; nothing was changed
};

/// What the system says of a file when it opens it.
struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  ///< seconds since 1970-01-01 UTC
  /// The part of a second after `modified`, as finely as the system keeps it.
  std::int64_t modified_nanoseconds = 0;
  /// The file was deleted, and is read from its deleted directory entry
  /// (of a disk image), which still reads whole.
  bool recovered = false;
};

/// A file's modification time.
struct FileTime {
  std::int64_t seconds = 0;      ///< since 1970-01-01 UTC
  std::int64_t nanoseconds = 0;  ///< the part of a second after `seconds`, 0 to 999,999,999
};

/// Why a file could not be opened.
struct OpenFailure {
  std::string reason;    ///< in the system's words
  bool missing = false;  ///< nothing of that name exists
};

/// One name of a folder, as a listing finds it.
struct FolderEntry {
  enum class Kind { kFile, kFolder, kOther };  ///< kOther: a link, a device, ...
  std::string name;
  Kind kind = Kind::kOther;
  /// Hidden from a listing by the system's own custom: a name that starts
  /// with '.' on POSIX, the hidden or system attribute on Windows.
  bool hidden = false;
};

/// What a copy takes from the file it copies, beside its bytes.
enum class CopyKeeps {
  kTime,         ///< its modification time, as cp -p does; the rights of a new file
  kPermissions,  ///< its permission bits; the time it is made
};

/// Whether `name` is "." or "..", the folder itself or its parent: names
/// that always exist, so that nothing is ever renamed or copied onto them.
inline bool is_dot_name(const std::string& name) { return name == "." || name == ".."; }

/// A folder the platform opened.
class Folder {
 public:
  virtual ~Folder() = default;
  /// Opens an ordinary file of this folder for reading; null when it is
  /// missing, unreadable, a link or no ordinary file, and then `failure`
  /// says why.
  virtual std::unique_ptr<InputFile> open_file(const std::string& name, FileFacts* facts,
                                               OpenFailure* failure) = 0;
  /// Whether `name` is the very file that `file` (opened by this folder)
  /// reads, not a link to it or another file put in its place.
  virtual bool is_same_file(const std::string& name, const InputFile& file) = 0;
  /// Makes a new folder of this name and opens it; null when anything of
  /// that name exists or it cannot be made.
  virtual std::unique_ptr<Folder> make_folder(const std::string& name, std::string* reason) = 0;
  /// Creates a new file for writing; null when anything of that name exists
  /// or it cannot be created. Remove it when writing it fails.
  virtual std::unique_ptr<OutputFile> create_file(const std::string& name, std::string* reason) = 0;
  /// Creates a new file for writing, as create_file() does, with the
  /// permission bits (and, where the process may set them, the owner and
  /// group) of the open file `model`, which this folder opened: a file
  /// written anew in place of another. It is no pending file: a caller that
  /// holds the interruptions (see Console) while writing it removes it
  /// itself when writing fails.
  virtual std::unique_ptr<OutputFile> create_file_like(const std::string& name,
                                                       const InputFile& model,
                                                       std::string* reason) = 0;
  /// Copies what is left to read of `from` (opened by this platform) into a
  /// new file of this name, inside the system where it can, keeping what
  /// `keeps` says; the name appears only with the whole copy (a file written
  /// aside). kTargetExists when anything of that name exists (as "." and
  /// ".." always do), before the
  /// copy or when it is to be named; kFailed, and why, when the copy fails,
  /// and then no file of that name stays. When it was the reading of `from`
  /// that failed, `from.failure_reason()` says so too.
  virtual NoReplaceResult copy_into_new_file(InputFile& from, const std::string& name,
                                             CopyKeeps keeps, std::string* reason) = 0;
  /// Creates a new file written aside, to be named `name` by its close(),
  /// which fails ("File exists") when anything of that name exists by then.
  /// A file that is not closed, or whose close failed, is gone. Null, and
  /// why, when it cannot be created.
  virtual std::unique_ptr<OutputFile> create_file_aside(const std::string& name,
                                                        std::string* reason) = 0;
  /// Copies what is left to read of `from` (opened by this platform) into a
  /// new file written aside, as create_file_aside() makes it, inside the
  /// system where it can, with the modification time `from` had when it was
  /// opened, and hands it over open: its close() names it. Null, and why,
  /// when the copy fails; `from.failure_reason()` says so too when it was
  /// the reading that failed.
  virtual std::unique_ptr<OutputFile> copy_aside(InputFile& from, const std::string& name,
                                                 std::string* reason) = 0;
  /// Opens an existing folder of this folder, never through a link; null,
  /// and why, when there is none of that name.
  virtual std::unique_ptr<Folder> open_subfolder(const std::string& name, std::string* reason) = 0;
  /// Fills `entries` with every name of this folder but "." and "..", in
  /// the order the system lists them; false, and why, when the folder
  /// cannot be read.
  virtual bool list(std::vector<FolderEntry>* entries, std::string* reason) = 0;
  /// Gives `file`, which create_file_aside() of this folder made and which
  /// is not yet closed, the modification time `time`: the last thing before
  /// its close, since a write after it moves the time again. A copy made by
  /// copy_aside() has the time of the file it copies already. False, and
  /// why, when the system refuses the time.
  virtual bool set_modified_time(OutputFile& file, const FileTime& time, std::string* reason) = 0;
  /// Renames a file of this folder; kTargetExists when `to` exists (as "."
  /// and ".." always do).
  virtual NoReplaceResult rename_file(const std::string& from, const std::string& to,
                                      std::string* reason) = 0;
  /// Removes a file; false, and why, when it could not be removed.
  virtual bool remove_file(const std::string& name, std::string* reason) = 0;
  /// What the system says now of `file`, which this folder opened: another
  /// program that writes to it while it is read changes its size or time.
  /// False, and why, when the system cannot say.
  virtual bool facts_now(const InputFile& file, FileFacts* facts, std::string* reason) = 0;
  /// Lists this folder, once, into `lookup`, which then finds a name of it
  /// in any letter case (see name_lookup.h) while the folder is open. Where
  /// the system matches letter case itself (Windows), `lookup` gives every
  /// name as asked. False, and why, when the folder could not be read;
  /// `lookup` then finds names in all capitals or all small letters only.
  virtual bool list_names_in_any_case(NameLookup* lookup, std::string* reason) = 0;
};

}  // namespace platform
