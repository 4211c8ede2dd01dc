// The documents of a tree as the links of its pages find them: for each
// record that became a document, its address (as a browser writes it) and
// its local path side by side in one block of text, and a flat table of
// record numbers by address. A link's lookup reads a slot, the record's
// place in the block, and there the address it compares with and the path
// right after it, so that a page's many links cost few trips to memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tree_export/address_table.h"

namespace tree_export {

class LinkTargets {
 public:
  /// A table for records 0 to records - 1, none of them a document yet.
  explicit LinkTargets(std::size_t records);
  /// A table for records 0 to records - 1 that takes `documents`, the
  /// record numbers of the documents by their addresses (find_documents'),
  /// for its own: add() then writes each document's entry without looking
  /// up its address again, and finish_adding(), after the last, makes the
  /// table find the entries.
  LinkTargets(std::size_t records, AddressTable documents);

  /// Makes room for `documents` documents whose addresses and local paths
  /// hold `bytes` bytes in all.
  void reserve(std::size_t documents, std::size_t bytes);
  /// Makes record `n` a document at `address` with `local_path`; false, and
  /// nothing changed, when an earlier document has the address, `n` already
  /// is one, or the table holds 32 GiB already. With a table of documents,
  /// `address` is the one it holds for `n`, and what has the address is
  /// that table's to tell.
  bool add(std::uint32_t n, std::string_view address, std::string_view local_path);
  /// With a table of documents, after the last add(): each address then
  /// finds its entry; a document that was not added is found as none.
  void finish_adding();
  /// What find_all() works in: the caller's, kept from call to call, so
  /// that several threads can look up at once, each with its own.
  struct Scratch {
    std::vector<std::uint32_t> places, hashes;
    unsigned last_bytes = 0;  ///< of the paths found, so that they are read
  };
  /// The local path of the document at each of `addresses`, when there is
  /// one, paths[i] for addresses[i], with the reads from memory of all
  /// overlapping.
  void find_all(const std::vector<std::string_view>& addresses,
                std::vector<std::optional<std::string_view>>* paths, Scratch* scratch) const;
  /// Record n's local path; empty when it is no document.
  std::string_view local_path(std::uint32_t n) const;
  /// After the last find_all(): keeps only each record's local path, in as
  /// little room as it takes; no address is found any more.
  void keep_only_paths();

 private:
  /// Where a record's entry starts in text_; kNoEntry when it has none.
  static constexpr std::uint64_t kNoEntry = ~std::uint64_t{0};

  /// Appends an entry; its place (in units of its alignment), which is
  /// AddressTable::kNone or more when the text holds 32 GiB already.
  std::size_t append_entry(std::string_view address, std::string_view local_path);
  /// The address of the entry at `place` (in units of its alignment).
  std::string_view entry_address(std::uint32_t place) const;
  /// The local path of the entry that starts at text_[at].
  std::string_view entry_path(std::uint64_t at) const;

  /// Each entry: the address's and the path's sizes (four bytes each), the
  /// address, the path; each starts at a multiple of eight bytes, so that
  /// the table's slots tell where, with no step between.
  std::string text_;
  std::vector<std::uint64_t> entries_;
  AddressTable table_;  ///< each entry's place, in units of eight bytes
  bool numbers_are_records_ = false;  ///< table_ holds record numbers until finish_adding()
};

}  // namespace tree_export
