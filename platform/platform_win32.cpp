// The platform services on Windows. File names are handled as UTF-8 and
// given to the system as UTF-16; the file system's own rules (names in any
// letter case, a rename that fails onto an existing name) are the ones the
// programs were made for.
#include <conio.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/stdio_console.h"
#include "platform/system.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace platform {
namespace {

constexpr DWORD kCopyBlockSize = 128 * 1024;

std::string reason_of(DWORD error);

/// The UTF-16 form of a UTF-8 name; empty when the bytes are no UTF-8, which
/// no call can then open.
std::wstring wide(const std::string& name) {
  if (name.empty()) return std::wstring();
  int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                   static_cast<int>(name.size()), nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                        &result[0], size);
  return result;
}

std::string narrow(const wchar_t* name) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string result(static_cast<std::size_t>(size - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, name, -1, &result[0], size, nullptr, nullptr);
  return result;
}

/// Opens the entry at `path` itself, never what a symbolic link or junction
/// of that name leads to, and fills `info` with what the system says of it.
/// Devices such as NUL or CON open too; only a file on a disk counts.
HANDLE open_entry(const std::wstring& path, DWORD access, BY_HANDLE_FILE_INFORMATION* info) {
  if (path.empty()) return INVALID_HANDLE_VALUE;
  HANDLE file = ::CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, info)) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_INVALID_FUNCTION);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

/// Opens an ordinary file for reading: no directory, device or link. Other
/// programs, and this one, may rename it while it is open: the rewriter
/// moves its input aside to the backup name and goes on reading.
HANDLE open_ordinary_file(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE file = open_entry(path, GENERIC_READ, info);
  const DWORD not_ordinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (file != INVALID_HANDLE_VALUE && (info->dwFileAttributes & not_ordinary) != 0) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

bool write_all(HANDLE file, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    DWORD chunk = size > kCopyBlockSize ? kCopyBlockSize : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

class Win32InputFile : public InputFile {
 public:
  Win32InputFile(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) : file_(file), info_(info) {}
  ~Win32InputFile() override { ::CloseHandle(file_); }
  Win32InputFile(const Win32InputFile&) = delete;
  Win32InputFile& operator=(const Win32InputFile&) = delete;

  long read(unsigned char* buffer, std::size_t size) override {
    if (at_end_) return 0;
    DWORD chunk = size > kCopyBlockSize * 8 ? kCopyBlockSize * 8 : static_cast<DWORD>(size);
    DWORD count = 0;
    if (!::ReadFile(file_, buffer, chunk, &count, nullptr)) {
      error_ = ::GetLastError();
      return -1;
    }
    // A read that comes back short just where the size given at the open
    // puts the end has found the end: a small file takes one read.
    read_so_far_ += count;
    const unsigned long long size_when_opened =
        (static_cast<unsigned long long>(info_.nFileSizeHigh) << 32) | info_.nFileSizeLow;
    at_end_ = count < chunk && read_so_far_ == size_when_opened;
    return static_cast<long>(count);
  }

  std::string failure_reason() const override {
    return error_ == 0 ? std::string() : reason_of(error_);
  }

  /// What the system said of the file when it was opened.
  const BY_HANDLE_FILE_INFORMATION& info() const { return info_; }
  HANDLE handle() const { return file_; }

 private:
  HANDLE file_;
  BY_HANDLE_FILE_INFORMATION info_;
  unsigned long long read_so_far_ = 0;
  bool at_end_ = false;
  DWORD error_ = 0;
};

// The files being written that must not stay behind half-written when the
// console event handler ends the program, by their whole paths.
struct PendingFile {
  volatile LONG active = 0;
  wchar_t path[1100] = {};
};
PendingFile pending_files[4];

/// Enters a file among the pending ones; -1 when no entry is free.
int claim_pending_file(const std::wstring& path) {
  if (path.size() >= sizeof pending_files[0].path / sizeof(wchar_t)) return -1;
  for (int i = 0; i < 4; ++i) {
    if (pending_files[i].active) continue;
    std::wmemcpy(pending_files[i].path, path.c_str(), path.size() + 1);
    pending_files[i].active = 1;
    return i;
  }
  return -1;
}

void forget_pending_file(int slot) {
  if (slot >= 0) pending_files[slot].active = 0;
}

/// A file being written; when it is one of the pending files, closing it, or
/// giving it up, takes it off that list.
class Win32OutputFile : public OutputFile {
 public:
  explicit Win32OutputFile(HANDLE file, int pending_slot = -1)
      : file_(file), pending_slot_(pending_slot) {}
  ~Win32OutputFile() override {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    forget_pending_file(pending_slot_);
  }
  Win32OutputFile(const Win32OutputFile&) = delete;
  Win32OutputFile& operator=(const Win32OutputFile&) = delete;

  bool write(const unsigned char* data, std::size_t size) override {
    if (write_all(file_, data, size)) return true;
    if (error_ == 0) error_ = ::GetLastError();
    return false;
  }

  bool close() override {
    HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    const bool closed = ::CloseHandle(file) != 0;
    if (closed) {
      forget_pending_file(pending_slot_);
    } else if (error_ == 0) {
      error_ = ::GetLastError();
    }
    return closed;
  }

  std::string failure_reason() const override {
    return error_ == 0 ? std::string() : reason_of(error_);
  }

  HANDLE handle() const { return file_; }

 private:
  HANDLE file_;
  int pending_slot_;
  DWORD error_ = 0;
};

// What the console event handler undoes or holds back. It runs on a thread
// of its own while the program goes on.
HANDLE key_input = INVALID_HANDLE_VALUE;
DWORD saved_input_mode = 0;
volatile LONG input_mode_changed = 0;

volatile LONG interruptions_held = 0;
volatile LONG interruption_pending = 0;

/// Ctrl+C, Ctrl+Break and a closed console end the program; held back, they
/// end it when released. Before it ends, the console's input mode is put
/// back and the files being written removed (they were opened for sharing
/// deletion).
BOOL WINAPI on_console_event(DWORD) {
  if (interruptions_held) {
    interruption_pending = 1;
    return TRUE;
  }
  if (input_mode_changed) ::SetConsoleMode(key_input, saved_input_mode);
  for (const PendingFile& file : pending_files) {
    if (file.active) ::DeleteFileW(file.path);
  }
  return FALSE;  // the default handling ends the program
}

/// One key from the console, without echo: with processed input off,
/// Ctrl+C reads as 3 instead of ending the program. A special key (arrows,
/// function keys) arrives as 0 or 0xE0 and a second code; it reads as 0.
int read_console_key(HANDLE input) {
  key_input = input;
  ::GetConsoleMode(input, &saved_input_mode);
  input_mode_changed = 1;
  ::SetConsoleMode(input, saved_input_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  int key = _getch();
  if (key == 0 || key == 0xE0) {
    _getch();
    key = 0;
  }
  ::SetConsoleMode(input, saved_input_mode);
  input_mode_changed = 0;
  return key;
}

/// A temporary name: `prefix`, six random letters or digits and ".tmp".
std::wstring temporary_name(const char* prefix) {
  static unsigned long counter = 0;
  static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  static const unsigned long seed = ::GetCurrentProcessId() * 2654435761UL ^ ::GetTickCount();
  unsigned long value = seed + 40503UL * ++counter;
  wchar_t random[7];
  for (int i = 0; i < 6; ++i) {
    random[i] = kLetters[value % 36];
    value /= 36;
  }
  random[6] = 0;
  return wide(prefix) + random + L".tmp";
}

NoReplaceResult move_without_replacing(const std::wstring& from, const std::wstring& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the new name exists.
  if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return NoReplaceResult::kDone;
  DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    return NoReplaceResult::kTargetExists;
  }
  if (error == ERROR_ACCESS_DENIED && ::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return NoReplaceResult::kTargetExists;  // a directory of the new name
  }
  return NoReplaceResult::kFailed;
}

/// A file written aside under a temporary name of its folder, among the
/// pending files; close() moves it to its name, never over anything, and
/// only when every write went through; otherwise the file goes. Both
/// cachetree's files and quilbex's copies are written so.
class Win32AsideFile : public OutputFile {
 public:
  Win32AsideFile(HANDLE file, int slot, std::wstring temporary, std::wstring path)
      : file_(file), slot_(slot), temporary_(std::move(temporary)), path_(std::move(path)) {}
  ~Win32AsideFile() override { discard(); }
  Win32AsideFile(const Win32AsideFile&) = delete;
  Win32AsideFile& operator=(const Win32AsideFile&) = delete;

  /// Creates the file in the folder of `folder_path` under a temporary
  /// name that begins with `prefix`, to be named `path`.
  static std::unique_ptr<Win32AsideFile> create(const std::wstring& folder_path,
                                                const std::wstring& path, const char* prefix,
                                                std::string* reason) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::wstring temporary = folder_path + L"\\" + temporary_name(prefix);
      const int slot = claim_pending_file(temporary);
      HANDLE file =
          ::CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        return std::make_unique<Win32AsideFile>(file, slot, temporary, path);
      }
      const DWORD error = ::GetLastError();
      forget_pending_file(slot);
      if (error != ERROR_FILE_EXISTS) {
        *reason = reason_of(error);
        return nullptr;
      }
    }
    *reason = reason_of(ERROR_FILE_EXISTS);
    return nullptr;
  }

  HANDLE handle() const { return file_; }

  bool write(const unsigned char* data, std::size_t size) override {
    if (write_all(file_, data, size)) return true;
    note(::GetLastError());
    return false;
  }

  bool close() override {
    if (error_ == 0) {
      HANDLE file = file_;
      file_ = INVALID_HANDLE_VALUE;
      if (::CloseHandle(file) == 0) note(::GetLastError());
    }
    if (error_ != 0) {
      discard();
      return false;
    }
    const NoReplaceResult placed = move_without_replacing(temporary_, path_);
    if (placed == NoReplaceResult::kDone) {
      temporary_.clear();
    } else {
      note(placed == NoReplaceResult::kTargetExists ? ERROR_FILE_EXISTS : ::GetLastError());
    }
    discard();
    return placed == NoReplaceResult::kDone;
  }

  std::string failure_reason() const override {
    return error_ == 0 ? std::string() : reason_of(error_);
  }

  /// The first failure's error code, 0 while none.
  DWORD error() const { return error_; }

  /// Keeps the first failure's reason.
  void note(DWORD error) {
    if (error_ == 0) error_ = error;
  }

 private:
  void discard() {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (!temporary_.empty()) ::DeleteFileW(temporary_.c_str());
    temporary_.clear();
    forget_pending_file(slot_);
    slot_ = -1;
  }

  HANDLE file_;
  int slot_;
  std::wstring temporary_;
  std::wstring path_;
  DWORD error_ = 0;
};

/// The system's words for an error code.
std::string reason_of(DWORD error) {
  wchar_t* text = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = length > 0 ? narrow(text) : "error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

bool is_single_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

/// A folder's whole path in the form that lifts the 260-character limit.
std::wstring long_path(const std::string& path) {
  std::wstring given = wide(path);
  if (given.empty()) return std::wstring();
  DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::wstring full(size, L'\0');
  size = ::GetFullPathNameW(given.c_str(), size, &full[0], nullptr);
  full.resize(size);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  if (full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

/// Opens a folder itself, never what a link or junction of that name leads
/// to. Without delete sharing, nobody can rename or remove it while it is
/// open, so it stays the folder that was checked.
HANDLE open_folder_handle(const std::wstring& path) {
  HANDLE folder = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return folder;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(folder, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(folder);
    ::SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  return folder;
}

/// Fills `entries` with the names of the folder at `path` but "." and "..",
/// each with its kind; a link or junction is neither file nor folder.
bool read_entries(const std::wstring& path, std::vector<FolderEntry>* entries,
                  std::string* reason) {
  entries->clear();
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    *reason = reason_of(::GetLastError());
    return false;
  }
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const DWORD attributes = entry.dwFileAttributes;
    const FolderEntry::Kind kind =
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0
            ? FolderEntry::Kind::kOther
        : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FolderEntry::Kind::kFolder
                                                       : FolderEntry::Kind::kFile;
    const bool hidden = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    entries->push_back({narrow(entry.cFileName), kind, hidden});
  } while (::FindNextFileW(search, &entry));
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    *reason = reason_of(error);
    return false;
  }
  return true;
}

class Win32Folder : public Folder {
 public:
  /// File times count 100-nanosecond ticks from 1601 on, this many seconds
  /// before 1970.
  static constexpr std::int64_t kSecondsFrom1601 = 11644473600LL;

  /// The folder at `path`, kept from being renamed or removed by `pin`,
  /// which it closes; the current directory has the path "." and no pin.
  /// Its files written aside take `prefix` in their temporary names.
  Win32Folder(std::wstring path, HANDLE pin, const char* prefix)
      : path_(std::move(path)), pin_(pin), prefix_(prefix) {}
  ~Win32Folder() override {
    if (pin_ != INVALID_HANDLE_VALUE) ::CloseHandle(pin_);
  }
  Win32Folder(const Win32Folder&) = delete;
  Win32Folder& operator=(const Win32Folder&) = delete;

  std::unique_ptr<InputFile> open_file(const std::string& name, FileFacts* facts,
                                       OpenFailure* failure) override {
    std::wstring path;
    if (!path_of(name, &path, &failure->reason)) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE file = open_ordinary_file(path, &info);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      failure->missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      failure->reason = error == ERROR_DIRECTORY ? "not an ordinary file" : reason_of(error);
      return nullptr;
    }
    facts_of(info, facts);
    return std::make_unique<Win32InputFile>(file, info);
  }

  bool is_same_file(const std::string& name, const InputFile& file) override {
    std::wstring path;
    std::string reason;
    if (!path_of(name, &path, &reason)) return false;
    const BY_HANDLE_FILE_INFORMATION& opened = static_cast<const Win32InputFile&>(file).info();
    BY_HANDLE_FILE_INFORMATION now;
    HANDLE entry = open_entry(path, FILE_READ_ATTRIBUTES, &now);
    if (entry == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(entry);
    return (now.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           now.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
           now.nFileIndexHigh == opened.nFileIndexHigh && now.nFileIndexLow == opened.nFileIndexLow;
  }

  std::unique_ptr<Folder> make_folder(const std::string& name, std::string* reason) override {
    std::wstring path;
    if (!path_of(name, &path, reason)) return nullptr;
    if (!::CreateDirectoryW(path.c_str(), nullptr)) {
      *reason = reason_of(::GetLastError());
      return nullptr;
    }
    HANDLE pin = open_folder_handle(path);
    if (pin == INVALID_HANDLE_VALUE) {
      *reason = reason_of(::GetLastError());
      return nullptr;
    }
    return std::make_unique<Win32Folder>(path, pin, prefix_);
  }

  std::unique_ptr<OutputFile> create_file(const std::string& name, std::string* reason) override {
    std::wstring path;
    if (!path_of(name, &path, reason)) return nullptr;
    int slot = claim_pending_file(path);
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      *reason = reason_of(::GetLastError());
      forget_pending_file(slot);
      return nullptr;
    }
    return std::make_unique<Win32OutputFile>(file, slot);
  }

  // The new file takes the access rights that the folder gives new files,
  // as the file it is written in place of once did.
  std::unique_ptr<OutputFile> create_file_like(const std::string& name, const InputFile&,
                                               std::string* reason) override {
    std::wstring path;
    if (!path_of(name, &path, reason)) return nullptr;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      *reason = reason_of(::GetLastError());
      return nullptr;
    }
    if (::GetFileType(file) != FILE_TYPE_DISK) {  // a device name: nothing was created
      ::CloseHandle(file);
      *reason = "not an ordinary file";
      return nullptr;
    }
    return std::make_unique<Win32OutputFile>(file);
  }

  NoReplaceResult copy_into_new_file(InputFile& from, const std::string& name, CopyKeeps keeps,
                                     std::string* reason) override {
    if (is_dot_name(name)) {
      *reason = reason_of(ERROR_FILE_EXISTS);
      return NoReplaceResult::kTargetExists;
    }
    std::wstring path;
    if (!path_of(name, &path, reason)) return NoReplaceResult::kFailed;
    // The usual reason a copy is not made needs no copying to be found.
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      *reason = reason_of(ERROR_FILE_EXISTS);
      return NoReplaceResult::kTargetExists;
    }
    std::unique_ptr<Win32AsideFile> file = copy_of(from, path, keeps == CopyKeeps::kTime, reason);
    if (!file) return NoReplaceResult::kFailed;
    if (!file->close()) {
      *reason = file->failure_reason();
      return file->error() == ERROR_FILE_EXISTS ? NoReplaceResult::kTargetExists
                                                : NoReplaceResult::kFailed;
    }
    // Windows keeps a file's permission for everyone in its read-only
    // attribute; a copy that keeps permissions keeps it too.
    const DWORD attributes = static_cast<Win32InputFile&>(from).info().dwFileAttributes;
    if (keeps == CopyKeeps::kPermissions && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    return NoReplaceResult::kDone;
  }

  std::unique_ptr<OutputFile> create_file_aside(const std::string& name,
                                                std::string* reason) override {
    std::wstring path;
    if (!path_of(name, &path, reason)) return nullptr;
    return Win32AsideFile::create(path_, path, prefix_, reason);
  }

  std::unique_ptr<OutputFile> copy_aside(InputFile& from, const std::string& name,
                                         std::string* reason) override {
    std::wstring path;
    if (!path_of(name, &path, reason)) return nullptr;
    return copy_of(from, path, true, reason);
  }

  std::unique_ptr<Folder> open_subfolder(const std::string& name, std::string* reason) override {
    std::wstring path;
    if (!path_of(name, &path, reason)) return nullptr;
    HANDLE pin = open_folder_handle(path);
    if (pin == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      *reason = error == ERROR_DIRECTORY ? "not a folder" : reason_of(error);
      return nullptr;
    }
    return std::make_unique<Win32Folder>(path, pin, prefix_);
  }

  bool list(std::vector<FolderEntry>* entries, std::string* reason) override {
    return read_entries(path_, entries, reason);
  }

  bool set_modified_time(OutputFile& file, const FileTime& time, std::string* reason) override {
    if (time.seconds < -kSecondsFrom1601) {
      *reason = reason_of(ERROR_INVALID_PARAMETER);
      return false;
    }
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(time.seconds + kSecondsFrom1601) * 10000000ULL +
        static_cast<std::uint64_t>(time.nanoseconds / 100);
    FILETIME modified;
    modified.dwLowDateTime = static_cast<DWORD>(ticks);
    modified.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    const auto* aside = dynamic_cast<const Win32AsideFile*>(&file);
    if (aside == nullptr) {
      *reason = reason_of(ERROR_INVALID_HANDLE);
      return false;
    }
    if (::SetFileTime(aside->handle(), nullptr, nullptr, &modified)) return true;
    *reason = reason_of(::GetLastError());
    return false;
  }

  NoReplaceResult rename_file(const std::string& from, const std::string& to,
                              std::string* reason) override {
    std::wstring old_path;
    std::wstring new_path;
    if (is_dot_name(to)) {
      *reason = reason_of(ERROR_FILE_EXISTS);
      return NoReplaceResult::kTargetExists;
    }
    if (!path_of(from, &old_path, reason) || !path_of(to, &new_path, reason)) {
      return NoReplaceResult::kFailed;
    }
    NoReplaceResult result = move_without_replacing(old_path, new_path);
    if (result != NoReplaceResult::kDone) *reason = reason_of(::GetLastError());
    return result;
  }

  bool remove_file(const std::string& name, std::string* reason) override {
    std::wstring path;
    if (!path_of(name, &path, reason)) return false;
    if (::DeleteFileW(path.c_str()) != 0) return true;
    *reason = reason_of(::GetLastError());
    return false;
  }

  bool facts_now(const InputFile& file, FileFacts* facts, std::string* reason) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(static_cast<const Win32InputFile&>(file).handle(), &info)) {
      *reason = reason_of(::GetLastError());
      return false;
    }
    facts_of(info, facts);
    return true;
  }

  // The system matches letter case here too.
  bool list_names_in_any_case(NameLookup* lookup, std::string*) override {
    *lookup = NameLookup();
    return true;
  }

 private:
  static void facts_of(const BY_HANDLE_FILE_INFORMATION& info, FileFacts* facts) {
    facts->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime;
    // File times count 100-nanosecond ticks since 1601.
    facts->modified = static_cast<std::int64_t>(ticks / 10000000ULL) - kSecondsFrom1601;
    facts->modified_nanoseconds = static_cast<std::int64_t>(ticks % 10000000ULL) * 100;
  }

  /// A copy of the rest of `from` written aside, to be named `path`, with
  /// the time of `from` when `keep_time`.
  std::unique_ptr<Win32AsideFile> copy_of(InputFile& from, const std::wstring& path, bool keep_time,
                                          std::string* reason) {
    std::unique_ptr<Win32AsideFile> output = Win32AsideFile::create(path_, path, prefix_, reason);
    if (!output) return nullptr;
    static unsigned char block[kCopyBlockSize];
    for (;;) {
      long count = from.read(block, sizeof block);
      if (count == 0) break;
      if (count < 0) {
        *reason = from.failure_reason();
        return nullptr;
      }
      if (!output->write(block, static_cast<std::size_t>(count))) {
        *reason = output->failure_reason();
        return nullptr;
      }
    }
    const FILETIME& modified = static_cast<Win32InputFile&>(from).info().ftLastWriteTime;
    if (keep_time && !::SetFileTime(output->handle(), nullptr, nullptr, &modified)) {
      *reason = reason_of(::GetLastError());
      return nullptr;
    }
    return output;
  }

  bool path_of(const std::string& name, std::wstring* path, std::string* reason) const {
    std::wstring wide_name = wide(name);
    if (!is_single_name(name) || wide_name.empty()) {
      *reason = "not a plain file name";
      return false;
    }
    *path = path_ + L"\\" + wide_name;
    return true;
  }

  std::wstring path_;
  HANDLE pin_;
  const char* prefix_;
};

/// Whether standard output is a console, which then shows the colour
/// escapes of the error messages as colours.
bool prepare_output_console() {
  DWORD mode = 0;
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (::GetConsoleMode(output, &mode) == 0) return false;
  ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  return true;
}

// Standard output is in text mode: each "\n" goes out as CR LF.
class Win32System : public System, public StdioConsole {
 public:
  explicit Win32System(const char* temporary_prefix)
      : StdioConsole(prepare_output_console()), prefix_(temporary_prefix) {
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
  }

  std::unique_ptr<Folder> current_folder() override {
    return std::make_unique<Win32Folder>(L".", INVALID_HANDLE_VALUE, prefix_);
  }

  std::unique_ptr<Folder> open_folder(const std::string& path, std::string* reason) override {
    std::wstring full = long_path(path);
    HANDLE pin = full.empty() ? INVALID_HANDLE_VALUE : open_folder_handle(full);
    if (pin == INVALID_HANDLE_VALUE) {
      *reason = reason_of(::GetLastError());
      return nullptr;
    }
    return std::make_unique<Win32Folder>(full, pin, prefix_);
  }

  std::unique_ptr<Folder> make_output_folder(const std::string& path,
                                             std::string* reason) override {
    bool holds_anything = false;
    std::unique_ptr<Folder> folder = open_output_folder(path, &holds_anything, reason);
    if (folder && holds_anything) {
      *reason = "folder is not empty";
      return nullptr;
    }
    return folder;
  }

  std::unique_ptr<Folder> open_output_folder(const std::string& path, bool* holds_anything,
                                             std::string* reason) override {
    std::wstring full = long_path(path);
    if (full.empty()) {
      *reason = "not a folder";
      return nullptr;
    }
    if (!::CreateDirectoryW(full.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      *reason = reason_of(::GetLastError());
      return nullptr;
    }
    HANDLE pin = open_folder_handle(full);
    if (pin == INVALID_HANDLE_VALUE) {
      *reason = "not a folder, or a link";
      return nullptr;
    }
    auto folder = std::make_unique<Win32Folder>(full, pin, prefix_);
    std::vector<FolderEntry> entries;
    if (!folder->list(&entries, reason)) return nullptr;
    *holds_anything = !entries.empty();
    return folder;
  }

  bool is_file(const std::string& path) override {
    const std::wstring full = long_path(path);
    const DWORD attributes =
        full.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(full.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  Console& console() override { return *this; }

  // Windows' heap takes each large block straight from the system and
  // gives it back when it is freed.
  void release_freed_memory() override {}

  bool error_is_terminal() override {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  }

  int read_key() override {
    flush_output(nullptr);
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(input, &mode)) return read_console_key(input);
    // Not a console (a pipe or a file, as in scripts): its first byte.
    unsigned char byte = 0;
    DWORD count = 0;
    if (!::ReadFile(input, &byte, 1, &count, nullptr) || count == 0) return -1;
    return byte;
  }

  void hold_interruptions() override { interruptions_held = 1; }

  void release_interruptions() override {
    interruptions_held = 0;
    if (interruption_pending) ::ExitProcess(STATUS_CONTROL_C_EXIT);
  }

 private:
  const char* prefix_;
};

}  // namespace

std::unique_ptr<System> make_native_system(const char* temporary_prefix) {
  return std::make_unique<Win32System>(temporary_prefix);
}

}  // namespace platform
