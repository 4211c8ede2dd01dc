// What the two programs ask of the operating system, in one interface: files
// of the current directory, a rename and a copy that never replace, the
// directory listing, one key and console text. Each operating system has one
// implementation (platform_posix.cpp, ...), chosen when building; tests use a
// fake that keeps its files in memory and can be told to fail a given call.
//
// The promises every implementation keeps, the fake included:
// - No call ever replaces an existing name, and none follows a symbolic link:
//   a link, a directory or a device under a name is never opened, written or
//   copied, and it blocks a rename, copy or create onto its name.
// - An open input goes on reading the same bytes when its name is renamed.
// - A copy or create that fails leaves no file behind under the new name.
// - A call that fails changes nothing and says so in its result.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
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

/// The services of one operating system. Names are plain file names in the
/// current directory.
class Platform {
 public:
  virtual ~Platform() = default;

  /// Opens an ordinary file for binary reading; null when it is missing,
  /// unreadable, a symbolic link or not an ordinary file.
  virtual std::unique_ptr<InputFile> open_for_reading(const std::string& name) = 0;
  /// Whether open_for_reading would succeed; nothing stays open.
  virtual bool can_open_for_reading(const std::string& name) = 0;
  /// Creates a new ordinary file for binary writing, with the permission bits
  /// (and, where the process may set them, the owner and group) of the open
  /// file `replaced`, which this platform opened. Null on failure, and when
  /// anything of that name exists: nothing is ever replaced or followed.
  virtual std::unique_ptr<OutputFile> create_no_replace(const std::string& name,
                                                        const InputFile& replaced) = 0;
  /// Whether `name` is the very file that `file` (opened by this platform)
  /// reads, not a link to it or another file put in its place.
  virtual bool is_same_file(const std::string& name, const InputFile& file) = 0;
  /// Renames `from` to `to`; kTargetExists when `to` exists.
  virtual NoReplaceResult rename_no_replace(const std::string& from, const std::string& to) = 0;
  /// Copies the bytes and permission bits of the ordinary file `from` to a
  /// new file `to`; kTargetExists when `to` exists. The name `to` appears only
  /// with the whole copy: the bytes go into a file of the current directory
  /// that has no name yet where the system offers one (Linux), or else into a
  /// temporary file named kTemporaryCopyPrefix..., which is removed when the
  /// copy fails or the program is ended by a signal it can catch. `from` is
  /// never changed.
  virtual NoReplaceResult copy_no_replace(const std::string& from, const std::string& to) = 0;
  /// Removes a file; false when it could not be removed.
  virtual bool remove_file(const std::string& name) = 0;
  /// Fills `names` with the ordinary, visible files of the current
  /// directory, in directory order, each name exactly as stored. False when
  /// the directory could not be read.
  virtual bool list_ordinary_files(std::vector<std::string>* names) = 0;
  /// Lists the current directory, once, into `lookup`, which then finds a
  /// name in any letter case (see name_lookup.h). Where the system matches
  /// letter case itself (Windows), `lookup` gives every name as asked.
  /// False when the directory could not be read; `lookup` then finds names
  /// in all capitals or all small letters only.
  virtual bool list_names_in_any_case(NameLookup* lookup) = 0;
  /// Holds back every signal that would end the program and that it can
  /// catch (interrupt, hang-up, a closed pipe, abort, the real-time signals,
  /// ...) until release_interruptions(): a change of several steps is then
  /// never cut in the middle. Calls do not nest.
  virtual void hold_interruptions() = 0;
  /// Lets the signals held back take effect now.
  virtual void release_interruptions() = 0;
  /// Reads one key press without echo: a byte 0..255 (the interrupt key reads
  /// as 3, a special key such as an arrow as 0), or -1 when no key can be read.
  /// Console text written before is shown first.
  virtual int read_key() = 0;
  /// Writes message text to the console; "\n" is the platform's line break.
  virtual void write_console(std::string_view text) = 0;
  /// Writes out console text still held in a buffer; false when some console
  /// text could not be written, now or before.
  virtual bool flush_console() = 0;
  /// Whether some console text could not be written so far (a closed pipe, a
  /// full disk), without writing out what is buffered.
  virtual bool console_failed() = 0;
};

/// How the name of a temporary copy begins: "quilbex-copy-", six random
/// characters and ".tmp". One left behind is a copy that never completed.
constexpr char kTemporaryCopyPrefix[] = "quilbex-copy-";

/// The implementation for the operating system the program was built for.
std::unique_ptr<Platform> make_native_platform();

}  // namespace platform
