#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <libdsk.h>
#include <memory>
#include <string>
#include <vector>

#include "disk_image/image_source.h"

namespace disk_image {
namespace {

constexpr char kLargerThanFloppy[] = " larger than a floppy (32 MiB), which is not read";
constexpr char kNoGeometry[] =
    ": libdsk finds no geometry in it, nor does its first sector hold a DOS boot sector";
constexpr char kBadGeometry[] = ": its geometry is no floppy's";

/// The floppy's bytes, read whole once.
class MemorySource : public ImageSource {
 public:
  explicit MemorySource(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, unsigned char* bytes, std::size_t length,
            std::string*) override {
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
    case ImageKind::kImageDisk: return "imd";
    case ImageKind::kTeledisk: return "tele";
    case ImageKind::kCopyQm: return "copyqm";
    default: return "cfi";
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

/// Reads every sector of the disk in the order of its logical sectors.
bool read_sectors(DSK_PDRIVER driver, const DSK_GEOMETRY& geometry, ImageKind kind,
                  std::vector<unsigned char>* bytes, std::string* reason) {
  const std::size_t sector = geometry.dg_secsize;
  for (std::size_t at = 0, number = 0; at < bytes->size(); at += sector, ++number) {
    const dsk_err_t error = dsk_lread(driver, &geometry, bytes->data() + at, number);
    if (error != DSK_ERR_OK) {
      *reason = describe_image(kind) + ": sector " + std::to_string(number) +
                " does not read: " + dsk_strerror(error);
      return false;
    }
  }
  return true;
}

}  // namespace

bool reads_floppy_archives() { return true; }

std::unique_ptr<ImageSource> open_floppy_archive(const std::string& path, ImageKind kind,
                                                 std::string* reason) {
  Descriptor copy;
  if (!copy_to_memory(path, kind, &copy, reason)) return nullptr;
  const std::string name = "/proc/self/fd/" + std::to_string(copy.fd);
  DSK_PDRIVER driver = nullptr;
  const dsk_err_t opened = dsk_open(&driver, name.c_str(), driver_name(kind), nullptr);
  if (opened != DSK_ERR_OK) {
    *reason = describe_image(kind) + ": " + dsk_strerror(opened);
    return nullptr;
  }
  DSK_GEOMETRY geometry{};
  std::vector<unsigned char> bytes;
  bool read = find_geometry(driver, &geometry);
  if (!read) {
    *reason = describe_image(kind) + kNoGeometry;
  } else if (disk_bytes(geometry) == 0) {
    *reason = describe_image(kind) + kBadGeometry;
    read = false;
  } else {
    bytes.resize(disk_bytes(geometry));
    read = read_sectors(driver, geometry, kind, &bytes, reason);
  }
  dsk_close(&driver);
  if (!read) return nullptr;
  return std::make_unique<MemorySource>(std::move(bytes));
}

}  // namespace disk_image
