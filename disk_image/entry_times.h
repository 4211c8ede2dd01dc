// The times of directory entries that the image library reads short, read
// here from the bytes of the folder that holds them: ISO 9660's recording
// date, which the library takes as a local time of the reading machine and
// without the zone offset the record carries, and exFAT's 10 ms increment,
// whose second the library drops. Every field is checked against the bytes
// that hold it: a folder's bytes come from an untrusted image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace disk_image {

/// A date as an ISO 9660 directory record keeps it: the local time of the
/// machine that wrote the disc, and that time's offset from UTC.
struct RecordDate {
  int years_since_1900 = 0;
  int month = 0;  ///< 1 to 12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offset_quarters = 0;  ///< quarters of an hour east of UTC, -48 to 52
};

/// One directory record of an ISO 9660 folder.
struct DirectoryRecord {
  std::uint32_t extent_le = 0;  ///< the first block of its data, as its little-endian copy says
  std::uint32_t extent_be = 0;  ///< and as its big-endian one says
  std::uint32_t size_le = 0;
  std::uint32_t size_be = 0;
  bool folder = false;
  RecordDate date;
};

/// The bytes of one sector of an ISO 9660 folder: no record crosses one.
constexpr std::size_t kIsoSectorSize = 2048;

/// The records of an ISO 9660 folder's `size` bytes. A record of length 0
/// ends its sector; one shorter than its fixed fields, or longer than what
/// is left of its sector, ends it too, and nothing after it there is read.
std::vector<DirectoryRecord> read_directory_records(const unsigned char* bytes, std::size_t size);

/// The seconds since 1970 UTC of `date`. An offset beyond -12 or +13 hours
/// is no zone any disc was written in: such a date is taken as UTC.
std::int64_t utc_seconds(const RecordDate& date);

/// The modification time of an exFAT entry set as its file entry keeps it.
struct ExfatFile {
  std::string name;  ///< in UTF-8, from its file name entries
  std::uint64_t first_cluster = 0;
  std::uint64_t size = 0;  ///< its data length
  bool deleted = false;  ///< its file entry is not in use
  std::uint32_t modified = 0;  ///< the DOS date (high half) and time of its last change
  std::uint8_t modified_10ms = 0;  ///< hundredths of a second past it, 0 to 199
};

/// The entry sets of an exFAT folder's `size` bytes (32-byte entries): a
/// file entry, in use or not, followed by its stream extension and as many
/// name entries as the name needs, each of the same use. A set cut short, or
/// whose name is no UTF-16, is left out; the entries after it are read.
std::vector<ExfatFile> read_exfat_files(const unsigned char* bytes, std::size_t size);

/// The time of `file`, given `library_seconds`, the time the library makes
/// of its entry: the library turns the DOS fields into seconds in the zone
/// the program reads FAT's local times in, and keeps of the 10 ms increment
/// at most a whole second. Adds the increment as it is, in seconds and
/// nanoseconds; an increment beyond 199 is no time and adds nothing.
void add_exfat_increment(const ExfatFile& file, std::int64_t library_seconds,
                         std::int64_t* seconds, std::uint32_t* nanoseconds);

}  // namespace disk_image
