#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/scratch_directory.h"

namespace testing_support {
namespace {

void remove_tree(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    ::chmod(path.c_str(), 0700);
    if (DIR* directory = ::opendir(path.c_str())) {
      while (struct dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") remove_tree(path + "/" + name);
      }
      ::closedir(directory);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr) throw std::runtime_error("getcwd failed");
  previous_ = here;
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qbtest.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

ScratchDirectory::~ScratchDirectory() {
  if (::chdir(previous_.c_str()) != 0) return;
  remove_tree(path_);
}

std::map<std::string, std::string> directory_snapshot() {
  std::map<std::string, std::string> result;
  DIR* directory = ::opendir(".");
  if (directory == nullptr) return result;
  while (struct dirent* entry = ::readdir(directory)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    bool ordinary = ::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    result[name] = ordinary ? read_file(name) : "<not a file>";
  }
  ::closedir(directory);
  return result;
}

namespace {

void collect_tree(const std::string& folder, const std::string& prefix,
                  std::map<std::string, std::string>* all) {
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return;
  while (struct dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      (*all)[relative] = "<link>";
    } else if (S_ISDIR(info.st_mode)) {
      (*all)[relative] = "<folder>";
      collect_tree(path, relative, all);
    } else {
      (*all)[relative] = read_file(path);
    }
  }
  ::closedir(directory);
}

}  // namespace

std::map<std::string, std::string> tree_snapshot(const std::string& folder) {
  std::map<std::string, std::string> all;
  collect_tree(folder, "", &all);
  return all;
}

void make_directory(const std::string& name) {
  if (::mkdir(name.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + name);
}

void make_read_only(const std::string& name) { ::chmod(name.c_str(), 0444); }

void set_modified_time(const std::string& name, std::int64_t seconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (::utimensat(AT_FDCWD, name.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + name);
  }
}

std::int64_t modified_time(const std::string& name) {
  struct stat info;
  if (::stat(name.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_mtime);
}

bool make_symbolic_link(const std::string& target, const std::string& name) {
  return ::symlink(target.c_str(), name.c_str()) == 0;
}

}  // namespace testing_support
