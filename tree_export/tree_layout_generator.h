// Generated documents and paths for the tree layout's tests and its
// reference test: addresses that meet the layout's edge cases, and paths of
// names holding every byte that a link could trip on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tree_export/tree_layout.h"

namespace tree_export {

/// A fixed pseudo-random sequence (xorshift), so that every run sees the
/// same addresses.
class Sequence {
 public:
  explicit Sequence(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15u + 1) {}
  /// The next 32 bits.
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 32);
  }
  /// A number from 0 to n - 1.
  std::size_t below(std::size_t n) { return next() % n; }
  /// True in about p of 100 calls.
  bool percent(unsigned p) { return next() % 100 < p; }
  /// One of the items.
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  std::uint64_t state_;
};

/// A document as the layout is given it.
struct GeneratedDocument {
  DocumentAddress address;
  TypeExtensions type;
};

/// `count` documents with different addresses: hosts that are device names,
/// IPv6, long or end in a dot; ports; paths up to 15 folders deep of edge
/// segments (case variants, escapes, device names, dots and spaces at the
/// end, empty, long, UTF-8 and other bytes) and random ones; queries; four
/// types.
std::vector<GeneratedDocument> generate_documents(std::uint64_t seed, std::size_t count);

/// A path of one to four names that no layout makes, holding '%', ':', '?',
/// '#', '\', '|', spaces, controls, dots and bytes from 0x80, but never
/// tab, line feed or carriage return, and no name "." or "..". With
/// `utf8_only`, the bytes from 0x80 always form UTF-8.
std::string generate_link_path(Sequence* sequence, bool utf8_only);

}  // namespace tree_export
