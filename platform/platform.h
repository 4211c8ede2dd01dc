// What the two programs ask of the operating system, in one interface: files
// of the current directory, a rename and a copy that never replace, the
// directory listing, one key and console text. Each operating system has one
// implementation (platform_posix.cpp, ...), chosen when building; tests use a
// fake that keeps its files in memory and can be told to fail a given call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// A file opened for binary reading: every byte comes back as stored.
class InputFile {
 public:
  virtual ~InputFile() = default;
  /// Reads up to `size` bytes into `buffer`; returns the count read, 0 at the
  /// end of the file, or -1 when the read failed.
  virtual long read(unsigned char* buffer, std::size_t size) = 0;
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
};

/// How a no-replace rename ended.
enum class RenameResult {
  kRenamed,
  kTargetExists,  ///< a file of the new name exists; nothing was changed
  kFailed,        ///< any other failure; nothing was changed
};

/// The services of one operating system. Names are plain file names in the
/// current directory.
class Platform {
 public:
  virtual ~Platform() = default;

  /// Opens an ordinary file for binary reading; null when it is missing,
  /// unreadable or not an ordinary file.
  virtual std::unique_ptr<InputFile> open_for_reading(const std::string& name) = 0;
  /// Whether open_for_reading would succeed; nothing stays open.
  virtual bool can_open_for_reading(const std::string& name) = 0;
  /// Opens a file for binary writing, creating it or cutting an existing one
  /// to length zero; null on failure.
  virtual std::unique_ptr<OutputFile> create_for_writing(const std::string& name) = 0;
  /// Renames `from` to `to`, failing (kTargetExists) when `to` exists: an
  /// existing file is never replaced.
  virtual RenameResult rename_no_replace(const std::string& from, const std::string& to) = 0;
  /// Copies the bytes of `from` into a new file `to`, failing when `to`
  /// exists. A copy that fails part-way leaves no file `to` behind; `from` is
  /// never changed.
  virtual bool copy_no_replace(const std::string& from, const std::string& to) = 0;
  /// Removes a file; false when it could not be removed.
  virtual bool remove_file(const std::string& name) = 0;
  /// Fills `names` with the ordinary, visible files of the current
  /// directory, in directory order, each name exactly as stored. False when
  /// the directory could not be read.
  virtual bool list_ordinary_files(std::vector<std::string>* names) = 0;
  /// Reads one key press without echo: a byte 0..255 (the interrupt key reads
  /// as 3, a special key such as an arrow as 0), or -1 when no key can be read.
  /// Console text written before is shown first.
  virtual int read_key() = 0;
  /// Writes message text to the console; "\n" is the platform's line break.
  virtual void write_console(std::string_view text) = 0;
  /// Writes out console text still held in a buffer.
  virtual void flush_console() = 0;
};

/// The implementation for the operating system the program was built for.
std::unique_ptr<Platform> make_native_platform();

}  // namespace platform
