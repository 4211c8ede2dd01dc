// The platform services on POSIX systems. Two Linux calls make the common
// case faster or safer, renameat2 with RENAME_NOREPLACE and copy_file_range;
// every other system, a file system that refuses them at run time, and a
// build with PLATFORM_FORCE_FALLBACKS use the portable way instead: a hard
// link and an unlink for the rename, blocks read and written for the copy.
#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/stdio_console.h"
#include "platform/system.h"

#if defined(__linux__) && defined(RENAME_NOREPLACE) && !defined(PLATFORM_FORCE_FALLBACKS)
#define PLATFORM_HAS_RENAMEAT2 1
#endif
#if defined(__linux__) && !defined(PLATFORM_FORCE_FALLBACKS)
#define PLATFORM_HAS_COPY_FILE_RANGE 1
#endif
#if defined(__linux__) && defined(O_TMPFILE) && !defined(PLATFORM_FORCE_FALLBACKS)
#define PLATFORM_HAS_UNNAMED_FILES 1
#endif

namespace platform {
namespace {

constexpr std::size_t kCopyBlockSize = 128 * 1024;

/// The signals whose default action ends the program, with a core dump or
/// without, and that a program can catch: SIGKILL and SIGSTOP cannot be
/// caught, and the stop, continue and ignored signals end nothing. The
/// real-time signals, SIGRTMIN to SIGRTMAX, end it too; they join these at
/// run time (the C library keeps the first few for its threads, and says
/// where the range begins only then). All of them are held back during a
/// change of several steps, and a program ended by one first puts back the
/// terminal and removes the files it was writing.
const int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

/// Calls `use` with each ending signal: the table, then the real-time range.
template <typename Use>
void for_each_ending_signal(Use use) {
  for (int signal_number : kEndingSignals) use(signal_number);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) use(signal_number);
#endif
}

/// The ending signals as one set, for holding them back and for the mask of
/// their handler.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for_each_ending_signal([&set](int signal_number) { sigaddset(&set, signal_number); });
  return set;
}

// What to undo when an ending signal arrives: the terminal's settings, and
// the files being written that must not stay behind half-written. Only
// async-signal-safe calls touch these in the handler, and they change only
// while the ending signals are held back.
struct termios saved_terminal;
volatile sig_atomic_t terminal_is_raw = 0;

/// A file being written, by its folder and its name in that folder.
struct PendingFile {
  volatile sig_atomic_t active = 0;
  int folder = AT_FDCWD;
  char name[256] = {};
};
PendingFile pending_files[4];

// A fault of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL from the
// instruction that failed) comes here like a signal sent from outside: the
// handler reads nothing but the saved settings and the pending files, which
// a fault elsewhere leaves intact, and the signal raised again with its
// default action ends the program as the fault would have, core dump
// included. A fault while the signals are held back cannot wait for them:
// the system then ends the program at once, as SIGKILL does; only the same
// signal sent by another program is held back with the rest.
extern "C" void clean_up_and_reraise(int signal_number) {
  if (terminal_is_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  for (const PendingFile& file : pending_files) {
    if (file.active) ::unlinkat(file.folder, file.name, 0);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

/// Catches each ending signal that would end the program by default; one
/// that the caller ignores or handles stays as it was.
void install_clean_up() {
  struct sigaction action = {};
  action.sa_handler = clean_up_and_reraise;
  action.sa_mask = ending_signals();
  for_each_ending_signal([&action](int signal_number) {
    struct sigaction previous = {};
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL) {
      ::sigaction(signal_number, &action, nullptr);
    }
  });
}

/// Holds the ending signals back on this thread for its lifetime; nests.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set = ending_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalBlock() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_;
};

/// Creates a new file `name` in `folder` exclusively, never through a link,
/// and enters it among the pending files, so that an ending signal removes
/// it; -1 when it cannot be created or no entry is free. `*slot` is its
/// entry, to be left with forget_pending_file().
int create_pending_file(int folder, const char* name, mode_t mode, int* slot) {
  SignalBlock block;
  *slot = -1;
  for (int i = 0; i < static_cast<int>(sizeof pending_files / sizeof pending_files[0]); ++i) {
    if (!pending_files[i].active) *slot = i;
  }
  const std::size_t length = std::strlen(name);
  if (*slot < 0 || length >= sizeof pending_files[0].name) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd =
      ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return -1;
  PendingFile& pending = pending_files[*slot];
  pending.folder = folder;
  std::memcpy(pending.name, name, length + 1);
  pending.active = 1;
  return fd;
}

/// The file of this entry is complete, or gone: a signal leaves it alone.
void forget_pending_file(int slot) {
  if (slot >= 0) pending_files[slot].active = 0;
}

/// Opens `name` in `folder` for reading when it is an ordinary file and no
/// symbolic link; -1 otherwise, with errno telling why. O_NONBLOCK keeps a
/// FIFO of that name from blocking the open; it changes nothing for an
/// ordinary file.
int open_ordinary_file_in(int folder, const char* name, struct stat* info) {
  int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
    ::close(fd);
    errno = EINVAL;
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

/// Copies the rest of `from` to `to` by read and write; `*read_failed` tells
/// a failed read from a failed write, errno why.
bool copy_by_blocks(int from, int to, bool* read_failed) {
  static unsigned char block[kCopyBlockSize];
  for (;;) {
    ssize_t n = ::read(from, block, sizeof block);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      *read_failed = true;
      return false;
    }
    if (!write_all(to, block, static_cast<std::size_t>(n))) return false;
  }
}

/// Copies the rest of `from` to `to`, inside the kernel where the system and
/// the file system allow it and by blocks where they do not. A failure of
/// the kernel's copy is taken as the writing side's: it does not say which.
bool copy_contents(int from, int to, bool* read_failed) {
  *read_failed = false;
#ifdef PLATFORM_HAS_COPY_FILE_RANGE
  for (;;) {
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // A refusal may come after a part went through the kernel: the offsets
    // of both files stand where it ended, and the blocks go on from there.
    if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EPERM || errno == ETXTBSY) {
      return copy_by_blocks(from, to, read_failed);
    }
    return false;
  }
#else
  return copy_by_blocks(from, to, read_failed);
#endif
}

/// A no-replace rename by a hard link, which fails when the new name exists,
/// and an unlink of the old name only afterwards.
NoReplaceResult rename_by_link(int folder, const char* from, const char* to) {
  if (::linkat(folder, from, folder, to, 0) != 0) {
    return errno == EEXIST ? NoReplaceResult::kTargetExists : NoReplaceResult::kFailed;
  }
  if (::unlinkat(folder, from, 0) != 0) {
    // Two names for one file would let a later write under the old name
    // change the new one too; take the new name back.
    const int error = errno;
    ::unlinkat(folder, to, 0);
    errno = error;
    return NoReplaceResult::kFailed;
  }
  return NoReplaceResult::kDone;
}

/// Renames a file of `folder` without replacing anything.
NoReplaceResult rename_without_replacing(int folder, const char* from, const char* to) {
#ifdef PLATFORM_HAS_RENAMEAT2
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return NoReplaceResult::kDone;
  if (errno == EEXIST) return NoReplaceResult::kTargetExists;
  // Only a file system or kernel that refuses the flag gets the fallback.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return NoReplaceResult::kFailed;
#endif
  return rename_by_link(folder, from, to);
}

/// Whether anything, a dangling symbolic link included, has this name in
/// `folder`.
bool name_exists_in(int folder, const char* name) {
  struct stat info;
  return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, const struct stat& info) : fd_(fd), info_(info) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  long read(unsigned char* buffer, std::size_t size) override {
    if (at_end_) return 0;
    for (;;) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        note_failure(errno);
        return -1;
      }
      // A read that comes back short just where fstat put the end has found
      // the end: a small file takes one read, not a second one to see 0.
      read_so_far_ += static_cast<unsigned long long>(n);
      at_end_ = static_cast<std::size_t>(n) < size &&
                read_so_far_ == static_cast<unsigned long long>(info_.st_size);
      return static_cast<long>(n);
    }
  }

  std::string failure_reason() const override {
    return error_ == 0 ? std::string() : std::strerror(error_);
  }

  /// A read of this file, here or in a copy, failed with `error`.
  void note_failure(int error) { error_ = error; }

  /// What fstat said of the file when it was opened.
  const struct stat& info() const { return info_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  struct stat info_;
  unsigned long long read_so_far_ = 0;
  bool at_end_ = false;
  int error_ = 0;
};

/// A file being written; when it is one of the pending files, closing it, or
/// giving it up, takes it off that list.
class PosixOutputFile : public OutputFile {
 public:
  explicit PosixOutputFile(int fd, int pending_slot = -1) : fd_(fd), pending_slot_(pending_slot) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
    forget_pending_file(pending_slot_);
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  bool write(const unsigned char* data, std::size_t size) override {
    if (write_all(fd_, data, size)) return true;
    if (error_ == 0) error_ = errno;
    return false;
  }

  bool close() override {
    int fd = fd_;
    fd_ = -1;
    const bool closed = ::close(fd) == 0;
    if (closed) {
      forget_pending_file(pending_slot_);
    } else if (error_ == 0) {
      error_ = errno;
    }
    return closed;
  }

  std::string failure_reason() const override {
    return error_ == 0 ? std::string() : std::strerror(error_);
  }

  int fd() const { return fd_; }

 private:
  int fd_;
  int pending_slot_;
  int error_ = 0;
};

/// Gives the open file `fd` the modification time `modified`; its access
/// time stays as it is.
bool set_modified(int fd, const struct timespec& modified) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
  return ::futimens(fd, times) == 0;
}

/// Puts the terminal on standard input into raw mode for its lifetime; the
/// handler of the ending signals puts it back if one ends the program.
class RawTerminal {
 public:
  RawTerminal() {
    if (::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    struct termios raw = saved_terminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal_is_raw = 1;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) terminal_is_raw = 0;
  }

  ~RawTerminal() {
    if (terminal_is_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_is_raw = 0;
  }

  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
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

/// Creates a temporary file in `folder`, exclusively, named `prefix`, six
/// random characters and ".tmp", and enters it among the pending files; its
/// name goes to `name`.
int create_temporary_file(int folder, const char* prefix, mode_t mode, char (&name)[64],
                          int* slot) {
  static unsigned long counter = 0;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned long seed = static_cast<unsigned long>(::getpid()) * 2654435761UL ^
                       static_cast<unsigned long>(std::time(nullptr));
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long value = seed + 40503UL * ++counter;
    char random[7];
    for (char& letter : random) {
      letter = kLetters[value % (sizeof kLetters - 1)];
      value /= sizeof kLetters - 1;
    }
    random[6] = 0;
    std::snprintf(name, sizeof name, "%s%s.tmp", prefix, random);
    int fd = create_pending_file(folder, name, mode, slot);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

#ifdef PLATFORM_HAS_UNNAMED_FILES
/// Whether a file with no name can be given one: through /proc, which a
/// container or a chroot may lack.
bool unnamed_files_can_be_named() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}
#endif

/// A file written aside in a folder, which must outlive it: a file with no
/// name where the system and the file system offer one, else one under a
/// temporary name, `prefix`, six random characters and ".tmp", among the
/// pending files; with the permission bits `mode` (less the creation mask)
/// until they are changed. close() gives it its name, never over anything,
/// and only when every write went through; otherwise the file goes. Both
/// cachetree's files and quilbex's copies are written so.
class PosixAsideFile : public OutputFile {
 public:
  PosixAsideFile(int folder, std::string name, const char* prefix, mode_t mode)
      : folder_(folder), name_(std::move(name)), prefix_(prefix), mode_(mode) {}
  ~PosixAsideFile() override { discard(); }
  PosixAsideFile(const PosixAsideFile&) = delete;
  PosixAsideFile& operator=(const PosixAsideFile&) = delete;

  /// Creates the file; false, and errno why, when it cannot be.
  bool create() {
#ifdef PLATFORM_HAS_UNNAMED_FILES
    // Any refusal of an unnamed file (an old kernel, a file system without
    // them) leaves the named way, which fails in its turn for a real cause.
    if (unnamed_files_can_be_named()) {
      fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_);
      if (fd_ >= 0) return true;
    }
#endif
    fd_ = create_temporary_file(folder_, prefix_, mode_, temporary_, &slot_);
    return fd_ >= 0;
  }

  /// The first failure's error number, 0 while none.
  int error() const { return error_; }

  int fd() const { return fd_; }

  bool write(const unsigned char* data, std::size_t size) override {
    if (write_all(fd_, data, size)) return true;
    note(errno);
    return false;
  }

  bool close() override {
    if (error_ != 0) {
      discard();
      return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (temporary_[0] == 0) {
      char self[64];
      std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
      const bool named = ::linkat(AT_FDCWD, self, folder_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!named) note(errno);
      if (::close(fd) != 0 && named) {
        // The bytes may not all have reached the disk: the name goes again.
        note(errno);
        ::unlinkat(folder_, name_.c_str(), 0);
        return false;
      }
      return named;
    }
    if (::close(fd) != 0) {
      note(errno);
      discard();
      return false;
    }
    SignalBlock block;
    const NoReplaceResult placed = rename_without_replacing(folder_, temporary_, name_.c_str());
    if (placed == NoReplaceResult::kDone) {
      temporary_[0] = 0;
    } else {
      note(placed == NoReplaceResult::kTargetExists ? EEXIST : errno);
    }
    discard();
    return placed == NoReplaceResult::kDone;
  }

  std::string failure_reason() const override {
    return error_ == 0 ? std::string() : std::strerror(error_);
  }

  /// Keeps the first failure's reason.
  void note(int error) {
    if (error_ == 0) error_ = error;
  }

 private:
  void discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (temporary_[0] != 0) ::unlinkat(folder_, temporary_, 0);
    temporary_[0] = 0;
    forget_pending_file(slot_);
    slot_ = -1;
  }

  int folder_;
  std::string name_;
  const char* prefix_;
  mode_t mode_;
  int fd_ = -1;
  char temporary_[64] = {};  ///< the temporary name, empty for a file with no name
  int slot_ = -1;
  int error_ = 0;
};

/// Makes `lookup` find the names of `folder` in any letter case from the
/// listing `directory` (null when it could not be opened), which it closes.
/// False, with errno saying why, when the listing failed; `lookup` then
/// finds names in all capitals and all small letters only.
bool list_into(int folder, DIR* directory, NameLookup* lookup) {
  std::string mixed_names;
  int error = directory == nullptr ? errno : 0;
  while (directory != nullptr) {
    errno = 0;
    struct dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      error = errno;
      ::closedir(directory);
      break;
    }
    if (NameLookup::in_mixed_case(entry->d_name)) {
      mixed_names.append(entry->d_name, std::strlen(entry->d_name) + 1);
    }
  }
  *lookup = NameLookup(
      error == 0 ? std::move(mixed_names) : std::string(),
      [folder](const std::string& name) { return name_exists_in(folder, name.c_str()); });
  errno = error;
  return error == 0;
}

/// Whether `name` is one name inside a folder: not empty, no separator, and
/// neither "." nor "..", which name the folder itself or its parent.
bool is_single_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

/// The words for a failure: the system's own, but for the errors this file
/// sets for its own checks.
std::string reason_of(int error) {
  if (error == EINVAL) return "not an ordinary file";
  if (error == ELOOP) return "is a symbolic link";
  return std::strerror(error);
}

/// Gives `why` as the reason of a call that returns nothing.
std::nullptr_t refuse(std::string* reason, const std::string& why) {
  *reason = why;
  return nullptr;
}

/// Fills `entries` with the names of the folder open as `fd` but "." and
/// "..", each with its kind, never following a link.
bool read_entries(int fd, std::vector<FolderEntry>* entries, std::string* reason) {
  // A descriptor of its own, so that the folder is read from its start.
  int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* directory = own < 0 ? nullptr : ::fdopendir(own);
  if (directory == nullptr) {
    *reason = std::strerror(errno);
    if (own >= 0) ::close(own);
    return false;
  }
  entries->clear();
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(directory);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = DT_UNKNOWN;
#ifdef DT_REG
    type = entry->d_type;
#endif
    if (type == DT_UNKNOWN) {
      struct stat info;
      if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
      }
    }
    const FolderEntry::Kind kind = type == DT_REG   ? FolderEntry::Kind::kFile
                                   : type == DT_DIR ? FolderEntry::Kind::kFolder
                                                    : FolderEntry::Kind::kOther;
    entries->push_back({name, kind, name[0] == '.'});
  }
  const int error = errno;
  ::closedir(directory);
  if (error != 0) *reason = std::strerror(error);
  return error == 0;
}

class PosixFolder : public Folder {
 public:
  /// The folder open as `fd`, which it closes, or the current directory
  /// when `fd` is AT_FDCWD; its files written aside take `prefix` in their
  /// temporary names.
  PosixFolder(int fd, const char* prefix) : fd_(fd), prefix_(prefix) {}
  ~PosixFolder() override {
    if (fd_ != AT_FDCWD) ::close(fd_);
  }
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;

  std::unique_ptr<InputFile> open_file(const std::string& name, FileFacts* facts,
                                       OpenFailure* failure) override {
    if (!is_single_name(name)) return refuse(&failure->reason, "not a plain file name");
    struct stat info;
    int fd = open_ordinary_file_in(fd_, name.c_str(), &info);
    if (fd < 0) {
      failure->missing = errno == ENOENT;
      return refuse(&failure->reason, reason_of(errno));
    }
    facts_of(info, facts);
    return std::make_unique<PosixInputFile>(fd, info);
  }

  bool is_same_file(const std::string& name, const InputFile& file) override {
    const struct stat& opened = static_cast<const PosixInputFile&>(file).info();
    struct stat now;
    if (!is_single_name(name) || ::fstatat(fd_, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
      return false;
    }
    return now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
  }

  std::unique_ptr<Folder> make_folder(const std::string& name, std::string* reason) override {
    if (!is_single_name(name)) return refuse(reason, "not a plain file name");
    if (::mkdirat(fd_, name.c_str(), 0777) != 0) return refuse(reason, reason_of(errno));
    // Opened without following a link: should another program put one in
    // the new folder's place, nothing is written through it.
    int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return refuse(reason, reason_of(errno));
    return std::make_unique<PosixFolder>(fd, prefix_);
  }

  std::unique_ptr<OutputFile> create_file(const std::string& name, std::string* reason) override {
    if (!is_single_name(name)) return refuse(reason, "not a plain file name");
    int slot = -1;
    int fd = create_pending_file(fd_, name.c_str(), 0666, &slot);
    if (fd < 0) return refuse(reason, reason_of(errno));
    return std::make_unique<PosixOutputFile>(fd, slot);
  }

  std::unique_ptr<OutputFile> create_file_like(const std::string& name, const InputFile& model,
                                               std::string* reason) override {
    if (!is_single_name(name)) return refuse(reason, "not a plain file name");
    const struct stat& info = static_cast<const PosixInputFile&>(model).info();
    const mode_t mode = info.st_mode & 0777;
    int fd = ::openat(fd_, name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return refuse(reason, reason_of(errno));
    // Where the process may not give the file its owner, the group alone
    // may still be allowed.
    if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
      if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
        (void)!::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
      }
    }
    // The creation mask may have taken bits away that the model had.
    (void)!::fchmod(fd, mode);
    return std::make_unique<PosixOutputFile>(fd);
  }

  NoReplaceResult copy_into_new_file(InputFile& from, const std::string& name, CopyKeeps keeps,
                                     std::string* reason) override {
    if (is_dot_name(name)) {
      *reason = std::strerror(EEXIST);
      return NoReplaceResult::kTargetExists;
    }
    if (!is_single_name(name)) {
      *reason = "not a plain file name";
      return NoReplaceResult::kFailed;
    }
    // The usual reason a copy is not made needs no copying to be found.
    if (name_exists_in(fd_, name.c_str())) {
      *reason = std::strerror(EEXIST);
      return NoReplaceResult::kTargetExists;
    }
    std::unique_ptr<PosixAsideFile> file = copy_keeping(from, name, keeps, reason);
    if (!file) return NoReplaceResult::kFailed;
    if (file->close()) return NoReplaceResult::kDone;
    *reason = file->failure_reason();
    return file->error() == EEXIST ? NoReplaceResult::kTargetExists : NoReplaceResult::kFailed;
  }

  std::unique_ptr<OutputFile> create_file_aside(const std::string& name,
                                                std::string* reason) override {
    return make_aside_file(name, 0666, reason);
  }

  std::unique_ptr<OutputFile> copy_aside(InputFile& from, const std::string& name,
                                         std::string* reason) override {
    return copy_keeping(from, name, CopyKeeps::kTime, reason);
  }

  std::unique_ptr<Folder> open_subfolder(const std::string& name, std::string* reason) override {
    if (!is_single_name(name)) return refuse(reason, "not a plain file name");
    int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return refuse(reason, errno == ENOTDIR ? "not a folder" : reason_of(errno));
    return std::make_unique<PosixFolder>(fd, prefix_);
  }

  bool list(std::vector<FolderEntry>* entries, std::string* reason) override {
    return read_entries(fd_, entries, reason);
  }

  bool set_modified_time(OutputFile& file, const FileTime& time, std::string* reason) override {
    const auto* aside = dynamic_cast<const PosixAsideFile*>(&file);
    if (aside == nullptr) {
      *reason = std::strerror(EBADF);
      return false;
    }
    struct timespec modified = {};
    modified.tv_sec = static_cast<time_t>(time.seconds);
    modified.tv_nsec = static_cast<long>(time.nanoseconds);
    if (set_modified(aside->fd(), modified)) return true;
    *reason = std::strerror(errno);
    return false;
  }

  NoReplaceResult rename_file(const std::string& from, const std::string& to,
                              std::string* reason) override {
    if (is_dot_name(to)) {
      *reason = std::strerror(EEXIST);
      return NoReplaceResult::kTargetExists;
    }
    if (!is_single_name(from) || !is_single_name(to)) {
      *reason = "not a plain file name";
      return NoReplaceResult::kFailed;
    }
    NoReplaceResult result = rename_without_replacing(fd_, from.c_str(), to.c_str());
    if (result != NoReplaceResult::kDone) *reason = reason_of(errno);
    return result;
  }

  bool remove_file(const std::string& name, std::string* reason) override {
    if (!is_single_name(name)) {
      *reason = "not a plain file name";
      return false;
    }
    if (::unlinkat(fd_, name.c_str(), 0) == 0) return true;
    *reason = std::strerror(errno);
    return false;
  }

  bool facts_now(const InputFile& file, FileFacts* facts, std::string* reason) override {
    struct stat info;
    if (::fstat(static_cast<const PosixInputFile&>(file).fd(), &info) != 0) {
      *reason = std::strerror(errno);
      return false;
    }
    facts_of(info, facts);
    return true;
  }

  bool list_names_in_any_case(NameLookup* lookup, std::string* reason) override {
    // A descriptor of its own, so that the folder is read from its start.
    int own = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* directory = own < 0 ? nullptr : ::fdopendir(own);
    if (directory == nullptr && own >= 0) {
      const int error = errno;
      ::close(own);
      errno = error;
    }
    if (list_into(fd_, directory, lookup)) return true;
    *reason = std::strerror(errno);
    return false;
  }

 private:
  static void facts_of(const struct stat& info, FileFacts* facts) {
    facts->size = static_cast<std::uint64_t>(info.st_size);
    facts->modified = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    facts->modified_nanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  }

  std::unique_ptr<PosixAsideFile> make_aside_file(const std::string& name, mode_t mode,
                                                  std::string* reason) {
    if (!is_single_name(name)) return refuse(reason, "not a plain file name");
    auto file = std::make_unique<PosixAsideFile>(fd_, name, prefix_, mode);
    if (!file->create()) return refuse(reason, reason_of(errno));
    return file;
  }

  /// A copy of the rest of `from` written aside, keeping what `keeps` says:
  /// its time, or its permission bits, which the copy takes only when it is
  /// complete (readable by its owner alone until then).
  std::unique_ptr<PosixAsideFile> copy_keeping(InputFile& from, const std::string& name,
                                               CopyKeeps keeps, std::string* reason) {
    const bool time = keeps == CopyKeeps::kTime;
    std::unique_ptr<PosixAsideFile> file = make_aside_file(name, time ? 0666 : 0600, reason);
    if (!file) return nullptr;
    PosixInputFile& input = static_cast<PosixInputFile&>(from);
    if (!copy_from(input, file->fd(), reason)) return nullptr;
    // After the last write, which moves the time.
    const bool kept = time ? set_modified(file->fd(), input.info().st_mtim)
                           : ::fchmod(file->fd(), input.info().st_mode & 0777) == 0;
    if (!kept) return refuse(reason, std::strerror(errno));
    return file;
  }

  /// Copies the rest of `input` into `fd`; false, and why, when that fails.
  static bool copy_from(PosixInputFile& input, int fd, std::string* reason) {
    bool read_failed = false;
    if (copy_contents(input.fd(), fd, &read_failed)) return true;
    const int error = errno;
    *reason = std::strerror(error);
    if (read_failed) input.note_failure(error);
    return false;
  }

  int fd_;
  const char* prefix_;
};

/// A path as given, without the slashes at its end that would make the last
/// name be followed even when it is a link.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

class PosixSystem : public System, public StdioConsole {
 public:
  explicit PosixSystem(const char* temporary_prefix)
      : StdioConsole(::isatty(STDOUT_FILENO) == 1), prefix_(temporary_prefix) {
    install_clean_up();
  }

  std::unique_ptr<Folder> current_folder() override {
    return std::make_unique<PosixFolder>(AT_FDCWD, prefix_);
  }

  std::unique_ptr<Folder> open_folder(const std::string& path, std::string* reason) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      *reason = std::strerror(errno);
      return nullptr;
    }
    return std::make_unique<PosixFolder>(fd, prefix_);
  }

  std::unique_ptr<Folder> make_output_folder(const std::string& path,
                                             std::string* reason) override {
    bool holds_anything = false;
    std::unique_ptr<Folder> folder = open_output_folder(path, &holds_anything, reason);
    if (folder && holds_anything) return refuse(reason, "folder is not empty");
    return folder;
  }

  std::unique_ptr<Folder> open_output_folder(const std::string& given, bool* holds_anything,
                                             std::string* reason) override {
    const std::string path = without_trailing_slashes(given);
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
      return refuse(reason, std::strerror(errno));
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      struct stat info;
      if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        return refuse(reason, "is a symbolic link");
      }
      return refuse(reason, error == ENOTDIR ? "not a folder" : reason_of(error));
    }
    auto folder = std::make_unique<PosixFolder>(fd, prefix_);
    std::vector<FolderEntry> entries;
    if (!folder->list(&entries, reason)) return nullptr;
    *holds_anything = !entries.empty();
    return folder;
  }

  bool is_file(const std::string& path) override {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }

  Console& console() override { return *this; }

  // glibc gives back only the free top of its heap, and keeps the free
  // memory below it, and each worker's heap, unless asked.
  void release_freed_memory() override {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
  }

  bool error_is_terminal() override { return ::isatty(STDERR_FILENO) == 1; }

  int read_key() override {
    flush_output(nullptr);
    if (::isatty(STDIN_FILENO) == 1) return read_terminal_key();
    return read_one_byte();
  }

  void hold_interruptions() override { hold_.emplace(); }

  void release_interruptions() override { hold_.reset(); }

  std::thread start_worker(std::function<void()> work) override {
    // The new thread starts with the signals held back, as its parent holds
    // them now, and keeps them so.
    SignalBlock block;
    return std::thread(std::move(work));
  }

 private:
  const char* prefix_;
  std::optional<SignalBlock> hold_;
};

}  // namespace

std::unique_ptr<System> make_native_system(const char* temporary_prefix) {
  return std::make_unique<PosixSystem>(temporary_prefix);
}

}  // namespace platform
