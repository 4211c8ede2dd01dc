// What an image file is, told by its first bytes, never by its name: the
// kinds read through a library of their own (QEMU's qcow2, the floppy
// archives of DOS collectors), those The Sleuth Kit reads itself, and those
// refused with a line that says what the file is and how to make it a raw
// image. A raw image of a disk holds no signature of its own, so whatever
// matches none is taken as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace disk_image {

/// The bytes from the start of a file that tell its kind.
constexpr std::size_t kImageHeadSize = 4096;

/// What an image file is.
enum class ImageKind {
  kRaw,             ///< no signature: a raw copy of a disk, a partition or a floppy
  kEmpty,           ///< no bytes at all
  kPartitionTable,  ///< a DOS partition table (its boot signature without a boot sector's jump)
  kFileSystem,      ///< a file system's boot sector (FAT, NTFS) or superblock (ext2/3/4)
  kQcow,            ///< QEMU's copy-on-write disk (qcow, qcow2), read through libqcow
  kImageDisk,       ///< an ImageDisk floppy archive (.IMD), read through libdsk
  kTeledisk,        ///< a Teledisk floppy archive (.TD0), read through libdsk
  kCopyQm,          ///< a CopyQM floppy archive, read through libdsk
  kCfi,             ///< a CFI floppy archive (run-length coded tracks), read through libdsk
  kVmdk,            ///< VMware's disk, read by The Sleuth Kit
  kVhd,             ///< Virtual PC's disk (VHD), read by The Sleuth Kit
  kVhdx,            ///< Hyper-V's disk (VHDX), read by The Sleuth Kit
  kEwf,             ///< the Expert Witness forensic format, read by The Sleuth Kit
  kAff,             ///< the Advanced Forensic Format, read by The Sleuth Kit
  kVdi,             ///< VirtualBox's disk, refused
  kGzip,            ///< a gzip-compressed file, refused
  kXz,              ///< an xz-compressed file, refused
  kBzip2,           ///< a bzip2-compressed file, refused
  kZstd,            ///< a zstd-compressed file, refused
  kZip,             ///< a ZIP archive, refused
  kSevenZip,        ///< a 7-Zip archive, refused
  kTar,             ///< a tar archive, refused
  kPdf,             ///< a PDF document, refused
};

/// The kind of a file from its first `size` bytes (up to kImageHeadSize);
/// `file_size` is the whole file's.
ImageKind identify_image(const unsigned char* head, std::size_t size, std::uint64_t file_size);

/// Whether images of `kind` are read through a library other than The
/// Sleuth Kit (qcow2 and the floppy archives).
bool read_through_own_library(ImageKind kind);

/// What a file of `kind` is, for a message: "a VirtualBox disk image (VDI)".
std::string describe_image(ImageKind kind);

/// Why a file of `kind` at `path` that no file system was found in is
/// refused, in one line: what it is and the command that makes it a raw
/// image (with `path` as the command's file), or what it is and that it
/// holds no file system the library reads, with the cause the library
/// gives when it gives one beyond its "Cannot determine file system type"
/// (a read that failed): `raw_reason` when it read the file as raw,
/// `detected_reason` when it read it by its format. "no partition table or
/// file system found" for a file of no kind.
std::string refusal(ImageKind kind, const std::string& path, const std::string& raw_reason,
                    const std::string& detected_reason);

/// Why a file of `kind` is not read by this build, which lacks `library`:
/// what it is, and the command that makes it a raw image.
std::string refusal_without_library(ImageKind kind, const std::string& path,
                                    const std::string& library);

/// The command that makes a raw image of the file of `kind` at `path`
/// (qemu-img convert, dsktrans), or empty for a kind that names none.
std::string conversion_command(ImageKind kind, const std::string& path);

/// `path` as one word of a shell command line: quoted when it holds
/// anything but letters, digits and ./_+-,:=@%.
std::string shell_word(const std::string& path);

}  // namespace disk_image
