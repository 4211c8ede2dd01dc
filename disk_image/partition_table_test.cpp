/*
 * Builds disks in memory as maps from sector number to sector bytes and checks what
 * read_dos_table() makes of them. table_sector() lays out one table, and a reader lambda over the
 * map hands it to the code under test, answering false for a sector the map lacks. The first test
 * compares table kind, partitions and notes for small disks. The other two give it chains of 6000
 * tables and also count the reads, so that a long chain is shown to cost only a bounded number of
 * sectors.
 */
#include "disk_image/partition_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace disk_image {
namespace {

/// A disk of table sectors, all others unreadable.
using Disk = std::map<std::uint64_t, std::vector<unsigned char>>;

/// One slot: boot flag, type, relative start, sectors.
struct SlotBytes {
  unsigned boot = 0;
  unsigned type = 0;
  // A partition's start counts from the table that names it. A link's start (type 0x05 in a chain)
  // counts from the first extended partition instead, however deep in the chain it stands.
  std::uint32_t start = 0;
  std::uint32_t sectors = 0;
};

// Takes at most four slots: they fill bytes 446 to 509, and a fifth would run over the signature
// and past the end of the sector. Slots not given stay zero, which is an empty entry.
std::vector<unsigned char> table_sector(const std::vector<SlotBytes>& slots, bool signed_ = true) {
  std::vector<unsigned char> sector(kTableSectorSize, 0);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Slot 0 lies at 446, slot 1 at 462. The bytes of an entry not set below, its cylinder, head
    // and sector addresses, stay zero.
    unsigned char* entry = sector.data() + 446 + 16 * i;
    entry[0] = static_cast<unsigned char>(slots[i].boot);
    entry[4] = static_cast<unsigned char>(slots[i].type);
    // Both numbers are stored lowest byte first: a start of 8192 (0x2000) becomes 00 20 00 00.
    for (int b = 0; b < 4; ++b) {
      entry[8 + b] = static_cast<unsigned char>(slots[i].start >> (8 * b));
      entry[12 + b] = static_cast<unsigned char>(slots[i].sectors >> (8 * b));
    }
  }
  // Without these two bytes the slots are still filled in, so a test can show that the signature
  // alone decides.
  if (signed_) {
    sector[510] = 0x55;
    sector[511] = 0xAA;
  }
  return sector;
}

/// A chain of `count` extended boot records from sector 100, each naming
/// a logical partition at the same sector 4000 of the disk.
Disk long_chain(std::uint32_t count) {
  Disk disk;
  disk[0] = table_sector({{0, 0x05, 100, 10000}});
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = 100 + i;
    // Taking the table's own sector off makes every entry read name sector 4000: at table 100 the
    // start is 3900, at 101 it is 3899. Beyond sector 4000 the subtraction wraps, but the reader
    // is expected to stop long before that.
    std::vector<SlotBytes> slots = {{0, 0x06, 4000 - at, 100}};
    // Links count from sector 100, so the table at 100 + i names i + 1 to reach its neighbour. The
    // last table gets no link, which ends the chain.
    if (i + 1 < count) slots.push_back({0, 0x05, i + 1, 1});
    disk[at] = table_sector(slots);
  }
  return disk;
}

// Gives for example "1@8192 3@2048", and "" for no partitions. Lengths and types do not appear, so
// these tests do not compare them.
std::string summary(const std::vector<DosPartition>& partitions) {
  std::string text;
  for (const DosPartition& p : partitions) {
    text += (text.empty() ? "" : " ") + std::to_string(p.number) + "@" + std::to_string(p.start);
  }
  return text;
}

TEST(ReadDosTable, SlotsChainsAndEntriesThatPointNowhere) {
  struct Case {
    std::string name;
    Disk disk;
    std::uint64_t disk_sectors;
    DosTable table;
    std::string partitions;  ///< number@start, in the table's order
    std::vector<std::string> notes;
  };
  // In the case numbered from 5, the table at 4096 gives 4096 + 2048 = 6144, its link 4096 + 3000
  // = 7096, and the table there 7096 + 63 = 7159. In the loop case, the link 0x100 in table 4352
  // leads to 4096 + 256 = 4352, that same table again.
  const std::vector<Case> cases = {
      {"no signature: a file system's own first sector",
       {{0, table_sector({{0, 0x06, 2048, 100}}, false)}}, 20000, DosTable::kNone, "", {}},
      {"boot code where the slots would be", {{0, table_sector({{0x4E, 0x06, 2048, 100}})}}, 20000,
       DosTable::kNone, "", {}},
      {"all slots empty", {{0, table_sector({})}}, 20000, DosTable::kNone, "", {}},
      {"protective table of a GUID table", {{0, table_sector({{0, 0xEE, 1, 19999}})}}, 20000,
       DosTable::kProtective, "", {}},
      {"numbers are the slots, not the order on the disk",
       {{0, table_sector({{0x80, 0x06, 8192, 100}, {}, {0, 0x0C, 2048, 100}})}}, 20000,
       DosTable::kRead, "1@8192 3@2048", {}},
      {"one file system named in several slots is handed out as each",
       {{0, table_sector({{0, 0x06, 2048, 100}, {0, 0x06, 2048, 100}, {0, 0x06, 2056, 100},
                          {0, 0x06, 2000, 100}})}},
       20000, DosTable::kRead, "1@2048 2@2048 3@2056 4@2000", {}},
      {"an entry past the end is left out, the rest read",
       {{0, table_sector({{0, 0x06, 2048, 100}, {0, 0x06, 0xFFFFFF00, 100}})}}, 20000,
       DosTable::kRead, "1@2048", {"partition 2 starts past the end of the image"}},
      {"an entry over the table itself",
       {{0, table_sector({{0, 0x06, 0, 100}, {0, 0x06, 2048, 100}})}}, 20000, DosTable::kRead,
       "2@2048", {"partition 1 starts at its own partition table"}},
      {"logical partitions numbered from 5, relative to their own tables",
       {{0, table_sector({{0, 0x06, 2048, 100}, {0, 0x05, 4096, 8000}})},
        {4096, table_sector({{0, 0x06, 2048, 100}, {0, 0x05, 3000, 4000}})},
        {7096, table_sector({{0, 0x0B, 63, 100}})}},
       20000, DosTable::kRead, "1@2048 5@6144 6@7159", {}},
      {"a chain ends at a link of 0",
       {{0, table_sector({{0, 0x0F, 4096, 8000}})},
        {4096, table_sector({{0, 0x06, 10, 100}, {0, 0x05, 0x100, 1}})},
        {4352, table_sector({{0, 0x06, 10, 100}, {0, 0x05, 0, 1}})}},
       20000, DosTable::kRead, "5@4106 6@4362", {}},
      {"a link back to an earlier table",
       {{0, table_sector({{0, 0x0F, 4096, 8000}})},
        {4096, table_sector({{0, 0x06, 10, 100}, {0, 0x05, 0x100, 1}})},
        {4352, table_sector({{0, 0x06, 10, 100}, {0, 0x05, 0x100, 1}})}},
       20000, DosTable::kRead, "5@4106 6@4362", {kChainLoops}},
      {"a link to an unreadable table",
       {{0, table_sector({{0, 0x05, 4096, 8000}})},
        {4096, table_sector({{0, 0x06, 10, 100}, {0, 0x05, 50, 1}})}},
       20000, DosTable::kRead, "5@4106", {kChainBroken}},
      {"an extended partition past the end",
       {{0, table_sector({{0, 0x06, 2048, 100}, {0, 0x05, 0xFFFFFF00, 8000}})}}, 20000,
       DosTable::kRead, "1@2048", {"partition 2 starts past the end of the image"}},
      {"a second extended partition",
       {{0, table_sector({{0, 0x05, 4096, 100}, {0, 0x05, 8192, 100}})},
        {4096, table_sector({{0, 0x06, 10, 50}})}},
       20000, DosTable::kRead, "5@4106", {kSecondExtended}},
  };
  for (const Case& c : cases) {
    const SectorReader read = [&](std::uint64_t sector, unsigned char* bytes) {
      const auto found = c.disk.find(sector);
      if (found == c.disk.end()) return false;
      // Copies a full sector without a size check, which holds because table_sector() makes each
      // one kTableSectorSize bytes long.
      std::memcpy(bytes, found->second.data(), kTableSectorSize);
      return true;
    };
    // Declared inside the loop so that no case starts with the results of the one before.
    std::vector<DosPartition> partitions;
    std::vector<std::string> notes;
    EXPECT_EQ(read_dos_table(read, c.disk_sectors, &partitions, &notes), c.table) << c.name;
    EXPECT_EQ(summary(partitions), c.partitions) << c.name;
    // Compares the whole list, so an extra note or another order fails too.
    EXPECT_EQ(notes, c.notes) << c.name;
  }
}

TEST(ReadDosTable, AChainOfThousandsStopsAtTheMostThatAreRead) {
  const Disk disk = long_chain(6000);
  std::size_t reads = 0;
  const SectorReader read = [&](std::uint64_t sector, unsigned char* bytes) {
    // Counted before the lookup, so that a failed read costs as much as a good one.
    ++reads;
    const auto found = disk.find(sector);
    if (found == disk.end()) return false;
    std::memcpy(bytes, found->second.data(), kTableSectorSize);
    return true;
  };
  std::vector<DosPartition> partitions;
  std::vector<std::string> notes;
  ASSERT_EQ(read_dos_table(read, 20000, &partitions, &notes), DosTable::kRead);
  // Must stop the test when it fails, since back() on an empty vector is undefined.
  ASSERT_EQ(partitions.size(), kMaxPartitions);
  // Logical numbers start at 5, so the 128th is 132.
  EXPECT_EQ(partitions.back().number, 5 + kMaxPartitions - 1);
  EXPECT_EQ(partitions.back().start, 4000u);
  EXPECT_EQ(notes, std::vector<std::string>{kTooManyPartitions});
  // At most 130 reads: sector 0, a table for each of the 128 partitions, and one more.
  EXPECT_LE(reads, kMaxPartitions + 2);
}

TEST(ReadDosTable, ALongChainOfEmptyTablesEndsAsSoon) {
  Disk disk;
  disk[0] = table_sector({{0, 0x05, 100, 10000}});
  // The empty first slot means no table adds a partition, so a limit on partitions alone would
  // never stop this chain. Followed to its end, it would reach sector 6100, which the disk lacks.
  for (std::uint32_t i = 0; i < 6000; ++i) disk[100 + i] = table_sector({{}, {0, 0x05, i + 1, 1}});
  std::size_t reads = 0;
  const SectorReader read = [&](std::uint64_t sector, unsigned char* bytes) {
    ++reads;
    const auto found = disk.find(sector);
    if (found == disk.end()) return false;
    std::memcpy(bytes, found->second.data(), kTableSectorSize);
    return true;
  };
  std::vector<DosPartition> partitions;
  std::vector<std::string> notes;
  ASSERT_EQ(read_dos_table(read, 20000, &partitions, &notes), DosTable::kRead);
  EXPECT_TRUE(partitions.empty());
  // The same note as for too many partitions, though none was found: the links followed are
  // limited as well.
  EXPECT_EQ(notes, std::vector<std::string>{kTooManyPartitions});
  EXPECT_LE(reads, kMaxPartitions + 3);
}

}  // namespace
}  // namespace disk_image
