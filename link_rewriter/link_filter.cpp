#include "link_rewriter/link_filter.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace link_rewriter {
namespace {

/// A dot is decided once its ".html", the longest shifted run and the byte
/// that ends the link are all in the buffer (or the input has ended).
constexpr std::size_t kLookahead = 5 + kMaxShiftedRun + 1;
/// Writes go out in whole pages of this size.
constexpr std::size_t kPageSize = 4096;

/// Whether the four bytes spell "html" in any ASCII letter case. Setting bit
/// 0x20 makes only 'H' equal 'h' and so on: no other byte, none of 0x80 and
/// above, folds onto these letters.
bool spells_html(const unsigned char* p) {
  return (p[0] | 0x20) == 'h' && (p[1] | 0x20) == 't' && (p[2] | 0x20) == 'm' &&
         (p[3] | 0x20) == 'l';
}

/// The first position from `from` on that can start a ".html": a dot whose
/// fifth byte is l or L, or a dot too near `size` to tell. Other dots can
/// never match, so they are passed over sixteen bytes at a time where the
/// compiler offers vectors; this is most of the filter's work on a page.
std::size_t find_candidate(const unsigned char* bytes, std::size_t from, std::size_t size) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  typedef unsigned char Lanes __attribute__((vector_size(16)));
  while (from + 20 <= size) {
    Lanes here;
    Lanes fifth;
    std::memcpy(&here, bytes + from, 16);
    std::memcpy(&fifth, bytes + from + 4, 16);
    const auto hits = (here == '.') & ((fifth | 0x20) == 'l');
    std::uint64_t words[2];
    std::memcpy(words, &hits, 16);
    if (words[0] != 0) return from + static_cast<std::size_t>(__builtin_ctzll(words[0]) / 8);
    if (words[1] != 0) return from + 8 + static_cast<std::size_t>(__builtin_ctzll(words[1]) / 8);
    from += 16;
  }
#endif
  for (; from < size; ++from) {
    if (bytes[from] == '.' && (from + 4 >= size || (bytes[from + 4] | 0x20) == 'l')) return from;
  }
  return size;
}

/// The bytes that end a link inside a page.
bool ends_link(unsigned char byte) {
  switch (byte) {
    case '"':
    case '\'':
    case '>':
    case '<':
    case 0:
    case ' ':
    case '\t':
    case '\n':
    case '\f':
    case '\r':
      return true;
    default:
      return false;
  }
}

/// For the l of a ".html" at `l`: the position of the byte that ends the
/// link when a '#' or '?' follows the l and the end comes within the longest
/// shifted run; 0 otherwise.
std::size_t find_link_end(const unsigned char* bytes, std::size_t l, std::size_t size) {
  if (l + 1 >= size || (bytes[l + 1] != '#' && bytes[l + 1] != '?')) return 0;
  std::size_t limit = l + 1 + kMaxShiftedRun;
  for (std::size_t position = l + 2; position < size && position <= limit; ++position) {
    if (ends_link(bytes[position])) return position;
  }
  return 0;
}

/// Rewrites `bytes[start, size)` in place, the bytes before `start` being
/// final already; `offset` is the file position of bytes[0]. Returns how
/// many bytes at the front are final: all of them when the input has ended,
/// otherwise those before the first dot that still needs bytes beyond
/// `size`. Only bytes after a dot ever change, so the window rule reads the
/// input as it was.
std::size_t rewrite_block(unsigned char* bytes, std::size_t start, std::size_t size,
                          unsigned long long offset, bool input_ended) {
  std::size_t position = start;
  for (;;) {
    const std::size_t dot = find_candidate(bytes, position, size);
    if (dot == size) return size;
    if (!input_ended && size - dot < kLookahead) return dot;
    position = dot + 1;
    // A ".html" in the first five bytes is never compared.
    if (offset + dot == 0 || size - dot < 5 || !spells_html(bytes + dot + 1)) continue;
    std::size_t l = dot + 4;
    std::size_t link_end = find_link_end(bytes, l, size);
    if (link_end == 0) {
      bytes[l] = ' ';
      position = l + 1;
    } else {
      std::memmove(bytes + l, bytes + l + 1, link_end - l - 1);
      bytes[link_end - 1] = ' ';
      position = link_end;
    }
  }
}

}  // namespace

FilterResult rewrite_links(platform::InputFile& input, platform::OutputFile& output,
                           std::size_t block_size) {
  // The buffer holds the bytes carried over from the last turn (less than a
  // page and the lookahead), then one block read whole. Reads are whole
  // blocks of the file and writes whole pages of it, until the end, so the
  // bytes carried over are whole pages too: with the buffer on a page
  // boundary, every read and write is page-aligned in memory and in the
  // file, which halves the kernel's copying time.
  const std::size_t capacity = kPageSize + kLookahead + block_size;
  std::vector<unsigned char> storage(capacity + kPageSize);
  const std::uintptr_t misalignment = reinterpret_cast<std::uintptr_t>(storage.data()) % kPageSize;
  unsigned char* const buffer = storage.data() + (kPageSize - misalignment) % kPageSize;
  std::size_t filled = 0;
  std::size_t decided = 0;
  unsigned long long offset = 0;
  bool input_ended = false;
  for (;;) {
    const std::size_t wanted = filled + block_size;
    while (!input_ended && filled < wanted) {
      long count = input.read(buffer + filled, wanted - filled);
      if (count < 0) return FilterResult::kReadFailed;
      if (count == 0) input_ended = true;
      filled += static_cast<std::size_t>(count);
    }
    decided = rewrite_block(buffer, decided, filled, offset, input_ended);
    const std::size_t written = input_ended ? filled : decided - decided % kPageSize;
    if (written > 0 && !output.write(buffer, written)) return FilterResult::kWriteFailed;
    if (input_ended) return FilterResult::kDone;
    std::memmove(buffer, buffer + written, filled - written);
    filled -= written;
    decided -= written;
    offset += written;
  }
}

}  // namespace link_rewriter
