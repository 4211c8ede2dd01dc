// Where a FAT file system (FAT12, FAT16, FAT32 or exFAT) keeps its
// clusters, read from its boot sector: what a deleted file's first cluster
// and size name on the disk, so that its data is read from exactly there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace disk_image {

/// The bytes of a boot sector that the layout is read from.
constexpr std::size_t kBootSectorSize = 512;

/// The clusters of a FAT file system, as its boot sector tells.
struct FatLayout {
  std::uint32_t sector_size = 0;      ///< bytes
  std::uint32_t cluster_sectors = 0;  ///< sectors of one cluster
  std::uint64_t first_cluster_sector = 0;  ///< where cluster 2, the first, begins
  std::uint64_t clusters = 0;              ///< how many, numbered from 2

  /// The bytes of one cluster.
  std::uint64_t cluster_size() const {
    return static_cast<std::uint64_t>(sector_size) * cluster_sectors;
  }
  /// The byte of the file system where cluster `cluster` (2 or more) begins.
  std::uint64_t cluster_offset(std::uint64_t cluster) const {
    return (first_cluster_sector + (cluster - 2) * cluster_sectors) * sector_size;
  }
};

/// Reads the layout from the first kBootSectorSize bytes of a FAT file
/// system; false when they hold no layout that adds up (a sector size that
/// is no power of two from 512 to 4096, no clusters, clusters past the
/// file system's end, more clusters than the FAT has entries for).
bool read_fat_layout(const unsigned char* boot, FatLayout* layout);

}  // namespace disk_image
