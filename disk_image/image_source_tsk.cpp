/*
 * Puts an ImageSource behind The Sleuth Kit's external image interface, and tells an image's kind
 * from its head. The head read first picks the library that opens the source; the source is then
 * wrapped in a block whose callbacks the library calls to read and close. Ownership moves with it:
 * a unique_ptr until the block takes the source, then the block, which frees both on closing or
 * when the library refuses it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <tsk/libtsk.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "disk_image/image_source.h"

namespace disk_image {
namespace {

constexpr char kReadFailed[] = "the image cannot be read";
constexpr char kTooLarge[] = "its disk is larger than any the library reads";

/// The block The Sleuth Kit takes for an external image: its own info
/// first, which the library hands back to every call, then the source.
struct ExternalImage {
  // Has to stay the first member, because the callbacks cast a pointer to it back to the whole
  // block.
  TSK_IMG_INFO tsk;
  ImageSource* source;
};

// Returns the bytes read, 0 at or past the end of the disk, or -1 with the library's error set.
ssize_t read_external(TSK_IMG_INFO* image, TSK_OFF_T offset, char* bytes, size_t length) {
  ImageSource* source = reinterpret_cast<ExternalImage*>(image)->source;
  if (offset < 0) return -1;
  const std::uint64_t at = static_cast<std::uint64_t>(offset);
  if (at >= source->size()) return 0;
  // A read across the end is cut to what is left, as the source takes only ranges within its size:
  // 512 bytes asked at 900 of 1000 become 100.
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, source->size() - at));
  std::string reason;
  if (!source->read(at, reinterpret_cast<unsigned char*>(bytes), count, &reason)) {
    tsk_error_reset();
    tsk_error_set_errno(TSK_ERR_IMG_READ);
    tsk_error_set_errstr("%s", reason.c_str());
    return -1;
  }
  return static_cast<ssize_t>(count);
}

void close_external(TSK_IMG_INFO* image) {
  auto* external = reinterpret_cast<ExternalImage*>(image);
  delete external->source;
  delete external;
}

void describe_external(TSK_IMG_INFO*, FILE*) {}

}  // namespace

bool read_image_head(const std::string& path, ImageHead* head, std::string* reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat facts;
  if (fd < 0 || ::fstat(fd, &facts) != 0) {
    *reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  head->bytes.assign(kImageHeadSize, 0);
  std::size_t size = 0;
  while (size < kImageHeadSize) {
    const ssize_t got = ::read(fd, head->bytes.data() + size, kImageHeadSize - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *reason = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // A file shorter than the head keeps just the bytes it has, so the size passed on is true.
  head->bytes.resize(size);
  head->kind = identify_image(head->bytes.data(), size, static_cast<std::uint64_t>(facts.st_size));
  return true;
}

TSK_IMG_INFO* open_own_library_image(const std::string& path, const ImageHead& head,
                                     std::string* reason) {
  // Every kind but qcow2 goes to libdsk, so the caller must have sorted out the others before.
  std::unique_ptr<ImageSource> source =
      head.kind == ImageKind::kQcow ? open_qcow(path, head.bytes.data(), head.bytes.size(), reason)
                                    : open_floppy_archive(path, head.kind, reason);
  return source ? open_external_image(std::move(source), reason) : nullptr;
}

TSK_IMG_INFO* open_external_image(std::unique_ptr<ImageSource> source, std::string* reason) {
  // The library counts offsets in a signed 64-bit type, so a larger size would turn negative in
  // the cast below.
  if (source->size() > static_cast<std::uint64_t>(INT64_MAX)) {
    *reason = kTooLarge;
    return nullptr;
  }
  // The library's info holds its cache of a few MiB: the block is zeroed
  // on the heap, as the library's own images are.
  auto* external = new (std::nothrow) ExternalImage();
  if (external == nullptr) {
    *reason = "Cannot allocate memory";
    return nullptr;
  }
  external->tsk.tag = TSK_IMG_INFO_TAG;
  // Taken before release(), which leaves source null.
  const TSK_OFF_T size = static_cast<TSK_OFF_T>(source->size());
  external->source = source.release();
  // Clears any older error, so that the text read after a refusal belongs to this call.
  tsk_error_reset();
  TSK_IMG_INFO* image =
      tsk_img_open_external(external, size, 512, read_external, close_external, describe_external);
  if (image == nullptr) {
    // Copied into reason before the reset below clears the library's error.
    const char* said = tsk_error_get();
    *reason = said != nullptr && *said != '\0' ? said : kReadFailed;
    tsk_error_reset();
    close_external(&external->tsk);
  }
  return image;
}

}  // namespace disk_image
