// The platform services on Windows. File names are handled as UTF-8 and
// given to the system as UTF-16; the file system's own rules (names in any
// letter case, a rename that fails onto an existing name) are the ones the
// programs were made for.
#include <conio.h>
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace platform {
namespace {

constexpr DWORD kCopyBlockSize = 128 * 1024;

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

/// Opens an ordinary file for reading. Other programs, and this one, may
/// rename it while it is open: the rewriter moves its input aside to the
/// backup name and goes on reading.
HANDLE open_ordinary_file(const std::string& name) {
  std::wstring path = wide(name);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  HANDLE file = ::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // Devices such as NUL or CON open too; only a file on a disk counts.
  if (file != INVALID_HANDLE_VALUE && ::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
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
  explicit Win32InputFile(HANDLE file) : file_(file) {}
  ~Win32InputFile() override { ::CloseHandle(file_); }
  Win32InputFile(const Win32InputFile&) = delete;
  Win32InputFile& operator=(const Win32InputFile&) = delete;

  long read(unsigned char* buffer, std::size_t size) override {
    DWORD chunk = size > kCopyBlockSize * 8 ? kCopyBlockSize * 8 : static_cast<DWORD>(size);
    DWORD count = 0;
    if (!::ReadFile(file_, buffer, chunk, &count, nullptr)) return -1;
    return static_cast<long>(count);
  }

 private:
  HANDLE file_;
};

class Win32OutputFile : public OutputFile {
 public:
  explicit Win32OutputFile(HANDLE file) : file_(file) {}
  ~Win32OutputFile() override {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  }
  Win32OutputFile(const Win32OutputFile&) = delete;
  Win32OutputFile& operator=(const Win32OutputFile&) = delete;

  bool write(const unsigned char* data, std::size_t size) override {
    return write_all(file_, data, size);
  }

  bool close() override {
    HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(file) != 0;
  }

 private:
  HANDLE file_;
};

// The console input mode to put back if the console is closed or Ctrl+Break
// is pressed while a key is awaited.
HANDLE key_input = INVALID_HANDLE_VALUE;
DWORD saved_input_mode = 0;

BOOL WINAPI restore_input_mode(DWORD) {
  ::SetConsoleMode(key_input, saved_input_mode);
  return FALSE;  // the default handling ends the program
}

/// One key from the console, without echo: with processed input off,
/// Ctrl+C reads as 3 instead of ending the program. A special key (arrows,
/// function keys) arrives as 0 or 0xE0 and a second code; it reads as 0.
int read_console_key(HANDLE input) {
  key_input = input;
  ::GetConsoleMode(input, &saved_input_mode);
  ::SetConsoleCtrlHandler(restore_input_mode, TRUE);
  ::SetConsoleMode(input, saved_input_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  int key = _getch();
  if (key == 0 || key == 0xE0) {
    _getch();
    key = 0;
  }
  ::SetConsoleMode(input, saved_input_mode);
  ::SetConsoleCtrlHandler(restore_input_mode, FALSE);
  return key;
}

class Win32Platform : public Platform {
 public:
  Win32Platform() {
    DWORD mode = 0;
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    console_is_terminal_ = ::GetConsoleMode(output, &mode) != 0;
    if (console_is_terminal_) {
      // The colour escapes of the error messages show as colours.
      ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    } else {
      static char console_buffer[64 * 1024];
      std::setvbuf(stdout, console_buffer, _IOFBF, sizeof console_buffer);
    }
  }

  std::unique_ptr<InputFile> open_for_reading(const std::string& name) override {
    HANDLE file = open_ordinary_file(name);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32InputFile>(file);
  }

  bool can_open_for_reading(const std::string& name) override {
    HANDLE file = open_ordinary_file(name);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
  }

  std::unique_ptr<OutputFile> create_for_writing(const std::string& name) override {
    std::wstring path = wide(name);
    if (path.empty()) return nullptr;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32OutputFile>(file);
  }

  RenameResult rename_no_replace(const std::string& from, const std::string& to) override {
    std::wstring old_path = wide(from);
    std::wstring new_path = wide(to);
    if (old_path.empty() || new_path.empty()) return RenameResult::kFailed;
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the new name exists.
    if (::MoveFileExW(old_path.c_str(), new_path.c_str(), 0)) return RenameResult::kRenamed;
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      return RenameResult::kTargetExists;
    }
    if (error == ERROR_ACCESS_DENIED &&
        ::GetFileAttributesW(new_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return RenameResult::kTargetExists;  // a directory of the new name
    }
    return RenameResult::kFailed;
  }

  bool copy_no_replace(const std::string& from, const std::string& to) override {
    std::wstring new_path = wide(to);
    if (new_path.empty()) return false;
    HANDLE source = open_ordinary_file(from);
    if (source == INVALID_HANDLE_VALUE) return false;
    HANDLE target = ::CreateFileW(new_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
      ::CloseHandle(source);
      return false;
    }
    if (::GetFileType(target) != FILE_TYPE_DISK) {  // a device name: nothing to remove
      ::CloseHandle(target);
      ::CloseHandle(source);
      return false;
    }
    bool copied = copy_contents(source, target);
    copied = ::CloseHandle(target) != 0 && copied;
    ::CloseHandle(source);
    if (!copied) ::DeleteFileW(new_path.c_str());
    return copied;
  }

  bool remove_file(const std::string& name) override {
    std::wstring path = wide(name);
    return !path.empty() && ::DeleteFileW(path.c_str()) != 0;
  }

  bool list_ordinary_files(std::vector<std::string>* names) override {
    names->clear();
    WIN32_FIND_DATAW entry;
    HANDLE search =
        ::FindFirstFileExW(L"*", FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    // Read-only and archived files are ordinary; directories, hidden and
    // system files, devices and links are not.
    const DWORD excluded = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE |
                           FILE_ATTRIBUTE_REPARSE_POINT;
    do {
      if ((entry.dwFileAttributes & excluded) == 0) names->push_back(narrow(entry.cFileName));
    } while (::FindNextFileW(search, &entry));
    bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(search);
    return complete;
  }

  int read_key() override {
    flush_console();
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(input, &mode)) return read_console_key(input);
    // Not a console (a pipe or a file, as in scripts): its first byte.
    unsigned char byte = 0;
    DWORD count = 0;
    if (!::ReadFile(input, &byte, 1, &count, nullptr) || count == 0) return -1;
    return byte;
  }

  void write_console(std::string_view text) override {
    // Standard output is in text mode: each "\n" goes out as CR LF.
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (console_is_terminal_) flush_console();
  }

  void flush_console() override { std::fflush(stdout); }

 private:
  static bool copy_contents(HANDLE from, HANDLE to) {
    static unsigned char block[kCopyBlockSize];
    for (;;) {
      DWORD count = 0;
      if (!::ReadFile(from, block, kCopyBlockSize, &count, nullptr)) return false;
      if (count == 0) return true;
      if (!write_all(to, block, count)) return false;
    }
  }

  bool console_is_terminal_ = false;
};

}  // namespace

std::unique_ptr<Platform> make_native_platform() { return std::make_unique<Win32Platform>(); }

}  // namespace platform
