// The address table's hash and its growth: at most three quarters of the
// slots are full, few enough that a lookup of an address the table lacks
// ends within a line or two of slots, and a table small enough to stay in
// the caches.
#include "tree_export/address_table.h"

#include <cstring>

namespace tree_export {
namespace {

std::uint64_t mix(std::uint64_t hash) {
  hash ^= hash >> 31;
  hash *= 0xBF58476D1CE4E5B9u;
  return hash ^ (hash >> 29);
}

}  // namespace

std::uint32_t hash_address(std::string_view address) {
  std::uint64_t hash = 0x9E3779B97F4A7C15u ^ address.size();
  std::size_t at = 0;
  for (; at + 8 <= address.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, address.data() + at, 8);
    hash = mix(hash ^ word) * 0x94D049BB133111EBu;
  }
  if (at < address.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, address.data() + at, address.size() - at);
    hash = mix(hash ^ word) * 0x94D049BB133111EBu;
  }
  hash = mix(hash);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void AddressTable::reserve(std::size_t count) {
  std::size_t size = 16;
  while (size * 3 < count * 4) size *= 2;
  if (size > slots_.size()) grow(size);
}

void AddressTable::grow(std::size_t size) {
  std::vector<Slot> old(size);
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.number != kNone) put(slot.hash, slot.number);
  }
}

void AddressTable::put(std::uint32_t hash, std::uint32_t number) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].number != kNone) i = (i + 1) & mask;
  slots_[i] = {hash, number};
}

}  // namespace tree_export
