#include <windows.h>

#include <stdexcept>

#include "tests/support/scratch_directory.h"
#include "tests/support/win32_text.h"

namespace testing_support {
namespace {

void remove_tree(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") remove_tree(path + L"\\" + name);
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  wchar_t here[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, here);
  previous_ = narrow(here);
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  static unsigned counter = 0;
  for (;;) {
    std::wstring candidate = std::wstring(temp) + L"qbtest." +
                             std::to_wstring(::GetCurrentProcessId()) + L"." +
                             std::to_wstring(++counter);
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = narrow(candidate.c_str());
      break;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("no scratch directory");
  }
  if (!::SetCurrentDirectoryW(wide(path_).c_str())) throw std::runtime_error("cannot enter it");
}

ScratchDirectory::~ScratchDirectory() {
  if (!::SetCurrentDirectoryW(wide(previous_).c_str())) return;
  remove_tree(wide(path_));
}

std::map<std::string, std::string> directory_snapshot() {
  std::map<std::string, std::string> result;
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW(L"*", &entry);
  if (search == INVALID_HANDLE_VALUE) return result;
  do {
    std::string name = narrow(entry.cFileName);
    if (name == "." || name == "..") continue;
    bool ordinary =
        (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    result[name] = ordinary ? read_file(name) : "<not a file>";
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return result;
}

namespace {

void collect_tree(const std::string& folder, const std::string& prefix,
                  std::map<std::string, std::string>* all) {
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW(wide(folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = narrow(entry.cFileName);
    if (name == "." || name == "..") continue;
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      (*all)[relative] = "<link>";
    } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      (*all)[relative] = "<folder>";
      collect_tree(folder + "\\" + name, relative, all);
    } else {
      (*all)[relative] = read_file(folder + "\\" + name);
    }
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
}

}  // namespace

std::map<std::string, std::string> tree_snapshot(const std::string& folder) {
  std::map<std::string, std::string> all;
  collect_tree(folder, "", &all);
  return all;
}

void make_directory(const std::string& name) {
  if (!::CreateDirectoryW(wide(name).c_str(), nullptr))
    throw std::runtime_error("cannot make " + name);
}

void make_read_only(const std::string& name) {
  ::SetFileAttributesW(wide(name).c_str(), FILE_ATTRIBUTE_READONLY);
}

// File times count 100-nanosecond ticks from 1601 on, this many seconds
// before 1970.
constexpr std::int64_t kSecondsFrom1601 = 11644473600LL;

void set_modified_time(const std::string& name, std::int64_t seconds) {
  HANDLE file = ::CreateFileW(wide(name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + kSecondsFrom1601) * 10000000ULL;
  FILETIME modified;
  modified.dwLowDateTime = static_cast<DWORD>(ticks);
  modified.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const bool set =
      file != INVALID_HANDLE_VALUE && ::SetFileTime(file, nullptr, nullptr, &modified) != 0;
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  if (!set) throw std::runtime_error("cannot set the time of " + name);
}

std::int64_t modified_time(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide(name).c_str(), GetFileExInfoStandard, &data)) return -1;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000ULL) - kSecondsFrom1601;
}

bool make_symbolic_link(const std::string& target, const std::string& name) {
  // Without developer mode or the right to make links, Windows refuses.
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!::CreateSymbolicLinkW(wide(name).c_str(), wide(target).c_str(), unprivileged)) return false;
  // Some emulations report success and make nothing.
  const DWORD attributes = ::GetFileAttributesW(wide(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace testing_support
