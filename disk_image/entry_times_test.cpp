#include "disk_image/entry_times.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace disk_image {
namespace {

void put_le(std::vector<unsigned char>* bytes, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) (*bytes)[at + i] = static_cast<unsigned char>(value >> (8 * i));
}
void put_be(std::vector<unsigned char>* bytes, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) {
    (*bytes)[at + count - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

/// An ISO 9660 directory record of file `name` ("C1.HTM;1"), recorded on
/// 1997-06-01 at 20:00:01 local time, `offset` quarters of an hour east.
std::vector<unsigned char> record(const std::string& name, std::uint32_t extent,
                                  std::uint32_t size, signed char offset, bool folder = false) {
  std::vector<unsigned char> bytes(33 + name.size() + (name.size() % 2 == 0 ? 1 : 0), 0);
  bytes[0] = static_cast<unsigned char>(bytes.size());  // length of the record
  put_le(&bytes, 2, extent, 4);                           // extent, both-endian
  put_be(&bytes, 6, extent, 4);
  put_le(&bytes, 10, size, 4);                            // data length, both-endian
  put_be(&bytes, 14, size, 4);
  const unsigned char date[] = {97, 6, 1, 20, 0, 1};      // 1997-06-01 20:00:01
  for (int i = 0; i < 6; ++i) bytes[18 + i] = date[i];
  bytes[24] = static_cast<unsigned char>(offset);        // quarters of an hour east of UTC
  bytes[25] = folder ? 0x02 : 0x00;                       // flags
  bytes[32] = static_cast<unsigned char>(name.size());    // length of the file identifier
  for (std::size_t i = 0; i < name.size(); ++i) bytes[33 + i] = static_cast<unsigned char>(name[i]);
  return bytes;
}

std::vector<unsigned char> joined(const std::vector<std::vector<unsigned char>>& parts) {
  std::vector<unsigned char> bytes;
  for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

TEST(ReadDirectoryRecords, RecordsSectorsAndCutShortOnes) {
  const std::vector<unsigned char> a = record("A.HTM;1", 26, 6, 8);
  const std::vector<unsigned char> b = record("B.HTM;1", 27, 7, 0);
  const std::vector<unsigned char> dot = record(std::string(1, '\0'), 20, 2048, 0, true);
  // The second sector's record behind the first's zero padding.
  std::vector<unsigned char> two_sectors = joined({dot, a});
  two_sectors.resize(kIsoSectorSize, 0);
  two_sectors = joined({two_sectors, b});
  // A length that runs past the sector ends the sector's records: sixty
  // records of 34 bytes, then one whose 40 bytes would cross into the next.
  std::vector<unsigned char> past_sector;
  std::vector<std::uint32_t> sixty(60, 20);
  for (int i = 0; i < 60; ++i) past_sector = joined({past_sector, dot});
  past_sector = joined({past_sector, a});
  past_sector.resize(kIsoSectorSize);
  past_sector = joined({past_sector, b});
  sixty.push_back(27);
  std::vector<unsigned char> short_length = joined({a, b});
  short_length[0] = 20;  // shorter than the fixed fields
  const std::vector<unsigned char> cut(a.begin(), a.begin() + 30);
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::vector<std::uint32_t> extents;
  } cases[] = {
      {"one sector", joined({dot, a, b}), {20, 26, 27}},
      {"two sectors", two_sectors, {20, 26, 27}},
      {"a record across a sector's end", past_sector, sixty},
      {"a length below the fixed fields", short_length, {}},
      {"a record cut short by the folder's end", cut, {}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> extents;
    for (const DirectoryRecord& r : read_directory_records(c.bytes.data(), c.bytes.size())) {
      extents.push_back(r.extent_le);
      EXPECT_EQ(r.extent_le, r.extent_be) << c.name;
    }
    EXPECT_EQ(extents, c.extents) << c.name;
  }
}

TEST(UtcSeconds, TheRecordsOffsetIsTakenOut) {
  // 1997-06-01 20:00:01 local.
  struct Case {
    signed char offset;
    std::int64_t utc;
  } cases[] = {
      {8, 865188001},               // +02:00, Berlin in summer: 18:00:01 UTC
      {0, 865195201},               // UTC
      {-20, 865195201 + 5 * 3600},  // -05:00
      {52, 865195201 - 13 * 3600},  // +13:00, the most east
      {-48, 865195201 + 12 * 3600}, // -12:00, the most west
      {53, 865195201},              // beyond: no zone, UTC
      {-49, 865195201},
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> bytes = record("A.HTM;1", 26, 6, c.offset);
    const std::vector<DirectoryRecord> records = read_directory_records(bytes.data(), bytes.size());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(utc_seconds(records[0].date), c.utc) << int{c.offset};
  }
}

/// An exFAT entry set: file entry, stream extension, name entries.
std::vector<unsigned char> entry_set(const std::u16string& name, std::uint32_t modified,
                                     std::uint8_t increment, bool in_use = true) {
  const std::size_t names = (name.size() + 14) / 15;
  std::vector<unsigned char> bytes(32 * (2 + names), 0);
  const unsigned char use = in_use ? 0x80 : 0x00;
  bytes[0] = 0x05 | use;                            // file entry
  bytes[1] = static_cast<unsigned char>(1 + names);  // secondary entries
  put_le(&bytes, 12, modified, 4);                  // last modified timestamp
  bytes[21] = increment;                            // last modified 10 ms increment
  bytes[32] = 0x40 | use;                           // stream extension
  bytes[32 + 3] = static_cast<unsigned char>(name.size());  // name length
  put_le(&bytes, 32 + 20, 7, 4);                    // first cluster
  put_le(&bytes, 32 + 24, 1299, 8);                 // data length
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::size_t entry = 64 + 32 * (i / 15);
    bytes[entry] = 0x41 | use;                      // file name entry
    put_le(&bytes, entry + 2 + 2 * (i % 15), name[i], 2);
  }
  return bytes;
}

// 1997-06-01 18:00:00 as DOS keeps it: date 0x22C1, time 0x9000.
constexpr std::uint32_t kSix = 0x22C19000;

TEST(ReadExfatFiles, SetsInUseOrNotAndBrokenOnes) {
  std::vector<unsigned char> lone_surrogate = entry_set(u"C1.HTM", kSix, 0);
  put_le(&lone_surrogate, 64 + 2, 0xD800, 2);
  std::vector<unsigned char> name_missing = entry_set(u"C1.HTM", kSix, 0);
  name_missing[1] = 1;  // no room for the name's entry
  const std::vector<unsigned char> whole = entry_set(u"C000001.HTM", kSix, 100);
  const std::vector<unsigned char> cut(whole.begin(), whole.end() - 12);  // in the name's last unit
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"two sets", joined({entry_set(u"C000001.HTM", kSix, 100), entry_set(u"INDEX.LST", kSix, 0)}),
       {"C000001.HTM", "INDEX.LST"}},
      {"a name of two entries", entry_set(u"a name longer than fifteen.htm", kSix, 0),
       {"a name longer than fifteen.htm"}},
      {"not in use", entry_set(u"C1.HTM", kSix, 0, false), {"C1.HTM"}},
      {"a name in other letters", entry_set(u"\u00e9t\u00e9.htm", kSix, 0), {"\xc3\xa9t\xc3\xa9.htm"}},
      {"a lone surrogate, then a good set", joined({lone_surrogate, whole}), {"C000001.HTM"}},
      {"too few secondaries", name_missing, {}},
      {"cut short", cut, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const ExfatFile& file : read_exfat_files(c.bytes.data(), c.bytes.size())) {
      names.push_back(file.name);
    }
    EXPECT_EQ(names, c.names) << c.name;
  }
}

TEST(AddExfatIncrement, TheIncrementAsItIsWhateverTheLibraryKept) {
  const std::int64_t six = 865188000;
  struct Case {
    std::uint8_t increment;
    std::int64_t library;  // what the library made of it
    std::int64_t seconds;
    std::uint32_t nanoseconds;
  } cases[] = {
      {0, six, six, 0},
      {100, six, six + 1, 0},           // an odd second the library drops
      {137, six + 1, six + 1, 370000000},  // a second it keeps
      {199, six + 1, six + 1, 990000000},
      {37, six, six, 370000000},
      {200, six, six, 0},               // no time: nothing added
      {100, six + 3600, six + 3601, 0}, // another zone, whole hours away
  };
  for (const Case& c : cases) {
    ExfatFile file;
    file.modified = kSix;
    file.modified_10ms = c.increment;
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    add_exfat_increment(file, c.library, &seconds, &nanoseconds);
    EXPECT_EQ(seconds, c.seconds) << int{c.increment};
    EXPECT_EQ(nanoseconds, c.nanoseconds) << int{c.increment};
  }
}

}  // namespace
}  // namespace disk_image
