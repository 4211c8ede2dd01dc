// The DOS partition table of a disk (the master boot record and the chain
// of extended boot records behind it), read from its bytes as the image
// gives them: every number is checked against the disk before it is used,
// so that an entry that points nowhere, a chain that loops or one of
// thousands of links costs no more than the few sectors it names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace disk_image {

/// The bytes of a sector of a DOS partition table.
constexpr std::size_t kTableSectorSize = 512;
/// The most partitions one table is read for; the rest are left out with
/// a note.
constexpr std::size_t kMaxPartitions = 128;

/// Why an entry of the table is left out, and the notes on a table read
/// in part.
constexpr char kStartsPastTheEnd[] = "starts past the end of the image";
constexpr char kStartsAtItsTable[] = "starts at its own partition table";
constexpr char kTooManyPartitions[] =
    "the partition table holds more partitions than are read (128): the rest are left out";
constexpr char kChainLoops[] = "the chain of logical partitions loops: read up to the loop";
constexpr char kChainBroken[] = "a table of the logical partitions cannot be read: read up to it";
constexpr char kSecondExtended[] = "a second extended partition: its logical partitions are not read";

/// One partition the table names.
struct DosPartition {
  unsigned number = 0;         ///< as fdisk numbers it: 1-4 primary, 5... logical
  std::uint64_t start = 0;     ///< first sector, from the start of the disk
  std::uint64_t sectors = 0;   ///< its length in sectors
  unsigned type = 0;           ///< the table's type byte
};

/// What the first sector of the disk is.
enum class DosTable {
  kNone,        ///< no DOS partition table (a file system, or another kind of table)
  kProtective,  ///< the protective table in front of a GUID partition table
  kRead,        ///< a DOS partition table, read
};

/// Reads sector `sector` of the disk into `bytes` (kTableSectorSize of
/// them); false when the disk holds no such sector.
using SectorReader = std::function<bool(std::uint64_t sector, unsigned char* bytes)>;

/// Reads the DOS partition table of a disk of `disk_sectors` sectors: its
/// partitions into `partitions` in the table's order (primary first, then
/// logical), each entry that cannot be a partition left out with a note
/// ("partition 2 starts past the end of the image") in `notes`.
DosTable read_dos_table(const SectorReader& read, std::uint64_t disk_sectors,
                        std::vector<DosPartition>* partitions, std::vector<std::string>* notes);

}  // namespace disk_image
