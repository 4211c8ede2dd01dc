#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// libdsk.h takes size_t from the headers before it.
#include <libdsk.h>

#include "disk_image/image_source.h"

namespace disk_image {
namespace {

constexpr char kLargerThanFloppy[] = " larger than a floppy (32 MiB), which is not read";
constexpr char kNoGeometry[] =
    "libdsk finds no geometry in it, nor does its first sector hold a DOS boot sector";
constexpr char kBadGeometry[] = "its geometry is no floppy's";
constexpr char kDamaged[] = "it is damaged or cut short";
constexpr char kTooLong[] = "libdsk did not finish reading it";
constexpr char kCrashed[] = "libdsk failed on it";
/// How long libdsk may take over one floppy.
constexpr unsigned kChildSeconds = 30;
/// How the child that reads the floppy ends: the disk written, the reason
/// it was not, nothing written.
constexpr int kReadExit = 0;
constexpr int kRefusedExit = 2;
constexpr int kFailedExit = 3;

/// The floppy's bytes, read whole once.
class MemorySource : public ImageSource {
 public:
  explicit MemorySource(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, unsigned char* bytes, std::size_t length, std::string*) override {
    std::memcpy(bytes, bytes_.data() + offset, length);
    return true;
  }

 private:
  std::vector<unsigned char> bytes_;
};

/// A file descriptor closed when it goes.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

/// libdsk's name of the driver of `kind`.
const char* driver_name(ImageKind kind) {
  switch (kind) {
    case ImageKind::kImageDisk:
      return "imd";
    case ImageKind::kTeledisk:
      return "tele";
    case ImageKind::kCopyQm:
      return "copyqm";
    default:
      return "cfi";
  }
}

/// Copies the archive at `path` into an anonymous file in memory, which is
/// what libdsk is given: it opens an image for writing when it can, and the
/// user's file is never to be changed. False, and why, on failure.
bool copy_to_memory(const std::string& path, ImageKind kind, Descriptor* copy,
                    std::string* reason) {
  Descriptor in;
  in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat facts;
  if (in.fd < 0 || ::fstat(in.fd, &facts) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  if (static_cast<std::uint64_t>(facts.st_size) > kMaxFloppyBytes) {
    *reason = describe_image(kind) + kLargerThanFloppy;
    return false;
  }
  copy->fd = ::memfd_create("floppy", MFD_CLOEXEC);
  if (copy->fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  std::vector<char> block(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(in.fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *reason = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    total += static_cast<std::uint64_t>(got);
    if (total > kMaxFloppyBytes) {
      *reason = describe_image(kind) + kLargerThanFloppy;
      return false;
    }
    if (::write(copy->fd, block.data(), static_cast<std::size_t>(got)) != got) {
      *reason = std::strerror(errno);
      return false;
    }
  }
}

/// The geometry libdsk finds, or else the one the DOS boot sector in the
/// first sector tells (CFI keeps none of its own).
bool find_geometry(DSK_PDRIVER driver, DSK_GEOMETRY* geometry) {
  if (dsk_getgeom(driver, geometry) == DSK_ERR_OK) return true;
  std::vector<unsigned char> boot(8192);
  if (dg_stdformat(geometry, FMT_1440K, nullptr, nullptr) != DSK_ERR_OK ||
      dsk_pread(driver, geometry, boot.data(), 0, 0, geometry->dg_secbase) != DSK_ERR_OK) {
    return false;
  }
  return dg_dosgeom(geometry, boot.data()) == DSK_ERR_OK;
}

/// The bytes of the disk that `geometry` tells, or 0 when it is no
/// floppy's (nothing, or more than kMaxFloppyBytes).
std::uint64_t disk_bytes(const DSK_GEOMETRY& geometry) {
  if (geometry.dg_secsize < 128 || geometry.dg_secsize > 8192) return 0;
  const std::uint64_t bytes = static_cast<std::uint64_t>(geometry.dg_cylinders) *
                              geometry.dg_heads * geometry.dg_sectors * geometry.dg_secsize;
  return bytes <= kMaxFloppyBytes ? bytes : 0;
}

/// What libdsk says of `error`, without its closing full stop; a failure
/// of the system's calls, which a damaged or short archive makes libdsk
/// report with whatever errno holds, as such.
std::string dsk_error(dsk_err_t error) {
  if (error == DSK_ERR_SYSERR) return kDamaged;
  std::string said = dsk_strerror(error);
  while (!said.empty() && said.back() == '.') said.pop_back();
  return said;
}

/// Reads every sector of the disk in the order of its logical sectors.
bool read_sectors(DSK_PDRIVER driver, const DSK_GEOMETRY& geometry,
                  std::vector<unsigned char>* bytes, std::string* reason) {
  const std::size_t sector = geometry.dg_secsize;
  for (std::size_t at = 0, number = 0; at < bytes->size(); at += sector, ++number) {
    const dsk_err_t error = dsk_lread(driver, &geometry, bytes->data() + at, number);
    if (error != DSK_ERR_OK) {
      *reason = "sector " + std::to_string(number) + " does not read: " + dsk_error(error);
      return false;
    }
  }
  return true;
}

/// Reads the disk of the archive of `kind` that file `name` holds through
/// libdsk; false, and why, when it cannot be read.
bool read_floppy(const std::string& name, ImageKind kind, std::vector<unsigned char>* bytes,
                 std::string* reason) {
  DSK_PDRIVER driver = nullptr;
  const dsk_err_t opened = dsk_open(&driver, name.c_str(), driver_name(kind), nullptr);
  if (opened != DSK_ERR_OK) {
    *reason = dsk_error(opened);
    return false;
  }
  DSK_GEOMETRY geometry{};
  bool read = find_geometry(driver, &geometry);
  if (!read) {
    *reason = kNoGeometry;
  } else if (disk_bytes(geometry) == 0) {
    *reason = kBadGeometry;
    read = false;
  } else {
    bytes->resize(disk_bytes(geometry));
    read = read_sectors(driver, geometry, bytes, reason);
  }
  dsk_close(&driver);
  return read;
}

/// Writes all of `length` bytes to `fd`.
bool write_all(int fd, const void* bytes, std::size_t length) {
  const char* at = static_cast<const char*>(bytes);
  while (length > 0) {
    const ssize_t put = ::write(fd, at, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    length -= static_cast<std::size_t>(put);
  }
  return true;
}

/// The bytes of `fd` from its start, up to `most`.
bool read_back(int fd, std::uint64_t most, std::vector<unsigned char>* bytes) {
  struct stat facts;
  if (::fstat(fd, &facts) != 0 || static_cast<std::uint64_t>(facts.st_size) > most) return false;
  bytes->resize(static_cast<std::size_t>(facts.st_size));
  std::size_t at = 0;
  while (at < bytes->size()) {
    const ssize_t got = ::pread(fd, bytes->data() + at, bytes->size() - at, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += static_cast<std::size_t>(got);
  }
  return true;
}

/// The child's part: reads the floppy and writes its bytes to `out`, or
/// why not; ends with kReadExit or kRefusedExit.
[[noreturn]] void read_in_child(const std::string& name, ImageKind kind, int out) {
  // A library that loops for ever on a crafted archive is stopped, and one
  // that crashes leaves no core behind; what it prints as it fails is not
  // the user's to read.
  struct rlimit no_core = {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) ::dup2(null, 2);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ::signal(SIGALRM, SIG_DFL);
  ::sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
  ::alarm(kChildSeconds);
  std::vector<unsigned char> bytes;
  std::string reason;
  if (read_floppy(name, kind, &bytes, &reason)) {
    ::_exit(write_all(out, bytes.data(), bytes.size()) ? kReadExit : kFailedExit);
  }
  ::_exit(write_all(out, reason.data(), reason.size()) ? kRefusedExit : kFailedExit);
}

/// Reads the floppy that `copy` holds in a child process: libdsk trusts
/// its archives (a crafted ImageDisk file divides by zero in it), and what
/// it does to a child leaves this process whole. False, and why, when the
/// child reads no disk.
bool read_isolated(const Descriptor& copy, ImageKind kind, std::vector<unsigned char>* bytes,
                   std::string* reason) {
  Descriptor out;
  out.fd = ::memfd_create("floppy-disk", MFD_CLOEXEC);
  if (out.fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  const std::string name = "/proc/self/fd/" + std::to_string(copy.fd);
  const pid_t child = ::fork();
  if (child < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  if (child == 0) read_in_child(name, kind, out.fd);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      *reason = std::strerror(errno);
      return false;
    }
  }
  if (WIFSIGNALED(status)) {
    *reason = WTERMSIG(status) == SIGALRM
                  ? kTooLong
                  : std::string(kCrashed) + " (" + strsignal(WTERMSIG(status)) + ")";
    return false;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : kFailedExit;
  if (code == kReadExit && read_back(out.fd, kMaxFloppyBytes, bytes)) return true;
  std::vector<unsigned char> text;
  *reason = code == kRefusedExit && read_back(out.fd, 4096, &text)
                ? std::string(text.begin(), text.end())
                : kCrashed;
  return false;
}

}  // namespace

bool reads_floppy_archives() { return true; }

std::unique_ptr<ImageSource> open_floppy_archive(const std::string& path, ImageKind kind,
                                                 std::string* reason) {
  Descriptor copy;
  if (!copy_to_memory(path, kind, &copy, reason)) return nullptr;
  std::vector<unsigned char> bytes;
  if (!read_isolated(copy, kind, &bytes, reason)) {
    *reason = describe_image(kind) + ": " + *reason;
    return nullptr;
  }
  return std::make_unique<MemorySource>(std::move(bytes));
}

}  // namespace disk_image
