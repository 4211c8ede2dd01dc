/*
 * Small ext2 images are built in memory here and their inodes read back through read_ext_inode. A
 * case's craft function alters a default Fs and Inode, image() writes the two into a byte vector,
 * and a ByteReader over that vector serves the reads. Where the inode is expected to read, its
 * size is compared and ext_inode_fault judges it with the vector's length as the limit. So
 * image_size decides both which reads fail and which sizes are too large.
 */
#include "disk_image/ext_inode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace disk_image {
namespace {

/// The fields of a small ext2 file system that the inodes are found by:
/// 1 KiB blocks, the descriptors in block 2, each group's inode table at
/// a block of its own.
struct Fs {
  std::size_t image_size = 16 * 1024;
  bool big_endian = false;
  std::uint32_t inodes = 16;
  std::uint32_t inodes_per_group = 8;
  std::uint32_t log_block_size = 0;
  std::uint16_t inode_size = 128;
  std::uint32_t incompat = 0;
  std::uint32_t ro_compat = 0x2;  // large files
  // 0 still gives descriptors of 32 bytes: image() and the reader both raise a shorter length to
  // that.
  std::uint16_t descriptor_size = 0;
  std::vector<std::uint64_t> tables = {5, 7};  ///< each group's inode table
};

/// One inode's fields.
struct Inode {
  std::uint16_t mode = 0x81A4;  // a regular file
  std::uint32_t size = 100;
  std::uint32_t size_high = 0;
  std::uint32_t flags = 0;
};

// Writes the low `count` bytes of `value`. A field that does not fit whole is dropped, so a table
// can be placed past the image, or the image cut to 1500 bytes: there the superblock's fields,
// which end at byte 1280, are kept and the descriptors at 2048 are not.
void put(std::vector<unsigned char>* bytes, std::size_t at, std::uint64_t value, int count,
         bool big_endian) {
  if (at + count > bytes->size()) return;
  for (int i = 0; i < count; ++i) {
    (*bytes)[at + (big_endian ? count - 1 - i : i)] = static_cast<unsigned char>(value >> (8 * i));
  }
}

std::vector<unsigned char> image(const Fs& fs, std::uint64_t number, const Inode& inode) {
  std::vector<unsigned char> bytes(fs.image_size, 0);
  const bool be = fs.big_endian;
  const std::size_t sb = 1024;
  put(&bytes, sb + 0, fs.inodes, 4, be);
  put(&bytes, sb + 24, fs.log_block_size, 4, be);
  put(&bytes, sb + 40, fs.inodes_per_group, 4, be);
  // The reader learns the byte order from these two bytes alone: 53 EF is little-endian, EF 53
  // big-endian.
  put(&bytes, sb + 56, 0xEF53, 2, be);
  put(&bytes, sb + 76, 1, 4, be);  // dynamic revision
  put(&bytes, sb + 88, fs.inode_size, 2, be);
  put(&bytes, sb + 96, fs.incompat, 4, be);
  put(&bytes, sb + 100, fs.ro_compat, 4, be);
  put(&bytes, sb + 254, fs.descriptor_size, 2, be);
  const std::size_t block = std::size_t{1024} << fs.log_block_size;
  // The first block boundary at or past byte 2048, as the reader works it out: 2048 for 1 KiB
  // blocks, 4096 for 4 KiB ones.
  const std::size_t descriptors = block > 2048 ? block : 2048;
  const std::size_t stride = fs.descriptor_size > 32 ? fs.descriptor_size : 32;
  for (std::size_t g = 0; g < fs.tables.size(); ++g) {
    put(&bytes, descriptors + g * stride + 8, fs.tables[g] & 0xFFFFFFFF, 4, be);
    // With 32-byte descriptors this lands on the next group's low half, at 32 + 8. The groups must
    // therefore be written in ascending order, low half first, so that the next round puts the
    // right number there.
    put(&bytes, descriptors + g * stride + 40, fs.tables[g] >> 32, 4, be);
  }
  // An inode the file system cannot name is written nowhere.
  if (number == 0 || fs.inodes_per_group == 0) return bytes;
  const std::uint64_t group = (number - 1) / fs.inodes_per_group;
  if (group >= fs.tables.size()) return bytes;
  // Inode 10 with the defaults is index 1 of group 1: 7 * 1024 + 1 * 128 = byte 7296.
  const std::size_t at =
      fs.tables[group] * block + (number - 1) % fs.inodes_per_group * fs.inode_size;
  put(&bytes, at + 0, inode.mode, 2, be);
  put(&bytes, at + 4, inode.size, 4, be);
  put(&bytes, at + 32, inode.flags, 4, be);
  put(&bytes, at + 108, inode.size_high, 4, be);
  return bytes;
}

struct Case {
  const char* name;
  std::function<void(Fs*, Inode*)> craft;
  std::uint64_t number;  ///< the inode read
  bool read;             ///< whether it reads
  std::uint64_t size;    ///< its size as read
  // Compared, like the size, only when the inode is expected to read.
  ExtFault fault;
};

// The same bit as kInlineDataFlag in ext_inode.cpp, which is local to that file.
constexpr std::uint32_t kInline = 0x10000000;
constexpr std::uint16_t kFolder = 0x41ED;

TEST(ExtInodeTest, FindsEachInodeAndRefusesWhatTheLibraryMustNotLoad) {
  const std::vector<Case> cases = {
      {"a small file", [](Fs*, Inode*) {}, 2, true, 100, ExtFault::kNone},
      {"a file as large as the image", [](Fs*, Inode* i) { i->size = 16 * 1024; }, 2, true,
       16 * 1024, ExtFault::kNone},
      {"a file larger than the image", [](Fs*, Inode* i) { i->size = 16 * 1024 + 1; }, 2, true,
       16 * 1024 + 1, ExtFault::kTooLarge},
      {"a file's high half of its size", [](Fs*, Inode* i) { i->size_high = 1; }, 2, true,
       (std::uint64_t{1} << 32) + 100, ExtFault::kTooLarge},
      {"the high half without large files",
       [](Fs* f, Inode* i) {
         f->ro_compat = 0;
         i->size_high = 1;
       },
       2, true, 100, ExtFault::kNone},
      {"a folder's high half is no size",
       [](Fs*, Inode* i) {
         i->mode = kFolder;
         i->size_high = 1;
       },
       2, true, 100, ExtFault::kNone},
      {"an inline folder of gigabytes",
       [](Fs*, Inode* i) {
         i->mode = kFolder;
         i->flags = kInline;
         // Far over the inode's 128 bytes too, but the image's limit is checked first, so the
         // fault is kTooLarge.
         i->size = 2288729217u;
       },
       2, true, 2288729217u, ExtFault::kTooLarge},
      {"inline data larger than its inode",
       [](Fs*, Inode* i) {
         i->flags = kInline;
         i->size = 129;
       },
       2, true, 129, ExtFault::kInlineTooLarge},
      {"inline data as large as its inode",
       [](Fs*, Inode* i) {
         i->flags = kInline;
         i->size = 128;
       },
       2, true, 128, ExtFault::kNone},
      {"inline data in the block pointers of a short inode",
       [](Fs* f, Inode* i) {
         // The reader then fetches no inode bytes and parses zeros, so the size comes back as 0
         // whatever was written.
         f->inode_size = 0;
         i->flags = kInline;
         i->size = 60;
       },
       2, true, 0, ExtFault::kNone},
      {"an inode in the second group", [](Fs*, Inode* i) { i->size = 99999; }, 10, true, 99999,
       ExtFault::kTooLarge},
      {"descriptors as long as the superblock says",
       [](Fs* f, Inode* i) {
         // Without the feature bits only the stride changes: group 1's descriptor lies at 2048 +
         // 64. A stride of 32 would find a table at block 0 and a size of 0.
         f->descriptor_size = 64;
         i->size = 99999;
       },
       10, true, 99999, ExtFault::kTooLarge},
      {"64-bit descriptors of ext4",
       [](Fs* f, Inode* i) {
         f->incompat = 0xC0;
         f->descriptor_size = 64;
         i->size = 99999;
       },
       10, true, 99999, ExtFault::kTooLarge},
      {"the high half of a 64-bit inode table",
       [](Fs* f, Inode*) {
         f->incompat = 0xC0;
         f->descriptor_size = 64;
         // The high half counts here, so the table lies about 4 TiB in and the read fails.
         f->tables = {5, (std::uint64_t{1} << 32) + 7};
       },
       10, false, 0, ExtFault::kNone},
      // The table read at block 7, which holds zeros here.
      {"no high half without extents",
       [](Fs* f, Inode*) {
         f->incompat = 0x80;
         f->descriptor_size = 64;
         f->tables = {5, (std::uint64_t{1} << 32) + 7};
       },
       10, true, 0, ExtFault::kNone},
      {"4 KiB blocks",
       [](Fs* f, Inode* i) {
         f->log_block_size = 2;
         f->tables = {3, 5};
         f->image_size = 32 * 1024;
         i->size = 40000;
       },
       2, true, 40000, ExtFault::kTooLarge},
      {"a big-endian file system",
       [](Fs* f, Inode* i) {
         f->big_endian = true;
         i->size = 99999;
       },
       2, true, 99999, ExtFault::kTooLarge},
      {"inode 0", [](Fs*, Inode*) {}, 0, false, 0, ExtFault::kNone},
      {"an inode past the count",
       [](Fs* f, Inode*) {
         // Gives group 2 a table inside the image, so that only the count of 16 inodes refuses
         // inode 17.
         f->tables = {5, 7, 9};
       },
       17, false, 0, ExtFault::kNone},
      {"no inodes per group", [](Fs* f, Inode*) { f->inodes_per_group = 0; }, 2, false, 0,
       ExtFault::kNone},
      {"blocks of more than 64 MiB", [](Fs* f, Inode*) { f->log_block_size = 17; }, 2, false, 0,
       ExtFault::kNone},
      {"an inode table past the image",
       [](Fs* f, Inode*) {
         f->tables = {5, 70};
       },
       9, false, 0, ExtFault::kNone},
      {"an image cut in its superblock", [](Fs* f, Inode*) { f->image_size = 1500; }, 2, false, 0,
       ExtFault::kNone},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so no craft function sees another's changes.
    Fs fs;
    Inode inode;
    c.craft(&fs, &inode);
    const std::vector<unsigned char> bytes = image(fs, c.number, inode);
    const ByteReader read = [&bytes](std::uint64_t offset, unsigned char* into, std::size_t size) {
      // Subtracting after the first test cannot wrap, while offset + size could overflow for a
      // huge offset.
      if (offset > bytes.size() || size > bytes.size() - offset) return false;
      std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(offset + size), into);
      return true;
    };
    ExtInode got;
    // A mismatch here ends the whole test, leaving later cases unrun; the EXPECT checks below let
    // it go on.
    ASSERT_EQ(read_ext_inode(read, c.number, &got), c.read) << c.name;
    if (!c.read) continue;
    EXPECT_EQ(got.size, c.size) << c.name;
    EXPECT_EQ(ext_inode_fault(got, bytes.size()), c.fault) << c.name;
  }
}

}  // namespace
}  // namespace disk_image
