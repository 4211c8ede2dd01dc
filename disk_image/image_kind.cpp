#include "disk_image/image_kind.h"

#include <cstring>

namespace disk_image {
namespace {

constexpr char kNoFileSystemFound[] = "no partition table or file system found";
constexpr char kNotAnImage[] = ", not a disk image";
constexpr char kNotRead[] = ", which is not read: convert it with ";
constexpr char kUnpackFirst[] = ": unpack it first with ";
constexpr char kNoPartitionFileSystem[] = ", but no file system found in its partitions";
constexpr char kNoFileSystemRead[] = " that the library does not read";
constexpr char kHoldsNone[] = " that holds no partition table or file system the library reads";
/// The library's word when no file system of a volume opens, which says
/// nothing of what the file is.
constexpr char kLibraryUndetermined[] = "Cannot determine file system type";

/// Whether `size` bytes of `head` hold `magic` (of `length` bytes) at `at`.
bool has(const unsigned char* head, std::size_t size, std::size_t at, const char* magic,
         std::size_t length) {
  return at + length <= size && std::memcmp(head + at, magic, length) == 0;
}

unsigned le16(const unsigned char* bytes) {
  return bytes[0] | static_cast<unsigned>(bytes[1]) << 8;
}

/// Whether the head reads as the first track of a CFI archive: the track's
/// length, then blocks that fill it exactly, each a run (its length's top
/// bit set, then one byte) or literal bytes, the first of them a DOS boot
/// sector's jump. CFI has no signature; this shape is what libdsk's own
/// reader takes, and a raw image or another kind hardly holds it. `whole`:
/// the head is the whole file.
bool is_cfi(const unsigned char* head, std::size_t size, bool whole) {
  if (size < 5) return false;
  const std::size_t track_end = 2 + le16(head);
  std::size_t at = 2;
  std::size_t expanded = 0;
  bool first = true;
  while (at < track_end) {
    if (at + 2 > size) return !whole;  // the track goes on past the head, all well so far
    const unsigned block = le16(head + at);
    at += 2;
    const bool run = (block & 0x8000) != 0;
    const std::size_t length = block & 0x7FFF;
    if (length == 0) return false;
    if (first && (run || at >= size || (head[at] != 0xEB && head[at] != 0xE9))) return false;
    first = false;
    at += run ? 1 : length;
    expanded += length;
    if (at > track_end || expanded > 0x10000) return false;
  }
  return at == track_end && expanded >= 512 && expanded % 128 == 0;
}

/// A DOS partition table: the boot signature, without the jump that opens
/// the boot sector of a file system.
bool is_partition_table(const unsigned char* head, std::size_t size) {
  if (has(head, size, 512, "EFI PART", 8)) return true;
  return has(head, size, 510, "\x55\xAA", 2) && head[0] != 0xEB && head[0] != 0xE9;
}

/// The kinds told by a signature at a fixed place.
struct Signature {
  ImageKind kind;
  std::size_t at;
  const char* magic;
  std::size_t length;
};

constexpr Signature kSignatures[] = {
    {ImageKind::kQcow, 0, "QFI\xFB", 4},
    {ImageKind::kImageDisk, 0, "IMD ", 4},
    {ImageKind::kTeledisk, 0, "TD\0", 3},
    {ImageKind::kTeledisk, 0, "td\0", 3},  // with its "advanced" compression
    {ImageKind::kCopyQm, 0, "CQ\x14", 3},
    {ImageKind::kVmdk, 0, "KDMV", 4},
    {ImageKind::kVmdk, 0, "# Disk DescriptorFile", 21},
    {ImageKind::kVhd, 0, "conectix", 8},
    {ImageKind::kVhdx, 0, "vhdxfile", 8},
    {ImageKind::kEwf, 0, "EVF\x09\x0D\x0A\xFF\x00", 8},
    {ImageKind::kAff, 0, "AFF10\r\n\0", 8},
    {ImageKind::kVdi, 0x40, "\x7F\x10\xDA\xBE", 4},
    {ImageKind::kGzip, 0, "\x1F\x8B", 2},
    {ImageKind::kXz, 0,
     "\xFD"
     "7zXZ\0",
     6},
    {ImageKind::kZstd, 0, "\x28\xB5\x2F\xFD", 4},
    {ImageKind::kZip, 0, "PK\x03\x04", 4},
    {ImageKind::kZip, 0, "PK\x05\x06", 4},  // an archive of nothing
    {ImageKind::kZip, 0, "PK\x07\x08", 4},  // split
    {ImageKind::kSevenZip, 0, "7z\xBC\xAF\x27\x1C", 6},
    {ImageKind::kTar, 257, "ustar", 5},
    {ImageKind::kPdf, 0, "%PDF-", 5},
};

/// Where `path`'s raw image goes: its name without its last extension,
/// with .img (or with .raw after it when that is its name already).
std::string raw_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  const std::string stem = dot != std::string::npos && dot > name ? path.substr(0, dot) : path;
  const std::string out = stem + ".img";
  return out == path ? path + ".raw" : out;
}

bool ends_with(const std::string& text, const char* end) {
  const std::size_t length = std::strlen(end);
  return text.size() > length && text.compare(text.size() - length, length, end) == 0;
}

/// The command that unpacks a compressed `path`: the tool keeps the
/// compressed file and takes the name its suffix gives, or, without its
/// suffix, writes to a name of ours.
std::string unpack_command(const char* tool, const char* suffix, const std::string& path) {
  if (ends_with(path, suffix)) return std::string(tool) + " -k " + shell_word(path);
  return std::string(tool) + " -c " + shell_word(path) + " >" + shell_word(raw_name(path));
}

}  // namespace

std::string conversion_command(ImageKind kind, const std::string& path) {
  const std::string convert = shell_word(path) + " " + shell_word(raw_name(path));
  switch (kind) {
    case ImageKind::kQcow:
    case ImageKind::kVdi:
      return "qemu-img convert -O raw " + convert;
    case ImageKind::kImageDisk:
      return "dsktrans -itype imd -otype raw " + convert;
    case ImageKind::kTeledisk:
      return "dsktrans -itype tele -otype raw " + convert;
    case ImageKind::kCopyQm:
      return "dsktrans -itype copyqm -otype raw " + convert;
    case ImageKind::kCfi:
      return "dsktrans -itype cfi -otype raw " + convert;
    default:
      return "";
  }
}

namespace {

/// The command that unpacks `path`, or empty.
std::string unpack(ImageKind kind, const std::string& path) {
  switch (kind) {
    case ImageKind::kGzip:
      return unpack_command("gunzip", ".gz", path);
    case ImageKind::kXz:
      return unpack_command("unxz", ".xz", path);
    case ImageKind::kBzip2:
      return unpack_command("bunzip2", ".bz2", path);
    case ImageKind::kZstd:
      return unpack_command("unzstd", ".zst", path);
    case ImageKind::kZip:
      return "unzip " + shell_word(path);
    case ImageKind::kSevenZip:
      return "7z x " + shell_word(path);
    case ImageKind::kTar:
      return "tar -xf " + shell_word(path);
    default:
      return "";
  }
}

/// What the library said beyond its word for no file system: the cause it
/// names, in brackets, when it names one (a read that failed), or nothing.
std::string library_detail(const std::string& said) {
  if (said.compare(0, std::strlen(kLibraryUndetermined), kLibraryUndetermined) != 0) {
    return said.empty() ? "" : " (" + said + ")";
  }
  const std::size_t open = said.find('(');
  if (open == std::string::npos || said.back() != ')') return "";
  const std::string cause = said.substr(open + 1, said.size() - open - 2);
  if (cause.rfind("tsk_img_read", 0) == 0 || cause.rfind("Sector offset", 0) == 0) return "";
  return " (" + cause + ")";
}

/// What each kind is, for a message.
constexpr struct {
  ImageKind kind;
  const char* text;
} kDescriptions[] = {
    {ImageKind::kRaw, "a raw disk image"},
    {ImageKind::kEmpty, "an empty file"},
    {ImageKind::kPartitionTable, "a disk with a partition table"},
    {ImageKind::kFileSystem, "a file system"},
    {ImageKind::kQcow, "a QEMU disk image (qcow2)"},
    {ImageKind::kImageDisk, "an ImageDisk floppy image (IMD)"},
    {ImageKind::kTeledisk, "a Teledisk floppy image (TD0)"},
    {ImageKind::kCopyQm, "a CopyQM floppy image"},
    {ImageKind::kCfi, "a CFI floppy image"},
    {ImageKind::kVmdk, "a VMware disk image (VMDK)"},
    {ImageKind::kVhd, "a Virtual PC disk image (VHD)"},
    {ImageKind::kVhdx, "a Hyper-V disk image (VHDX)"},
    {ImageKind::kEwf, "an Expert Witness disk image (E01)"},
    {ImageKind::kAff, "an AFF disk image"},
    {ImageKind::kVdi, "a VirtualBox disk image (VDI)"},
    {ImageKind::kGzip, "a gzip-compressed file"},
    {ImageKind::kXz, "an xz-compressed file"},
    {ImageKind::kBzip2, "a bzip2-compressed file"},
    {ImageKind::kZstd, "a zstd-compressed file"},
    {ImageKind::kZip, "a ZIP archive"},
    {ImageKind::kSevenZip, "a 7-Zip archive"},
    {ImageKind::kTar, "a tar archive"},
    {ImageKind::kPdf, "a PDF document"},
};

}  // namespace

ImageKind identify_image(const unsigned char* head, std::size_t size, std::uint64_t file_size) {
  if (file_size == 0) return ImageKind::kEmpty;
  for (const Signature& signature : kSignatures) {
    if (has(head, size, signature.at, signature.magic, signature.length)) return signature.kind;
  }
  if (has(head, size, 0, "BZh", 3) && size > 3 && head[3] >= '1' && head[3] <= '9') {
    return ImageKind::kBzip2;
  }
  if (is_cfi(head, size, file_size <= size)) return ImageKind::kCfi;
  const bool jump = size > 0 && (head[0] == 0xEB || head[0] == 0xE9);
  if ((jump && has(head, size, 510, "\x55\xAA", 2)) || has(head, size, 1080, "\x53\xEF", 2)) {
    return ImageKind::kFileSystem;
  }
  if (is_partition_table(head, size)) return ImageKind::kPartitionTable;
  return ImageKind::kRaw;
}

bool read_through_own_library(ImageKind kind) {
  switch (kind) {
    case ImageKind::kQcow:
    case ImageKind::kImageDisk:
    case ImageKind::kTeledisk:
    case ImageKind::kCopyQm:
    case ImageKind::kCfi:
      return true;
    default:
      return false;
  }
}

std::string describe_image(ImageKind kind) {
  for (const auto& description : kDescriptions) {
    if (description.kind == kind) return description.text;
  }
  return "";
}

std::string refusal(ImageKind kind, const std::string& path, const std::string& raw_reason,
                    const std::string& detected_reason) {
  switch (kind) {
    case ImageKind::kRaw:
      return kNoFileSystemFound;
    case ImageKind::kFileSystem:
      return describe_image(kind) + kNoFileSystemRead + library_detail(raw_reason);
    case ImageKind::kPartitionTable:
      return describe_image(kind) + kNoPartitionFileSystem;
    case ImageKind::kEmpty:
    case ImageKind::kPdf:
      return describe_image(kind) + kNotAnImage;
    case ImageKind::kVdi:
      return describe_image(kind) + kNotRead + conversion_command(kind, path);
    default:
      break;
  }
  const std::string command = unpack(kind, path);
  if (!command.empty()) return describe_image(kind) + kUnpackFirst + command;
  const bool container = kind == ImageKind::kVmdk || kind == ImageKind::kVhd ||
                         kind == ImageKind::kVhdx || kind == ImageKind::kEwf ||
                         kind == ImageKind::kAff;
  return describe_image(kind) + kHoldsNone +
         library_detail(container ? detected_reason : raw_reason);
}

std::string refusal_without_library(ImageKind kind, const std::string& path,
                                    const std::string& library) {
  return describe_image(kind) + ", which this build does not read (it is built without " + library +
         "): convert it with " + conversion_command(kind, path);
}

std::string shell_word(const std::string& path) {
  bool plain = !path.empty();
  for (const char c : path) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::strchr("./_+-,:=@%", c) != nullptr;
    plain = plain && safe && c != '\0';
  }
  if (plain) return path;
  std::string quoted = "'";
  for (const char c : path) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace disk_image
