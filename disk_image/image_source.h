// The bytes of a disk that an image file holds in a container The Sleuth
// Kit does not read itself, read through a library of its own and handed
// to The Sleuth Kit as an external image: QEMU's qcow2 through libqcow,
// read where asked, and the floppy archives of DOS collectors (ImageDisk,
// Teledisk, CopyQM, CFI) through libdsk, whose few MiB are read once into
// memory. Each library is optional at build time; without it, its kinds are
// refused with the command that converts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk_image/image_kind.h"

struct TSK_IMG_INFO;

namespace disk_image {

/// A disk's bytes, read from anywhere in them.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  /// How many bytes the disk holds.
  virtual std::uint64_t size() const = 0;
  /// Reads `length` bytes at `offset` (all within size()) into `bytes`;
  /// false, and why, when they cannot be read.
  virtual bool read(std::uint64_t offset, unsigned char* bytes, std::size_t length,
                    std::string* reason) = 0;
};

/// The most bytes a floppy archive and the disk it holds may have: a
/// floppy's few MiB are read whole into memory, anything larger is no
/// floppy.
constexpr std::uint64_t kMaxFloppyBytes = 32 << 20;

/// Whether this build reads qcow2 (libqcow).
bool reads_qcow();
/// Whether this build reads floppy archives (libdsk).
bool reads_floppy_archives();

/// Opens the qcow2 image at `path`, whose first bytes are `head` (`size` of
/// them); null, and why, when it cannot be read: one that holds only the
/// changes to another image, an encrypted one, or one libqcow refuses.
std::unique_ptr<ImageSource> open_qcow(const std::string& path, const unsigned char* head,
                                       std::size_t size, std::string* reason);

/// Reads the floppy archive of `kind` at `path` whole into memory, through
/// libdsk in a child process (libdsk trusts its archives); null, and why,
/// when it cannot be read: larger than a floppy, a geometry that libdsk
/// does not find (nor the DOS boot sector tells), a sector that does not
/// read, libdsk failing or taking too long.
std::unique_ptr<ImageSource> open_floppy_archive(const std::string& path, ImageKind kind,
                                                 std::string* reason);

/// The first bytes of an image file and the kind they tell.
struct ImageHead {
  std::vector<unsigned char> bytes;  ///< up to kImageHeadSize
  ImageKind kind = ImageKind::kRaw;
};

/// Reads the head of the image file at `path`; false, and why, when it
/// cannot be read.
bool read_image_head(const std::string& path, ImageHead* head, std::string* reason);

/// Opens the image at `path`, of a kind read through a library of its own
/// (read_through_own_library), as an external image of The Sleuth Kit;
/// null, and why, when it cannot be read.
TSK_IMG_INFO* open_own_library_image(const std::string& path, const ImageHead& head,
                                     std::string* reason);

/// Hands `source` to The Sleuth Kit as an external image, which owns it
/// from then on and frees it when the image is closed; null, and why, when
/// the library refuses it.
TSK_IMG_INFO* open_external_image(std::unique_ptr<ImageSource> source, std::string* reason);

}  // namespace disk_image
