// Generated documents and paths for the tree layout's tests and its
// reference test: addresses that meet the layout's edge cases, and paths of
// names holding every byte that a link could trip on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/random.h"
#include "tree_export/tree_layout.h"

namespace tree_export {

/// The generator of the addresses: the same seed, the same addresses.
using Sequence = testing_support::Random;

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
