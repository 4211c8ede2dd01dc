// A ZIP file written as a stream: stored entries only, so that a reader can
// seek into an entry as into a file of its own. An entry's bytes go out as
// they come, its CRC-32 and sizes in a data descriptor behind them, and the
// central directory at the end; ZIP64 fields where an entry, an offset or
// the count of entries outgrows the classic ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/digest.h"
#include "archive/entry_digests.h"
#include "archive/warc_writer.h"

namespace archive {

/// What the central directory keeps of one entry, and what a package
/// description tells of it.
struct ZipEntry {
  std::string name;
  std::uint64_t size = 0;       ///< stored, so its bytes in the file too
  std::uint32_t crc = 0;        ///< CRC-32 of its bytes
  std::uint64_t offset = 0;     ///< where its local header starts
  Sha256Digest sha256{};        ///< of its bytes
  bool zip64 = false;           ///< its local header and descriptor have 8-byte sizes
  bool has_descriptor = false;  ///< its sizes and CRC follow its bytes
};

/// The largest size and offset the classic fields hold; one more and the
/// ZIP64 ones take over.
constexpr std::uint64_t kZip32Limit = 0xFFFFFFFF;

/// The MS-DOS time and date a ZIP entry records, for seconds since 1970 UTC
/// (clamped to the years 1980 to 2107 that it can hold).
std::uint32_t dos_time_and_date(std::int64_t seconds);

/// Writes one ZIP file, entry after entry, to a sink. Every call after a
/// failed one fails too and writes nothing.
class ZipWriter {
 public:
  /// A writer whose entries all take the time `modified` (seconds since
  /// 1970 UTC), their digests computed on a thread that `start` starts
  /// when it is given.
  ZipWriter(ByteSink out, std::int64_t modified, const platform::ThreadStarter& start = nullptr);

  /// Writes a whole entry whose bytes are in memory; its sizes and CRC go
  /// in its local header.
  bool add(std::string_view name, std::string_view bytes);
  /// Starts an entry whose bytes come by write(). `size_bound` is the most
  /// it can hold: above kZip32Limit its local header and descriptor take
  /// ZIP64 sizes, and an entry that outgrows a smaller bound fails at
  /// end_entry().
  bool begin_entry(std::string_view name, std::uint64_t size_bound);
  /// Adds bytes to the entry begun.
  bool write(const unsigned char* data, std::size_t size);
  /// Ends the entry begun with its data descriptor.
  bool end_entry();
  /// Writes the central directory and its end records; nothing may follow.
  bool finish();

  /// The entries written so far, in order.
  const std::vector<ZipEntry>& entries() const { return entries_; }
  /// Whether finish() wrote the end of the file.
  bool finished() const { return finished_; }
  /// The bytes handed to the sink so far.
  std::uint64_t bytes_written() const { return bytes_written_; }

 private:
  /// Writes a local header for `entry_`, with a data descriptor to follow
  /// or with its sizes and CRC.
  bool write_local_header(bool descriptor);
  /// Hands bytes to the sink, counting them.
  bool send(std::string_view bytes);

  ByteSink out_;
  std::uint32_t dos_time_;
  std::vector<ZipEntry> entries_;
  ZipEntry entry_;
  EntryDigests digests_;
  bool in_entry_ = false;
  bool failed_ = false;
  bool finished_ = false;
  std::uint64_t bytes_written_ = 0;
};

}  // namespace archive
