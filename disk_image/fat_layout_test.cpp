/*
 * Builds boot sectors in memory, FAT ones from a set of fields and exFAT ones from shifts and
 * counts, and runs read_fat_layout over a table of them. Each case says whether the sector is
 * accepted and, if so, the layout expected. Refused cases mostly differ from an accepted one in a
 * single field, so that one rule at a time decides the answer.
 */
#include "disk_image/fat_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace disk_image {
namespace {

/// The fields of a FAT boot sector that the layout is read from.
struct Bpb {
  // The defaults are the 1.44 MB floppy. The cases fill these fields by position, so their order
  // matters.
  unsigned sector_size = 512;
  unsigned cluster_sectors = 1;
  unsigned reserved = 1;
  unsigned fats = 2;
  unsigned root_entries = 224;
  std::uint32_t total = 2880;
  // Zero here sends the reader to fat_sectors_32, as in the FAT32 case.
  unsigned fat_sectors_16 = 9;
  std::uint32_t fat_sectors_32 = 0;
};

// Writes the low `count` bytes of `value`, lowest first, as little_endian reads them; `at + count`
// must stay within the vector.
void put(std::vector<unsigned char>* bytes, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) (*bytes)[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::vector<unsigned char> fat_boot(const Bpb& bpb) {
  std::vector<unsigned char> boot(kBootSectorSize, 0);
  std::memcpy(boot.data() + 3, "mkfs.fat", 8);
  put(&boot, 11, bpb.sector_size, 2);        // bytes per sector
  boot[13] = static_cast<unsigned char>(bpb.cluster_sectors);
  put(&boot, 14, bpb.reserved, 2);           // reserved sectors
  boot[16] = static_cast<unsigned char>(bpb.fats);
  put(&boot, 17, bpb.root_entries, 2);       // root folder entries (FAT12/16)
  // The reader turns to the 32-bit total at 32 when the 16-bit one at 19 is zero, so one field is
  // filled and the other stays 0: 40960 goes to 19, 81920 to 32.
  put(&boot, bpb.total < 0x10000 ? 19 : 32, bpb.total, bpb.total < 0x10000 ? 2 : 4);
  put(&boot, 22, bpb.fat_sectors_16, 2);     // sectors per FAT (FAT12/16)
  put(&boot, 36, bpb.fat_sectors_32, 4);     // sectors per FAT (FAT32)
  boot[510] = 0x55;
  boot[511] = 0xAA;
  return boot;
}

// Sizes are given as shifts: 9 and 3 mean sectors of 512 bytes and clusters of 8 sectors. With
// `heap` 2048 and 1000 clusters the last one ends at sector 10048, which fits a `total` of 10240
// but not 9000.
std::vector<unsigned char> exfat_boot(unsigned sector_shift, unsigned cluster_shift,
                                      std::uint32_t heap, std::uint32_t clusters,
                                      std::uint64_t total) {
  std::vector<unsigned char> boot(kBootSectorSize, 0);
  std::memcpy(boot.data() + 3, "EXFAT   ", 8);
  put(&boot, 72, total, 8);     // volume length in sectors
  put(&boot, 88, heap, 4);      // cluster heap offset
  put(&boot, 92, clusters, 4);  // cluster count
  boot[108] = static_cast<unsigned char>(sector_shift);
  boot[109] = static_cast<unsigned char>(cluster_shift);
  boot[510] = 0x55;
  boot[511] = 0xAA;
  return boot;
}

TEST(ReadFatLayout, EachKindAndBootSectorsThatDoNotAddUp) {
  struct Case {
    std::string name;
    std::vector<unsigned char> boot;
    bool read;
    FatLayout layout;
  };
  std::vector<unsigned char> unsigned_boot = fat_boot({});
  unsigned_boot[511] = 0;
  const std::vector<Case> cases = {
      // 1 reserved + 2 FATs of 9 + 224 entries of 32 bytes in 14 sectors.
      {"a 1.44 MB floppy", fat_boot({}), true, {512, 1, 33, 2847}},
      {"FAT16 with clusters of 4 sectors", fat_boot({512, 4, 4, 2, 512, 40960, 40, 0}), true,
       {512, 4, 116, 10211}},
      {"FAT32: its root is in the clusters",
       fat_boot({512, 1, 32, 2, 0, 81920, 0, 630}), true, {512, 1, 1292, 80628}},
      {"exFAT", exfat_boot(9, 3, 2048, 1000, 10240), true, {512, 8, 2048, 1000}},
      {"no signature", unsigned_boot, false, {}},
      {"a sector size of 500", fat_boot({500, 1, 1, 2, 224, 2880, 9, 0}), false, {}},
      {"no sectors in a cluster", fat_boot({512, 0, 1, 2, 224, 2880, 9, 0}), false, {}},
      {"three sectors in a cluster", fat_boot({512, 3, 1, 2, 224, 2880, 9, 0}), false, {}},
      {"no FAT", fat_boot({512, 1, 1, 0, 224, 2880, 9, 0}), false, {}},
      {"the FATs end past the file system", fat_boot({512, 1, 1, 2, 224, 2880, 2000, 0}), false,
       {}},
      // One FAT of one sector holds 341 entries of 12 bits: clusters 2 to 340.
      {"a FAT with an entry for each cluster", fat_boot({512, 1, 1, 1, 16, 342, 1, 0}), true,
       {512, 1, 3, 339}},
      {"a cluster past the FAT's entries", fat_boot({512, 1, 1, 1, 16, 343, 1, 0}), false, {}},
      {"a FAT of one sector for 9,277 clusters", fat_boot({512, 1, 1, 1, 16, 9280, 1, 0}), false,
       {}},
      {"exFAT's clusters past its end", exfat_boot(9, 3, 2048, 1000, 9000), false, {}},
      {"exFAT's clusters of 64 MiB", exfat_boot(9, 17, 2048, 1, 1u << 20), false, {}},
  };
  for (const Case& c : cases) {
    FatLayout layout;
    ASSERT_EQ(read_fat_layout(c.boot.data(), &layout), c.read) << c.name;
    // A refused layout is not compared, since the reader may have filled it before its last check
    // fails, as it does with 340 clusters and 341 entries.
    if (!c.read) continue;
    EXPECT_EQ(layout.sector_size, c.layout.sector_size) << c.name;
    EXPECT_EQ(layout.cluster_sectors, c.layout.cluster_sectors) << c.name;
    EXPECT_EQ(layout.first_cluster_sector, c.layout.first_cluster_sector) << c.name;
    EXPECT_EQ(layout.clusters, c.layout.clusters) << c.name;
  }
}

}  // namespace
}  // namespace disk_image
