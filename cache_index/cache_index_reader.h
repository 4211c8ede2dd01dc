// Reads the cache index index.lst record by record: a header line, then per
// record an address field ended by a form feed, a lead-in ending in the cache
// file name (seven characters, a dot, three characters) and the rest of the
// line up to its line end. quilbex and cachetree read the index through it,
// each with its own rule for where a line ends.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "cache_index/byte_reader.h"

namespace cache_index {

/// A fixed window buffer: the window's bytes at the front, a zero after them,
/// and room behind for the zeros the name derivation writes.
using WindowBuffer = std::array<char, 24>;

/// The most of the header line that skip_header() hands out.
constexpr std::size_t kMaxHeaderLine = 4096;

/// The most of a record's line after its cache file name that read_record()
/// hands out.
constexpr std::size_t kMaxRestOfLine = 1024;

/// The cache-name window holds the eleven bytes of a cache file name.
constexpr std::size_t kCacheNameWindowWidth = 11;

/// Where a line of the index ends.
enum class LineEnds {
  /// At a carriage return, the byte after it going with it whatever it is:
  /// the CR LF the browser writes, read as quilbex reads it.
  kCarriageReturnAndNext,
  /// At CR LF, a lone LF or a lone CR, and the empty lines after it, which
  /// hold no record: an index whose line ends a copy as text has changed.
  kAny,
};

/// The kinds of line end that line_ends_met() tells, as bits.
constexpr unsigned kCrLfMet = 1;
constexpr unsigned kLfMet = 2;  ///< a line feed after no carriage return
constexpr unsigned kCrMet = 4;  ///< a carriage return before no line feed

/// How the reading of one record ended.
enum class RecordRead {
  kRecord,    ///< the address field and the cache file name were read
  kCutShort,  ///< the index ended after the address field, within the cache file name
  kEnd,       ///< the index ended before another address field was complete
};

/// The records of one index. The cache-name window is never cleared: each
/// record shifts its bytes into what the previous one left there.
class CacheIndexReader {
 public:
  explicit CacheIndexReader(ByteReader* in, LineEnds line_ends = LineEnds::kCarriageReturnAndNext);

  /// Skips the header line and its line end (with kCarriageReturnAndNext,
  /// up to its carriage return and one byte more). False when a non-empty
  /// index ended before any line end. `header_line`, when given, receives
  /// the line's first bytes before its line end (at most kMaxHeaderLine of
  /// them).
  bool skip_header(std::string* header_line = nullptr);

  /// Reads the next record. Its address field, the bytes up to the form
  /// feed, goes to `take_address(const unsigned char* run, std::size_t size)`
  /// a run at a time; then the cache file name is read (the seven bytes
  /// before the first dot after the form feed, the dot and the three bytes
  /// after it) and the rest of the line skipped: its first kMaxRestOfLine
  /// bytes before the line end go to `rest_of_line` when given (the size,
  /// time and type of the document: " 1299 1997-06-01 18:00 text/html").
  template <typename TakeAddress>
  RecordRead read_record(TakeAddress&& take_address, std::string* rest_of_line = nullptr) {
    if (!in_->scan_to(kFormFeed, take_address)) return RecordRead::kEnd;
    if (!read_cache_file_name()) return RecordRead::kCutShort;
    skip_line(rest_of_line, kMaxRestOfLine, nullptr);
    return RecordRead::kRecord;
  }

  /// The cache file name of the last record read, zero-terminated.
  const char* cache_file_name() const { return cache_name_window_.data(); }

  /// With LineEnds::kAny, the kinds of line end read so far (kCrLfMet,
  /// kLfMet, kCrMet); 0 with the other rule.
  unsigned line_ends_met() const { return line_ends_met_; }

 private:
  static constexpr unsigned char kFormFeed = 0x0c;

  bool read_cache_file_name();
  /// Skips every byte up to the next line end and the line end, the first
  /// `most` of them into `kept` when given (cleared first); false when the
  /// index ended before a line end. `any_byte`, when given, is set when the
  /// line held a byte.
  bool skip_line(std::string* kept, std::size_t most, bool* any_byte);
  /// Takes the rest of a line end whose first byte, `first`, was read.
  void take_line_end(int first);

  ByteReader* in_;
  LineEnds line_ends_;
  unsigned line_ends_met_ = 0;
  WindowBuffer cache_name_window_;
};

/// Shifts `size` bytes into a window of `width` bytes at the front of
/// `window`: the window keeps its last `width` bytes, older ones in front,
/// and a zero follows it.
void shift_into_window(WindowBuffer& window, std::size_t width, const unsigned char* bytes,
                       std::size_t size);

/// Whether a name from the index names a file of the folder it is read in:
/// it holds none of '/', '\' and ':', which would lead into another directory
/// or drive, and no control byte (below 0x20, or 0x7F), which no DOS name
/// holds either.
bool is_plain_file_name(const char* name);

/// A window buffer holding `first_content` at its front, zero behind it.
WindowBuffer window_with(const char* first_content);

}  // namespace cache_index
