#include "disk_image/entry_times.h"

#include <algorithm>

#include "text/utf8.h"

namespace disk_image {
namespace {

/// A view of bytes whose every read says whether it fell inside them.
class ByteView {
 public:
  ByteView(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  std::size_t size() const { return size_; }
  /// The `count` bytes (at most 8) at `at` as a little-endian number; false
  /// when they are not all inside.
  bool little(std::size_t at, int count, std::uint64_t* value) const {
    if (at > size_ || static_cast<std::size_t>(count) > size_ - at) return false;
    *value = 0;
    for (int i = count - 1; i >= 0; --i) *value = (*value << 8) | bytes_[at + i];
    return true;
  }
  /// The same, big-endian.
  bool big(std::size_t at, int count, std::uint64_t* value) const {
    if (at > size_ || static_cast<std::size_t>(count) > size_ - at) return false;
    *value = 0;
    for (int i = 0; i < count; ++i) *value = (*value << 8) | bytes_[at + i];
    return true;
  }
  /// The byte at `at`, or 0 past the end (callers check the end first).
  unsigned byte(std::size_t at) const { return at < size_ ? bytes_[at] : 0; }
  /// The bytes from `at` on, at most `count`.
  ByteView part(std::size_t at, std::size_t count) const {
    if (at >= size_) return {bytes_, 0};
    return {bytes_ + at, std::min(count, size_ - at)};
  }

 private:
  const unsigned char* bytes_;
  std::size_t size_;
};

// The fixed fields of a directory record, before its file identifier.
constexpr std::size_t kRecordFixed = 33;
constexpr unsigned kFolderFlag = 0x02;

/// Reads the record that `bytes`, its own length, hold.
bool read_record(const ByteView& bytes, DirectoryRecord* record) {
  std::uint64_t extent_le = 0, extent_be = 0, size_le = 0, size_be = 0;
  if (!bytes.little(2, 4, &extent_le) || !bytes.big(6, 4, &extent_be) ||
      !bytes.little(10, 4, &size_le) || !bytes.big(14, 4, &size_be) || bytes.size() < kRecordFixed) {
    return false;
  }
  record->extent_le = static_cast<std::uint32_t>(extent_le);
  record->extent_be = static_cast<std::uint32_t>(extent_be);
  record->size_le = static_cast<std::uint32_t>(size_le);
  record->size_be = static_cast<std::uint32_t>(size_be);
  RecordDate& date = record->date;
  date.years_since_1900 = static_cast<int>(bytes.byte(18));
  date.month = static_cast<int>(bytes.byte(19));
  date.day = static_cast<int>(bytes.byte(20));
  date.hour = static_cast<int>(bytes.byte(21));
  date.minute = static_cast<int>(bytes.byte(22));
  date.second = static_cast<int>(bytes.byte(23));
  date.offset_quarters = static_cast<int>(static_cast<signed char>(bytes.byte(24)));
  record->folder = (bytes.byte(25) & kFolderFlag) != 0;
  return true;
}

/// Days from 1970-01-01 to `year`-`month`-`day` of the proleptic Gregorian
/// calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t of_era = year - era * 400;
  const std::int64_t of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t of_eras = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
  return era * 146097 + of_eras - 719468;
}

// exFAT's entry types, in use (the high bit) or not.
constexpr unsigned kInUse = 0x80;
constexpr unsigned kFileEntry = 0x05;
constexpr unsigned kStreamEntry = 0x40;
constexpr unsigned kNameEntry = 0x41;
constexpr std::size_t kEntrySize = 32;
constexpr std::size_t kNameUnitsPerEntry = 15;

/// Appends the UTF-16 code units `units` as UTF-8; false when they are no
/// UTF-16 (a lone surrogate).
bool append_utf16(const std::vector<std::uint16_t>& units, std::string* out) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t unit = units[i];
    if (unit >= 0xDC00 && unit < 0xE000) return false;
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    text::append_utf8(unit, out);
  }
  return true;
}

/// Reads the entry set whose file entry is at `at`; false when it is cut
/// short or is not one.
bool read_entry_set(const ByteView& bytes, std::size_t at, ExfatFile* file) {
  const bool in_use = (bytes.byte(at) & kInUse) != 0;
  const unsigned secondaries = bytes.byte(at + 1);
  std::uint64_t modified = 0, first = 0, size = 0;
  const std::size_t stream = at + kEntrySize;
  if (secondaries < 2 || !bytes.little(at + 12, 4, &modified) ||
      bytes.byte(stream) != (kStreamEntry | (in_use ? kInUse : 0)) ||
      !bytes.little(stream + 20, 4, &first) || !bytes.little(stream + 24, 8, &size)) {
    return false;
  }
  const std::size_t length = bytes.byte(stream + 3);
  if ((length + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry > secondaries - 1u) return false;
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t entry = stream + kEntrySize * (1 + i / kNameUnitsPerEntry);
    std::uint64_t unit = 0;
    if (bytes.byte(entry) != (kNameEntry | (in_use ? kInUse : 0)) ||
        !bytes.little(entry + 2 + 2 * (i % kNameUnitsPerEntry), 2, &unit)) {
      return false;
    }
    units.push_back(static_cast<std::uint16_t>(unit));
  }
  file->name.clear();
  if (!append_utf16(units, &file->name)) return false;
  file->first_cluster = first;
  file->size = size;
  file->deleted = !in_use;
  file->modified = static_cast<std::uint32_t>(modified);
  file->modified_10ms = static_cast<std::uint8_t>(bytes.byte(at + 21));
  return true;
}

}  // namespace

std::vector<DirectoryRecord> read_directory_records(const unsigned char* bytes, std::size_t size) {
  std::vector<DirectoryRecord> records;
  const ByteView all(bytes, size);
  for (std::size_t sector = 0; sector < size; sector += kIsoSectorSize) {
    const ByteView within = all.part(sector, kIsoSectorSize);
    for (std::size_t at = 0; at < within.size();) {
      const std::size_t length = within.byte(at);
      if (length < kRecordFixed || length > within.size() - at) break;
      DirectoryRecord record;
      if (!read_record(within.part(at, length), &record)) break;
      records.push_back(record);
      at += length;
    }
  }
  return records;
}

std::int64_t utc_seconds(const RecordDate& date) {
  const std::int64_t days = days_from_civil(1900 + date.years_since_1900,
                                            static_cast<unsigned>(date.month),
                                            static_cast<unsigned>(date.day));
  const std::int64_t local = days * 86400 + date.hour * 3600 + date.minute * 60 + date.second;
  const bool zoned = date.offset_quarters >= -48 && date.offset_quarters <= 52;
  return local - (zoned ? date.offset_quarters * 15 * 60 : 0);
}

std::vector<ExfatFile> read_exfat_files(const unsigned char* bytes, std::size_t size) {
  std::vector<ExfatFile> files;
  const ByteView all(bytes, size);
  for (std::size_t at = 0; at + kEntrySize <= size; at += kEntrySize) {
    if ((all.byte(at) & ~kInUse) != kFileEntry) continue;
    ExfatFile file;
    if (read_entry_set(all, at, &file)) files.push_back(std::move(file));
  }
  return files;
}

void add_exfat_increment(const ExfatFile& file, std::int64_t library_seconds,
                         std::int64_t* seconds, std::uint32_t* nanoseconds) {
  *seconds = library_seconds;
  *nanoseconds = 0;
  if (file.modified_10ms > 199) return;
  // The library's seconds past the minute against the entry's own even ones
  // (zones are whole minutes from UTC) say what it added of the increment.
  const std::int64_t entry_second = 2 * (file.modified & 0x1F);
  const std::int64_t library_second = ((library_seconds % 60) + 60) % 60;
  const std::int64_t added = ((library_second - entry_second) % 60 + 60) % 60;
  if (added > 1) return;
  *seconds = library_seconds - added + file.modified_10ms / 100;
  *nanoseconds = static_cast<std::uint32_t>(file.modified_10ms % 100) * 10000000u;
}

}  // namespace disk_image
