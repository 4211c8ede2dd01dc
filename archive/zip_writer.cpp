/*
 * Turns entries into a stored-only ZIP stream that goes to the sink strictly forwards, so nothing
 * already sent can be revised. An entry goes out either whole through add(), or as begin_entry(),
 * write() calls and end_entry(); both routes build it in `entry_` and append it to `entries_` once
 * its last byte is accepted. finish() then turns that list into the central directory.
 * `bytes_written_` supplies every offset, and `failed_`, once set, makes each later writing call
 * return false.
 */
#include "archive/zip_writer.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace archive {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDataDescriptor = 0x08074b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint16_t kZip64Extra = 0x0001;
/// Version 2.0 reads stored entries with data descriptors; 4.5 ZIP64.
constexpr std::uint16_t kVersion20 = 20;
constexpr std::uint16_t kVersion45 = 45;
/// Made on Unix (3), by version 4.5, so that the external attributes are
/// a file's mode.
constexpr std::uint16_t kMadeBy = (3 << 8) | kVersion45;
// A regular file with mode rw-r--r--, in the upper 16 bits where Unix-made entries keep the mode.
constexpr std::uint32_t kFileMode = 0100644u << 16;
constexpr std::uint16_t kDescriptorFlag = 0x0008;
// 0xFFFF is itself the mark for "see the ZIP64 record", so 65534 is the last count written
// classically.
constexpr std::uint16_t kMaxClassicEntries = 0xFFFF;

void put16(std::string* out, std::uint16_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

// Lowest byte first, as ZIP requires: kLocalHeader goes out as 50 4B 03 04, the familiar "PK"
// start.
void put32(std::string* out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>(value >> shift));
}

void put64(std::string* out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out->push_back(static_cast<char>(value >> shift));
}

/// The value for a classic field, or its mark that the ZIP64 field holds it.
std::uint32_t classic(std::uint64_t value) {
  // The limit itself must go to ZIP64 too, since 0xFFFFFFFF in a classic field reads as the mark
  // and not as a size.
  return value >= kZip32Limit ? 0xFFFFFFFF : static_cast<std::uint32_t>(value);
}

int digits(const std::string& text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace

std::uint32_t dos_time_and_date(std::int64_t seconds) {
  constexpr std::int64_t k1980 = 315532800;   // 1980-01-01T00:00:00Z
  constexpr std::int64_t k2107 = 4354819199;  // 2107-12-31T23:59:59Z
  // Clamping keeps the year minus 1980 within 0 to 127, which is all that its seven bits hold.
  const std::optional<std::string> date = warc_date(seconds < k1980   ? k1980
                                                    : seconds > k2107 ? k2107
                                                                      : seconds);
  // "YYYY-MM-DDTHH:MM:SSZ"
  const std::string& d = *date;
  // Year, month and day take 7, 4 and 5 bits: 2024-03-15 gives 44 << 9 | 3 << 5 | 15, or 0x586F.
  const std::uint32_t day = static_cast<std::uint32_t>(((digits(d, 0, 4) - 1980) << 9) |
                                                       (digits(d, 5, 2) << 5) | digits(d, 8, 2));
  // Seconds have five bits and so count in twos: 13:45:59 stores 29 and reads back as 13:45:58.
  const std::uint32_t time = static_cast<std::uint32_t>(
      (digits(d, 11, 2) << 11) | (digits(d, 14, 2) << 5) | (digits(d, 17, 2) / 2));
  // With the date in the upper half, put32() emits the time first and then the date, the order the
  // headers need.
  return (day << 16) | time;
}

ZipWriter::ZipWriter(ByteSink out, std::int64_t modified, const platform::ThreadStarter& start)
    : out_(std::move(out)), dos_time_(dos_time_and_date(modified)), digests_(start) {}

// The count moves only when the sink accepts the bytes, because entry and directory offsets are
// read from it.
bool ZipWriter::send(std::string_view bytes) {
  if (failed_) return false;
  if (!out_(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
    failed_ = true;
    return false;
  }
  bytes_written_ += bytes.size();
  return true;
}

bool ZipWriter::write_local_header(bool descriptor) {
  std::string extra;
  if (entry_.zip64) {
    put16(&extra, kZip64Extra);
    put16(&extra, 16);
    // Uncompressed and compressed size, equal because entries are stored. Zeros stand in when the
    // descriptor will carry the real values.
    put64(&extra, descriptor ? 0 : entry_.size);
    put64(&extra, descriptor ? 0 : entry_.size);
  }
  std::string header;
  put32(&header, kLocalHeader);
  put16(&header, entry_.zip64 ? kVersion45 : kVersion20);
  put16(&header, descriptor ? kDescriptorFlag : 0);
  put16(&header, 0);  // stored
  put32(&header, dos_time_);
  put32(&header, descriptor ? 0 : entry_.crc);
  // A ZIP64 entry has the mark here even if it turns out small, which sends readers to the extra
  // field.
  const std::uint32_t size = entry_.zip64 ? 0xFFFFFFFF : descriptor ? 0 : classic(entry_.size);
  put32(&header, size);
  put32(&header, size);
  put16(&header, static_cast<std::uint16_t>(entry_.name.size()));
  put16(&header, static_cast<std::uint16_t>(extra.size()));
  header += entry_.name;
  header += extra;
  return send(header);
}

bool ZipWriter::add(std::string_view name, std::string_view bytes) {
  if (failed_ || in_entry_ || name.size() > 0xFFFF) return false;
  entry_ = ZipEntry{};
  entry_.name = std::string(name);
  entry_.size = bytes.size();
  // Taken before the header is sent, so that it points at the header's first byte.
  entry_.offset = bytes_written_;
  entry_.zip64 = entry_.size >= kZip32Limit;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // The digests must be finished before the header goes out, because here the CRC is part of it.
  digests_.add(data, bytes.size());
  digests_.finish(&entry_.crc, &entry_.sha256);
  if (!write_local_header(false) || !send(bytes)) return false;
  entries_.push_back(entry_);
  return true;
}

bool ZipWriter::begin_entry(std::string_view name, std::uint64_t size_bound) {
  if (failed_ || in_entry_ || name.size() > 0xFFFF) return false;
  entry_ = ZipEntry{};
  entry_.name = std::string(name);
  entry_.offset = bytes_written_;
  // Decided from the bound, as the header leaves before the real size is known. A bound of 5 GB
  // gives 8-byte sizes even if only 10 bytes follow.
  entry_.zip64 = size_bound >= kZip32Limit;
  entry_.has_descriptor = true;
  in_entry_ = true;
  return write_local_header(true);
}

bool ZipWriter::write(const unsigned char* data, std::size_t size) {
  if (failed_ || !in_entry_) return false;
  if (!out_(data, size)) {
    failed_ = true;
    return false;
  }
  bytes_written_ += size;
  // The running size is what end_entry() checks and puts in the descriptor.
  entry_.size += size;
  digests_.add(data, size);
  return true;
}

bool ZipWriter::end_entry() {
  if (failed_ || !in_entry_) return false;
  in_entry_ = false;
  // A size that outgrew the classic descriptor has no field to go in.
  if (!entry_.zip64 && entry_.size >= kZip32Limit) {
    failed_ = true;
    return false;
  }
  digests_.finish(&entry_.crc, &entry_.sha256);
  std::string descriptor;
  put32(&descriptor, kDataDescriptor);
  put32(&descriptor, entry_.crc);
  // The width must match the choice made in the local header, or a reader would misjudge where the
  // descriptor ends.
  if (entry_.zip64) {
    put64(&descriptor, entry_.size);
    put64(&descriptor, entry_.size);
  } else {
    put32(&descriptor, static_cast<std::uint32_t>(entry_.size));
    put32(&descriptor, static_cast<std::uint32_t>(entry_.size));
  }
  if (!send(descriptor)) return false;
  entries_.push_back(entry_);
  return true;
}

// Refuses while an entry is open, and after a first success. The directory is built in memory so
// that its size is known for the end records.
bool ZipWriter::finish() {
  if (failed_ || in_entry_ || finished_) return false;
  const std::uint64_t directory_offset = bytes_written_;
  std::string directory;
  for (const ZipEntry& entry : entries_) {
    // The ZIP64 field holds, in this order, those of the sizes and the
    // offset that the classic fields cannot.
    std::string extra;
    // This tests the actual size and not `entry.zip64`: an entry begun with a large bound but
    // ended at 10 bytes has classic sizes here.
    if (entry.size >= kZip32Limit) {
      put64(&extra, entry.size);
      put64(&extra, entry.size);
    }
    if (entry.offset >= kZip32Limit) put64(&extra, entry.offset);
    // The length counts only the values, not the four bytes of tag and length: 16 for the sizes, 8
    // for the offset, 24 for both.
    if (!extra.empty()) {
      std::string field;
      put16(&field, kZip64Extra);
      put16(&field, static_cast<std::uint16_t>(extra.size()));
      extra = field + extra;
    }
    put32(&directory, kCentralHeader);
    put16(&directory, kMadeBy);
    // An entry with 8-byte sizes in its local header needs 4.5 to be read, even when its directory
    // record has no extra field.
    put16(&directory, entry.zip64 || !extra.empty() ? kVersion45 : kVersion20);
    put16(&directory, entry.has_descriptor ? kDescriptorFlag : 0);
    put16(&directory, 0);  // stored
    put32(&directory, dos_time_);
    put32(&directory, entry.crc);
    put32(&directory, classic(entry.size));
    put32(&directory, classic(entry.size));
    put16(&directory, static_cast<std::uint16_t>(entry.name.size()));
    put16(&directory, static_cast<std::uint16_t>(extra.size()));
    put16(&directory, 0);  // no comment
    put16(&directory, 0);  // disk 0
    put16(&directory, 0);  // internal attributes
    put32(&directory, kFileMode);
    put32(&directory, classic(entry.offset));
    directory += entry.name;
    directory += extra;
  }
  const std::uint64_t directory_size = directory.size();
  const std::uint64_t count = entries_.size();
  std::string end;
  // Any one value out of range brings in both ZIP64 records; the classic end record follows in
  // either case.
  if (count >= kMaxClassicEntries || directory_offset >= kZip32Limit ||
      directory_size >= kZip32Limit) {
    // The ZIP64 end record starts right behind the directory; the locator repeats this offset so
    // that a reader coming from the file's end can find it.
    const std::uint64_t zip64_end_offset = directory_offset + directory_size;
    put32(&end, kZip64End);
    // Two 2-byte, two 4-byte and four 8-byte fields: 4 + 8 + 32.
    put64(&end, 44);  // the size of what follows in this record
    put16(&end, kMadeBy);
    put16(&end, kVersion45);
    put32(&end, 0);  // this disk
    put32(&end, 0);  // the directory's disk
    put64(&end, count);
    put64(&end, count);
    put64(&end, directory_size);
    put64(&end, directory_offset);
    put32(&end, kZip64Locator);
    put32(&end, 0);  // the disk of the ZIP64 end record
    put64(&end, zip64_end_offset);
    put32(&end, 1);  // disks in all
  }
  const std::uint16_t classic_count =
      count >= kMaxClassicEntries ? kMaxClassicEntries : static_cast<std::uint16_t>(count);
  put32(&end, kEnd);
  put16(&end, 0);
  put16(&end, 0);
  put16(&end, classic_count);
  put16(&end, classic_count);
  put32(&end, classic(directory_size));
  put32(&end, classic(directory_offset));
  put16(&end, 0);  // no comment
  // The directory must go first, as the offsets above assume it; if it fails, the end records are
  // not sent.
  finished_ = send(directory) && send(end);
  return finished_;
}

}  // namespace archive
