// The inodes of an ext2/3/4 file system, read from its bytes as the image
// gives them, before the image library is asked to load one: the library
// takes an inode's size as it stands, and for one that keeps its data
// inline it allocates that size at once, so that an inode of 16 bytes that
// claims gigabytes takes gigabytes of memory. Every number is checked
// against the bytes read before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace disk_image {

/// Why a file is left out: its inode says its data is held inline, in the
/// inode, and gives it a size no inode holds.
constexpr char kInlineLargerThanInode[] = "its inline data is larger than its inode";
/// Why a folder is not read: the same.
constexpr char kFolderInlineLargerThanInode[] = "the folder's inline data is larger than its inode";

/// Reads `size` bytes at byte `offset` of the file system into `bytes`;
/// false when the image holds no such bytes.
using ByteReader =
    std::function<bool(std::uint64_t offset, unsigned char* bytes, std::size_t size)>;

/// What an inode holds that decides whether the library may load it.
struct ExtInode {
  std::uint16_t mode = 0;
  /// Its size as the library takes it: the high half counts for a regular
  /// file of a file system with large files only.
  std::uint64_t size = 0;
  std::uint32_t flags = 0;
  std::uint32_t inode_size = 0;  ///< the bytes of one inode of the file system

  /// Whether it is a folder or a regular file, as its mode says.
  bool is_folder() const { return (mode & 0xF000) == 0x4000; }
  bool is_file() const { return (mode & 0xF000) == 0x8000; }
};

/// What keeps the library from loading an inode.
enum class ExtFault {
  kNone,
  kTooLarge,        ///< its size is more than the image holds of the file system
  kInlineTooLarge,  ///< its data is inline and larger than an inode
};

/// Reads inode `number` (from 1) of the ext2/3/4 file system that `read`
/// reads, where the library finds it: through the superblock at byte 1024
/// and the descriptor of its group. False when the bytes name no such
/// inode or the image does not hold them; the library then cannot load it
/// either.
bool read_ext_inode(const ByteReader& read, std::uint64_t number, ExtInode* inode);

/// What keeps the library from loading `inode` of a file system of which
/// the image holds `limit` bytes.
ExtFault ext_inode_fault(const ExtInode& inode, std::uint64_t limit);

}  // namespace disk_image
