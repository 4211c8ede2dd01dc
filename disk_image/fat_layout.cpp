#include "disk_image/fat_layout.h"

#include <cstring>

namespace disk_image {
namespace {

std::uint32_t little_endian(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

bool power_of_two(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

/// The layout of exFAT, which gives its sizes as powers of two and the
/// place of its clusters outright.
bool read_exfat_layout(const unsigned char* boot, FatLayout* layout) {
  const unsigned sector_shift = boot[108];
  const unsigned cluster_shift = boot[109];
  if (sector_shift < 9 || sector_shift > 12 || cluster_shift > 25 - sector_shift) return false;
  const std::uint64_t total = little_endian(boot + 72, 4) |
                              static_cast<std::uint64_t>(little_endian(boot + 76, 4)) << 32;
  layout->sector_size = 1u << sector_shift;
  layout->cluster_sectors = 1u << cluster_shift;
  layout->first_cluster_sector = little_endian(boot + 88, 4);
  layout->clusters = little_endian(boot + 92, 4);
  return layout->first_cluster_sector != 0 && layout->clusters != 0 &&
         layout->first_cluster_sector + layout->clusters * layout->cluster_sectors <= total;
}

}  // namespace

bool read_fat_layout(const unsigned char* boot, FatLayout* layout) {
  if (boot[510] != 0x55 || boot[511] != 0xAA) return false;
  if (std::memcmp(boot + 3, "EXFAT   ", 8) == 0) return read_exfat_layout(boot, layout);
  const std::uint32_t sector_size = little_endian(boot + 11, 2);
  const std::uint32_t cluster_sectors = boot[13];
  const std::uint32_t reserved = little_endian(boot + 14, 2);
  const std::uint32_t fats = boot[16];
  const std::uint32_t root_entries = little_endian(boot + 17, 2);
  std::uint64_t total = little_endian(boot + 19, 2);
  if (total == 0) total = little_endian(boot + 32, 4);
  std::uint64_t fat_sectors = little_endian(boot + 22, 2);
  if (fat_sectors == 0) fat_sectors = little_endian(boot + 36, 4);
  if (!power_of_two(sector_size) || sector_size < 512 || sector_size > 4096 ||
      !power_of_two(cluster_sectors) || reserved == 0 || fats == 0 || fat_sectors == 0) {
    return false;
  }
  const std::uint64_t root_sectors =
      (static_cast<std::uint64_t>(root_entries) * 32 + sector_size - 1) / sector_size;
  const std::uint64_t first = reserved + fats * fat_sectors + root_sectors;
  if (first >= total) return false;
  layout->sector_size = sector_size;
  layout->cluster_sectors = cluster_sectors;
  layout->first_cluster_sector = first;
  layout->clusters = (total - first) / cluster_sectors;
  // The FAT holds an entry for each cluster, and two before the first.
  // The library reads the entries of clusters past it from whatever
  // follows, and answers by what it has cached: after the allocation of
  // every cluster is asked, a folder's live entries read as deleted.
  const std::uint64_t clusters = layout->clusters;
  const std::uint64_t entry_bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
  const std::uint64_t entries = fat_sectors * sector_size * 8 / entry_bits;
  return layout->clusters != 0 && layout->clusters + 2 <= entries;
}

}  // namespace disk_image
