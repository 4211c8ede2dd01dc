#include "link_rewriter/link_filter.h"

#include <cstring>
#include <vector>

namespace link_rewriter {
namespace {

/// A dot is decided once its ".html", the longest shifted run and the byte
/// that ends the link are all in the buffer (or the input has ended).
constexpr std::size_t kLookahead = 5 + kMaxShiftedRun + 1;

/// Whether the four bytes spell "html" in any ASCII letter case. Setting bit
/// 0x20 makes only 'H' equal 'h' and so on: no other byte, none of 0x80 and
/// above, folds onto these letters.
bool spells_html(const unsigned char* p) {
  return (p[0] | 0x20) == 'h' && (p[1] | 0x20) == 't' && (p[2] | 0x20) == 'm' &&
         (p[3] | 0x20) == 'l';
}

/// The bytes that end a link inside a page.
bool ends_link(unsigned char byte) {
  switch (byte) {
    case '"': case '\'': case '>': case '<': case 0:
    case ' ': case '\t': case '\n': case '\f': case '\r':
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

/// Rewrites `bytes[0, size)` in place; `offset` is the file position of
/// bytes[0]. Returns how many bytes at the front are final: all of them when
/// the input has ended, otherwise those before the first dot that still
/// needs bytes beyond `size`. Only bytes after a dot ever change, so the
/// window rule reads the input as it was.
std::size_t rewrite_block(unsigned char* bytes, std::size_t size, unsigned long long offset,
                          bool input_ended) {
  std::size_t position = 0;
  for (;;) {
    const void* found = std::memchr(bytes + position, '.', size - position);
    if (found == nullptr) return size;
    std::size_t dot = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes);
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
  std::vector<unsigned char> buffer(block_size + kLookahead);
  std::size_t filled = 0;
  unsigned long long offset = 0;
  bool input_ended = false;
  for (;;) {
    while (!input_ended && filled < buffer.size()) {
      long count = input.read(buffer.data() + filled, buffer.size() - filled);
      if (count < 0) return FilterResult::kReadFailed;
      if (count == 0) input_ended = true;
      filled += static_cast<std::size_t>(count);
    }
    std::size_t final_bytes = rewrite_block(buffer.data(), filled, offset, input_ended);
    if (final_bytes > 0 && !output.write(buffer.data(), final_bytes)) {
      return FilterResult::kWriteFailed;
    }
    if (input_ended) return FilterResult::kDone;
    std::memmove(buffer.data(), buffer.data() + final_bytes, filled - final_bytes);
    filled -= final_bytes;
    offset += final_bytes;
  }
}

}  // namespace link_rewriter
