// The platform services on POSIX systems (Linux first).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr std::size_t kCopyBlockSize = 128 * 1024;

/// Opens `name` for reading when it is an ordinary file; -1 otherwise.
/// O_NONBLOCK keeps a FIFO of that name from blocking the open; it changes
/// nothing for an ordinary file.
int open_ordinary_file(const std::string& name, struct stat* info) {
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

/// Copies the rest of `from` to `to` by read and write.
bool copy_by_blocks(int from, int to) {
  static unsigned char block[kCopyBlockSize];
  for (;;) {
    ssize_t n = ::read(from, block, sizeof block);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!write_all(to, block, static_cast<std::size_t>(n))) return false;
  }
}

/// Copies the rest of `from` to `to`, inside the kernel where the file
/// system allows it and by blocks where it does not.
bool copy_contents(int from, int to) {
  for (;;) {
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EPERM || errno == ETXTBSY) {
      return copy_by_blocks(from, to);
    }
    return false;
  }
}

class PosixInputFile : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  long read(unsigned char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<long>(n);
      if (errno != EINTR) return -1;
    }
  }

 private:
  int fd_;
};

class PosixOutputFile : public OutputFile {
 public:
  explicit PosixOutputFile(int fd) : fd_(fd) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  bool write(const unsigned char* data, std::size_t size) override {
    return write_all(fd_, data, size);
  }

  bool close() override {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The terminal settings to put back if a signal ends the program while a key
// is awaited in raw mode.
struct termios saved_terminal;
volatile sig_atomic_t terminal_is_raw = 0;

extern "C" void restore_terminal_and_reraise(int signal_number) {
  if (terminal_is_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

/// Puts the terminal on standard input into raw mode for its lifetime and
/// restores it on every way out, a terminating signal included.
class RawTerminal {
 public:
  RawTerminal() {
    if (::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    struct termios raw = saved_terminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    struct sigaction action = {};
    action.sa_handler = restore_terminal_and_reraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      ::sigaction(kSignals[i], &action, &previous_[i]);
    }
    terminal_is_raw = 1;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) terminal_is_raw = 0;
    active_ = true;
  }

  ~RawTerminal() {
    if (!active_) return;
    if (terminal_is_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_is_raw = 0;
    for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }

  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  static constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
  struct sigaction previous_[kSignalCount] = {};
  bool active_ = false;
};

/// Reads one byte from standard input: 0..255, or -1 at its end or on error.
int read_one_byte() {
  for (;;) {
    unsigned char byte = 0;
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n == 0 || errno != EINTR) return -1;
  }
}

/// Reads and drops what follows at once on the terminal (the rest of an
/// escape sequence or of a multi-byte character); true when anything did.
bool discard_pending_bytes() {
  bool discarded = false;
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  unsigned char scratch[64];
  while (::poll(&input, 1, 50) == 1 && (input.revents & POLLIN) != 0) {
    if (::read(STDIN_FILENO, scratch, sizeof scratch) <= 0) break;
    discarded = true;
  }
  return discarded;
}

/// A terminal sends a special key as an escape sequence; it reads as 0, and
/// the rest of the sequence never reaches the shell.
int read_terminal_key() {
  RawTerminal raw;
  int key = read_one_byte();
  if (key == 0x1b || key >= 0x80) {
    if (discard_pending_bytes() && key == 0x1b) key = 0;
  }
  return key;
}

class PosixPlatform : public Platform {
 public:
  PosixPlatform() : console_is_terminal_(::isatty(STDOUT_FILENO) == 1) {
    // Into a file or a pipe, messages go out in large blocks: one write per
    // couple of thousand records rather than one per hundred.
    static char console_buffer[64 * 1024];
    if (!console_is_terminal_) std::setvbuf(stdout, console_buffer, _IOFBF, sizeof console_buffer);
  }

  std::unique_ptr<InputFile> open_for_reading(const std::string& name) override {
    struct stat info;
    int fd = open_ordinary_file(name, &info);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixInputFile>(fd);
  }

  bool can_open_for_reading(const std::string& name) override {
    struct stat info;
    int fd = open_ordinary_file(name, &info);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

  std::unique_ptr<OutputFile> create_for_writing(const std::string& name) override {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixOutputFile>(fd);
  }

  RenameResult rename_no_replace(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return RenameResult::kRenamed;
    }
    if (errno == EEXIST) return RenameResult::kTargetExists;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return RenameResult::kFailed;
    return rename_by_link(from, to);
  }

  bool copy_no_replace(const std::string& from, const std::string& to) override {
    struct stat info;
    int source = open_ordinary_file(from, &info);
    if (source < 0) return false;
    int target =
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, info.st_mode & 0777);
    if (target < 0) {
      ::close(source);
      return false;
    }
    bool copied = copy_contents(source, target);
    copied = (::close(target) == 0) && copied;
    ::close(source);
    if (!copied) ::unlink(to.c_str());
    return copied;
  }

  bool remove_file(const std::string& name) override { return ::unlink(name.c_str()) == 0; }

  bool list_ordinary_files(std::vector<std::string>* names) override {
    DIR* directory = ::opendir(".");
    if (directory == nullptr) return false;
    names->clear();
    for (;;) {
      errno = 0;
      struct dirent* entry = ::readdir(directory);
      if (entry == nullptr) break;
      if (entry->d_name[0] == '.') continue;
      if (is_ordinary_file(directory, *entry)) names->emplace_back(entry->d_name);
    }
    bool complete = (errno == 0);
    ::closedir(directory);
    return complete;
  }

  int read_key() override {
    flush_console();
    if (::isatty(STDIN_FILENO) == 1) return read_terminal_key();
    return read_one_byte();
  }

  void write_console(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (console_is_terminal_) flush_console();
  }

  void flush_console() override { std::fflush(stdout); }

 private:
  /// Where the file system refuses the no-replace flag: a hard link fails
  /// when the new name exists, and the old name is removed only afterwards.
  static RenameResult rename_by_link(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0) {
      return errno == EEXIST ? RenameResult::kTargetExists : RenameResult::kFailed;
    }
    if (::unlink(from.c_str()) != 0) {
      // Two names for one file would let a later write under the old name
      // change the new one too; take the new name back.
      ::unlink(to.c_str());
      return RenameResult::kFailed;
    }
    return RenameResult::kRenamed;
  }

  /// Only ordinary files count: never a symbolic link, directory or device.
  static bool is_ordinary_file(DIR* directory, const struct dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_REG;
    struct stat info;
    if (::fstatat(::dirfd(directory), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISREG(info.st_mode);
  }

  bool console_is_terminal_;
};

}  // namespace

std::unique_ptr<Platform> make_native_platform() { return std::make_unique<PosixPlatform>(); }

}  // namespace platform
