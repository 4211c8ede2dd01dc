#include "disk_image/ext_inode.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace disk_image {
namespace {

constexpr std::uint64_t kSuperblockOffset = 1024;
constexpr std::size_t kSuperblockSize = 1024;
constexpr std::uint32_t kIncompatExtents = 0x40;
constexpr std::uint32_t kIncompat64Bit = 0x80;
constexpr std::uint32_t kRoCompatLargeFile = 0x2;
constexpr std::uint32_t kInlineDataFlag = 0x10000000;
/// The bytes of an inode that hold all the fields read here.
constexpr std::size_t kInodeFieldsSize = 128;
/// The block pointers of the inode, where inline data begins.
constexpr std::uint32_t kBlockPointersSize = 60;

/// Numbers out of a byte buffer, in the order of the file system: each
/// read checks what is left, and one past the end makes the cursor bad
/// for good (and reads as 0).
class Cursor {
 public:
  Cursor(const unsigned char* bytes, std::size_t size, bool big_endian)
      : bytes_(bytes), size_(size), big_endian_(big_endian) {}

  std::uint64_t number(std::size_t at, std::size_t count) {
    if (at > size_ || count > size_ - at) {
      good_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char byte = bytes_[big_endian_ ? at + i : at + count - 1 - i];
      value = value << 8 | byte;
    }
    return value;
  }
  bool good() const { return good_; }

 private:
  const unsigned char* bytes_;
  std::size_t size_;
  bool big_endian_;
  bool good_ = true;
};

/// What the superblock says of where inodes lie.
struct Layout {
  bool big_endian = false;
  std::uint64_t inodes = 0;
  std::uint64_t inodes_per_group = 0;
  std::uint64_t block_size = 0;
  std::uint64_t inode_size = 0;
  std::uint64_t descriptor_size = 0;
  bool wide_descriptors = false;  ///< 64-bit block numbers in the descriptors
  bool large_files = false;
};

bool read_layout(const ByteReader& read, Layout* layout) {
  unsigned char bytes[kSuperblockSize];
  if (!read(kSuperblockOffset, bytes, sizeof bytes)) return false;
  // The library takes the magic number in either byte order, and the
  // whole superblock in the order it reads it in.
  layout->big_endian = bytes[56] == 0xEF && bytes[57] == 0x53;
  if (!layout->big_endian && !(bytes[56] == 0x53 && bytes[57] == 0xEF)) return false;
  Cursor sb(bytes, sizeof bytes, layout->big_endian);
  layout->inodes = sb.number(0, 4);
  const std::uint64_t log_block_size = sb.number(24, 4);
  layout->inodes_per_group = sb.number(40, 4);
  layout->inode_size = sb.number(88, 2);
  const std::uint64_t incompat = sb.number(96, 4);
  const std::uint64_t ro_compat = sb.number(100, 4);
  const std::uint64_t descriptor_size = sb.number(254, 2);
  if (!sb.good() || log_block_size > 16 || layout->inodes_per_group == 0) return false;
  layout->block_size = std::uint64_t{1024} << log_block_size;
  layout->large_files = (ro_compat & kRoCompatLargeFile) != 0;
  // As the library reads them: descriptors of 64-bit block numbers on a
  // file system it takes for ext4 (one with extents) that says so and
  // gives them 64 bytes or more; otherwise 32-bit ones, each as long as
  // the superblock says but never shorter than their 32 bytes.
  layout->wide_descriptors = (incompat & kIncompatExtents) != 0 &&
                             (incompat & kIncompat64Bit) != 0 && descriptor_size >= 64;
  layout->descriptor_size = std::max<std::uint64_t>(descriptor_size, 32);
  return true;
}

/// The block where the inode table of group `group` begins.
bool inode_table(const ByteReader& read, const Layout& layout, std::uint64_t group,
                 std::uint64_t* block) {
  // The descriptors begin in the block after the superblock's, which the
  // library takes for the first block boundary past it.
  const std::uint64_t first = (kSuperblockOffset + kSuperblockSize + layout.block_size - 1) /
                              layout.block_size * layout.block_size;
  if (group > (std::numeric_limits<std::uint64_t>::max() - first) / layout.descriptor_size) {
    return false;
  }
  unsigned char bytes[64] = {};
  const std::size_t wanted = layout.wide_descriptors ? 64 : 32;
  if (!read(first + group * layout.descriptor_size, bytes, wanted)) return false;
  Cursor descriptor(bytes, wanted, layout.big_endian);
  *block = descriptor.number(8, 4);
  if (layout.wide_descriptors) *block |= descriptor.number(40, 4) << 32;
  return descriptor.good();
}

}  // namespace

bool read_ext_inode(const ByteReader& read, std::uint64_t number, ExtInode* inode) {
  Layout layout;
  if (!read_layout(read, &layout) || number == 0 || number > layout.inodes) return false;
  const std::uint64_t group = (number - 1) / layout.inodes_per_group;
  const std::uint64_t index = (number - 1) % layout.inodes_per_group;
  std::uint64_t table = 0;
  if (!inode_table(read, layout, group, &table)) return false;
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  if (table > most / layout.block_size ||
      index * layout.inode_size > most - table * layout.block_size) {
    return false;
  }
  // The library reads an inode shorter than its fields into zeros.
  std::vector<unsigned char> bytes(kInodeFieldsSize, 0);
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(layout.inode_size, kInodeFieldsSize));
  if (wanted > 0 &&
      !read(table * layout.block_size + index * layout.inode_size, bytes.data(), wanted)) {
    return false;
  }
  Cursor fields(bytes.data(), bytes.size(), layout.big_endian);
  inode->mode = static_cast<std::uint16_t>(fields.number(0, 2));
  inode->size = fields.number(4, 4);
  inode->flags = static_cast<std::uint32_t>(fields.number(32, 4));
  if (inode->is_file() && layout.large_files) inode->size |= fields.number(108, 4) << 32;
  inode->inode_size = static_cast<std::uint32_t>(layout.inode_size);
  return fields.good();
}

ExtFault ext_inode_fault(const ExtInode& inode, std::uint64_t limit) {
  if (inode.size > limit) return ExtFault::kTooLarge;
  // Inline data lives in the block pointers and the extended attributes
  // inside the inode: no more than the inode holds.
  const std::uint64_t inline_most = std::max(inode.inode_size, kBlockPointersSize);
  if ((inode.flags & kInlineDataFlag) != 0 && inode.size > inline_most) {
    return ExtFault::kInlineTooLarge;
  }
  return ExtFault::kNone;
}

}  // namespace disk_image
