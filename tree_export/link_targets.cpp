#include "tree_export/link_targets.h"

#include <cstring>
#include <utility>

namespace tree_export {
namespace {

/// Entries start at multiples of this, so that a 32-bit number tells where.
constexpr std::size_t kAlignment = 8;

std::uint32_t read_size(const char* at) {
  std::uint32_t size;
  std::memcpy(&size, at, sizeof size);
  return size;
}

void append_size(std::string* text, std::size_t size) {
  const auto value = static_cast<std::uint32_t>(size);
  text->append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

LinkTargets::LinkTargets(std::size_t records) : entries_(records, kNoEntry) {}

LinkTargets::LinkTargets(std::size_t records, AddressTable documents)
    : entries_(records, kNoEntry), table_(std::move(documents)), numbers_are_records_(true) {}

void LinkTargets::reserve(std::size_t documents, std::size_t bytes) {
  text_.reserve(text_.size() + bytes + (8 + kAlignment) * documents);
  // A table of documents holds their addresses already: add() puts none in.
  if (!numbers_are_records_) table_.reserve(table_.size() + documents);
}

bool LinkTargets::add(std::uint32_t n, std::string_view address, std::string_view local_path) {
  if (n >= entries_.size() || entries_[n] != kNoEntry) return false;
  const auto address_at = [this](std::uint32_t place) { return entry_address(place); };
  if (!numbers_are_records_ && table_.find(address, address_at) != AddressTable::kNone) {
    return false;
  }
  const std::size_t place = append_entry(address, local_path);
  if (place >= AddressTable::kNone) return false;
  entries_[n] = place * kAlignment;
  if (!numbers_are_records_) table_.insert(address, static_cast<std::uint32_t>(place), address_at);
  return true;
}

std::size_t LinkTargets::append_entry(std::string_view address, std::string_view local_path) {
  text_.resize((text_.size() + kAlignment - 1) / kAlignment * kAlignment);
  const std::size_t place = text_.size() / kAlignment;
  if (place >= AddressTable::kNone) return place;
  append_size(&text_, address.size());
  append_size(&text_, local_path.size());
  text_.append(address).append(local_path);
  return place;
}

void LinkTargets::finish_adding() {
  if (!numbers_are_records_) return;
  numbers_are_records_ = false;
  // An entry of no address and no path, which no link's address finds, for
  // a document that was not added.
  std::uint32_t none = AddressTable::kNone;
  table_.renumber([&](std::uint32_t n) {
    if (n < entries_.size() && entries_[n] != kNoEntry) {
      return static_cast<std::uint32_t>(entries_[n] / kAlignment);
    }
    if (none == AddressTable::kNone) none = static_cast<std::uint32_t>(append_entry({}, {}));
    return none;
  });
}

std::string_view LinkTargets::entry_address(std::uint32_t place) const {
  const char* entry = text_.data() + std::size_t{place} * kAlignment;
  return std::string_view(entry + 8, read_size(entry));
}

std::string_view LinkTargets::entry_path(std::uint64_t at) const {
  const char* entry = text_.data() + at;
  return std::string_view(entry + 8 + read_size(entry), read_size(entry + 4));
}

std::string_view LinkTargets::local_path(std::uint32_t n) const {
  if (n >= entries_.size() || entries_[n] == kNoEntry) return {};
  return entry_path(entries_[n]);
}

// Each entry is written anew without its address, so that local_path()
// reads it as before.
void LinkTargets::keep_only_paths() {
  std::size_t bytes = 0;
  for (std::uint64_t at : entries_) {
    if (at != kNoEntry) bytes += 8 + entry_path(at).size() + kAlignment;
  }
  std::string kept;
  kept.reserve(bytes);
  std::swap(kept, text_);
  for (std::uint64_t& at : entries_) {
    if (at == kNoEntry) continue;
    const char* entry = kept.data() + at;
    const std::string_view path(entry + 8 + read_size(entry), read_size(entry + 4));
    at = append_entry({}, path) * kAlignment;
  }
  table_ = AddressTable();
}

void LinkTargets::find_all(const std::vector<std::string_view>& addresses,
                           std::vector<std::optional<std::string_view>>* paths,
                           Scratch* scratch) const {
  table_.find_all(addresses, &scratch->places, &scratch->hashes,
                  [this](std::uint32_t at) { return entry_address(at); });
  paths->resize(addresses.size());
  // Each path's last byte is read here, with the others, rather than when
  // the path is used, one path at a time.
  unsigned last_bytes = 0;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::uint32_t place = scratch->places[i];
    if (place == AddressTable::kNone) {
      (*paths)[i].reset();
      continue;
    }
    const std::string_view path = entry_path(std::uint64_t{place} * kAlignment);
    (*paths)[i] = path;
    if (!path.empty()) last_bytes += static_cast<unsigned char>(path.back());
  }
  scratch->last_bytes = last_bytes;
}

}  // namespace tree_export
