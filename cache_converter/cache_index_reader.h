// Reads the cache index index.lst record by record: a header line, then per
// record an address field ended by a form feed, a lead-in ending in the cache
// file name (seven characters, a dot, three characters) and the rest of the
// line up to CR LF.
#pragma once

#include <array>
#include <cstddef>

#include "cache_converter/byte_reader.h"

namespace cache_converter {

/// A fixed window buffer: the window's bytes at the front, a zero after them,
/// and room behind for the zeros the name derivation writes.
using WindowBuffer = std::array<char, 24>;

/// The name window holds the last thirteen bytes of an address field.
constexpr std::size_t kNameWindowWidth = 13;
/// The cache-name window holds the eleven bytes of a cache file name.
constexpr std::size_t kCacheNameWindowWidth = 11;

/// The reads of one index, called in this order: skip_line() once for the
/// header, then per record read_address_field(), read_cache_file_name() and
/// skip_line() for the rest of the record's line.
/// The windows are never cleared: each record shifts its bytes into what the
/// previous one left there.
class CacheIndexReader {
 public:
  explicit CacheIndexReader(ByteReader* in);

  /// Shifts the address field, up to its form feed, into the name window.
  /// False at the end of the index.
  bool read_address_field();
  /// Reads the cache file name into the cache-name window: the seven bytes
  /// before the first dot after the form feed, the dot and the three bytes
  /// after it. False when the index ended before all of them were read.
  bool read_cache_file_name();
  /// Skips every byte up to the next carriage return and one byte more (the
  /// line feed), or to the end of the index.
  void skip_line();

  /// The name window; the name derivation rewrites it in place.
  WindowBuffer& name_window() { return name_window_; }
  /// The cache file name, zero-terminated.
  const char* cache_file_name() const { return cache_name_window_.data(); }

 private:
  ByteReader* in_;
  WindowBuffer name_window_;
  WindowBuffer cache_name_window_;
};

/// Shifts `size` bytes into a window of `width` bytes at the front of
/// `window`: the window keeps its last `width` bytes, older ones in front,
/// and a zero follows it.
void shift_into_window(WindowBuffer& window, std::size_t width, const unsigned char* bytes,
                       std::size_t size);

}  // namespace cache_converter
