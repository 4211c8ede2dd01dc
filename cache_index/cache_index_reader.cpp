/*
 * Walks the index front to back in one pass, holding on to nothing but a fixed window for the
 * cache file name. skip_header() has to run first, or read_record() would take the header line as
 * the start of the first address. After the form feed, read_cache_file_name() and then skip_line()
 * draw on the same ByteReader, so each starts where the one before it stopped, and a byte once
 * taken cannot be read again.
 */
#include "cache_index/cache_index_reader.h"

#include <algorithm>
#include <cstring>

namespace cache_index {
namespace {

constexpr unsigned char kCarriageReturn = 0x0d;
constexpr unsigned char kLineFeed = 0x0a;

}  // namespace

bool is_plain_file_name(const char* name) {
  for (const char* c = name; *c != 0; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7f || byte == '/' || byte == '\\' || byte == ':') return false;
  }
  return true;
}

WindowBuffer window_with(const char* first_content) {
  WindowBuffer window{};
  std::memcpy(window.data(), first_content, std::strlen(first_content));
  return window;
}

void shift_into_window(WindowBuffer& window, std::size_t width, const unsigned char* bytes,
                       std::size_t size) {
  if (size == 0) return;
  if (size >= width) {
    std::memcpy(window.data(), bytes + size - width, width);
  } else {
    // The two ranges overlap, hence memmove. With a width of 11 and a run of 2, bytes 2..10 move
    // to 0..8 and the run fills 9 and 10.
    std::memmove(window.data(), window.data() + size, width - size);
    std::memcpy(window.data() + width - size, bytes, size);
  }
  window[width] = 0;
}

CacheIndexReader::CacheIndexReader(ByteReader* in, LineEnds line_ends)
    : in_(in), line_ends_(line_ends), cache_name_window_(window_with("1234567.89A")) {}

bool CacheIndexReader::skip_header(std::string* header_line) {
  bool any_byte = false;
  return skip_line(header_line, kMaxHeaderLine, &any_byte) || !any_byte;
}

bool CacheIndexReader::skip_line(std::string* kept, std::size_t most, bool* any_byte) {
  if (kept != nullptr) kept->clear();
  const auto keep = [&](const unsigned char* run, std::size_t size) {
    if (any_byte != nullptr && size > 0) *any_byte = true;
    // A full `kept` stops the copying but not the scan, so a line of any length is still passed to
    // its end.
    if (kept == nullptr || kept->size() >= most) return;
    kept->append(reinterpret_cast<const char*>(run), std::min(size, most - kept->size()));
  };
  if (line_ends_ == LineEnds::kCarriageReturnAndNext) {
    if (!in_->scan_to(kCarriageReturn, keep)) return false;
    // The result is dropped on purpose: an index that ends right at its carriage return still had
    // a complete line.
    in_->next();
    return true;
  }
  const int end = in_->scan_to_either(kCarriageReturn, kLineFeed, keep);
  if (end == ByteReader::kEndOfFile) return false;
  take_line_end(end);
  // Peeking leaves the first byte of the next record in place for the address scan.
  for (int next = in_->peek(); next == kCarriageReturn || next == kLineFeed; next = in_->peek()) {
    take_line_end(in_->next());
  }
  return true;
}

void CacheIndexReader::take_line_end(int first) {
  if (first == kLineFeed) {
    line_ends_met_ |= kLfMet;
  } else if (in_->peek() == kLineFeed) {
    in_->next();
    line_ends_met_ |= kCrLfMet;
  } else {
    line_ends_met_ |= kCrMet;
  }
}

bool CacheIndexReader::read_cache_file_name() {
  bool found_dot = in_->scan_to('.', [&](const unsigned char* run, std::size_t size) {
    shift_into_window(cache_name_window_, kCacheNameWindowWidth, run, size);
  });
  if (!found_dot) return false;
  const unsigned char dot = '.';
  // Shifting the dot in leaves it at position 10. From "1234567.89A", the field "ab.htm" gives
  // "34567.89Aab", then "4567.89Aab."; dropping three bytes leaves "7.89Aab.", and "htm" completes
  // it.
  shift_into_window(cache_name_window_, kCacheNameWindowWidth, &dot, 1);
  // The seven bytes before the dot and the dot move to the front; the
  // extension's three bytes follow as they are, whatever they are.
  std::memmove(cache_name_window_.data(), cache_name_window_.data() + 3, 8);
  for (std::size_t position = 8; position < kCacheNameWindowWidth; ++position) {
    int byte = in_->next();
    if (byte == ByteReader::kEndOfFile) return false;
    cache_name_window_[position] = static_cast<char>(byte);
  }
  cache_name_window_[kCacheNameWindowWidth] = 0;
  return true;
}

}  // namespace cache_index
