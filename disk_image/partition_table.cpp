#include "disk_image/partition_table.h"

#include <array>
#include <set>

namespace disk_image {
namespace {

constexpr std::size_t kEntriesAt = 446;
constexpr std::size_t kEntrySize = 16;

using Sector = std::array<unsigned char, kTableSectorSize>;

std::uint32_t little_endian_32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

/// One slot of a table sector.
struct Slot {
  unsigned boot = 0;
  unsigned type = 0;
  std::uint64_t start = 0;  ///< relative, as the slot holds it
  std::uint64_t sectors = 0;
};

Slot slot_of(const Sector& sector, int which) {
  const unsigned char* entry = sector.data() + kEntriesAt + kEntrySize * which;
  return {entry[0], entry[4], little_endian_32(entry + 8), little_endian_32(entry + 12)};
}

bool has_signature(const Sector& sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

bool is_extended(unsigned type) { return type == 0x05 || type == 0x0F || type == 0x85; }

/// The partitions found so far and the notes, as the walk of the table
/// fills them.
struct Reading {
  std::uint64_t disk_sectors = 0;
  std::vector<DosPartition>* partitions = nullptr;
  std::vector<std::string>* notes = nullptr;
  std::size_t counted = 0;  ///< entries taken or left out, against kMaxPartitions
};

/// Takes the partition of slot `number` at `start`, unless it points
/// nowhere; false once the table has given as many as are read.
bool take(Reading* reading, unsigned number, std::uint64_t table, const Slot& slot,
          std::uint64_t start) {
  if (reading->counted == kMaxPartitions) {
    reading->notes->push_back(kTooManyPartitions);
    return false;
  }
  ++reading->counted;
  const std::string name = "partition " + std::to_string(number) + " ";
  if (start >= reading->disk_sectors) {
    reading->notes->push_back(name + kStartsPastTheEnd);
  } else if (start == table) {
    reading->notes->push_back(name + kStartsAtItsTable);
  } else {
    reading->partitions->push_back({number, start, slot.sectors, slot.type});
  }
  return true;
}

/// Follows the chain of extended boot records from the extended partition
/// at `base`, numbering its logical partitions from 5.
void read_logical(const SectorReader& read, std::uint64_t base, Reading* reading) {
  std::set<std::uint64_t> visited;
  std::uint64_t table = base;
  unsigned number = 5;
  for (;;) {
    if (!visited.insert(table).second) {
      reading->notes->push_back(kChainLoops);
      return;
    }
    Sector sector;
    if (table >= reading->disk_sectors || !read(table, sector.data()) || !has_signature(sector)) {
      reading->notes->push_back(kChainBroken);
      return;
    }
    const Slot data = slot_of(sector, 0);
    if (data.type != 0 && !is_extended(data.type) && data.sectors != 0) {
      if (!take(reading, number++, table, data, table + data.start)) return;
    } else if (visited.size() > kMaxPartitions) {
      // Links without a partition count too, so that a long chain of
      // empty tables ends as soon.
      reading->notes->push_back(kTooManyPartitions);
      return;
    }
    const Slot link = slot_of(sector, 1);
    if (!is_extended(link.type) || link.start == 0) return;
    table = base + link.start;
  }
}

}  // namespace

DosTable read_dos_table(const SectorReader& read, std::uint64_t disk_sectors,
                        std::vector<DosPartition>* partitions, std::vector<std::string>* notes) {
  Sector first;
  if (disk_sectors == 0 || !read(0, first.data()) || !has_signature(first)) return DosTable::kNone;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const Slot slot = slot_of(first, i);
    // Boot code in front of a file system's own first sector (a floppy)
    // fills these bytes with anything; a table's boot flags are 0 or 0x80.
    if (slot.boot != 0x00 && slot.boot != 0x80) return DosTable::kNone;
    if (slot.type == 0xEE) return DosTable::kProtective;
    any = any || slot.type != 0;
  }
  if (!any) return DosTable::kNone;
  Reading reading{disk_sectors, partitions, notes};
  std::uint64_t extended = 0;
  bool extended_seen = false;
  for (int i = 0; i < 4; ++i) {
    const Slot slot = slot_of(first, i);
    if (slot.type == 0 || slot.sectors == 0) continue;
    const unsigned number = static_cast<unsigned>(i + 1);
    if (!is_extended(slot.type)) {
      take(&reading, number, 0, slot, slot.start);
    } else if (extended_seen) {
      notes->push_back(kSecondExtended);
    } else if (slot.start >= disk_sectors || slot.start == 0) {
      notes->push_back("partition " + std::to_string(number) + " " +
                       (slot.start == 0 ? kStartsAtItsTable : kStartsPastTheEnd));
      extended_seen = true;
    } else {
      extended = slot.start;
      extended_seen = true;
    }
  }
  if (extended != 0) read_logical(read, extended, &reading);
  return DosTable::kRead;
}

}  // namespace disk_image
