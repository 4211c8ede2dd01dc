// The documents of a cache by their address: a flat open-addressing table of
// (hash, number), the addresses themselves staying where the caller keeps
// them. A lookup touches one slot, most often, and the one address it
// compares with, instead of a bucket, a node and a copy of the key.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tree_export {

/// A 32-bit hash of an address, taken eight bytes at a time.
std::uint32_t hash_address(std::string_view address);

/// Numbers (below 2^32 - 1), each standing for an address the caller keeps:
/// `address_of(number)` gives it back as a std::string_view.
class AddressTable {
 public:
  /// What find() and insert() answer for an address the table lacks.
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  /// Makes room for `count` addresses at once.
  void reserve(std::size_t count);

  /// The number of `address`, or kNone.
  template <typename AddressOf>
  std::uint32_t find(std::string_view address, const AddressOf& address_of) const {
    return find_hashed(hash_address(address), address, address_of);
  }

  /// Adds `number` for `address` unless the table has the address already;
  /// returns kNone when it was added, else the number that has it.
  template <typename AddressOf>
  std::uint32_t insert(std::string_view address, std::uint32_t number,
                       const AddressOf& address_of) {
    const std::uint32_t hash = hash_address(address);
    const std::uint32_t found = find_hashed(hash, address, address_of);
    if (found != kNone) return found;
    if ((count_ + 1) * 4 > slots_.size() * 3) grow(std::max<std::size_t>(16, slots_.size() * 2));
    put(hash, number);
    ++count_;
    return kNone;
  }

  /// find() of many addresses at once, the number of addresses[i] going to
  /// numbers[i]: in stages over all of them, each reading for every address
  /// what the stage before found, so that the reads from memory, which a
  /// lookup mostly waits for, overlap. `scratch` is the caller's, kept from
  /// call to call; several threads may look up at once, each with its own.
  template <typename AddressOf>
  void find_all(const std::vector<std::string_view>& addresses, std::vector<std::uint32_t>* numbers,
                std::vector<std::uint32_t>* scratch, const AddressOf& address_of) const {
    const std::size_t count = addresses.size();
    numbers->assign(count, kNone);
    if (slots_.empty()) return;
    const std::size_t mask = slots_.size() - 1;
    std::vector<std::uint32_t>& found = *numbers;
    std::vector<std::uint32_t>& hashes = *scratch;
    hashes.resize(2 * count);
    // The hashes, then the first slot of each probe: a loop of reads alone,
    // that a processor keeps many of in flight.
    for (std::size_t i = 0; i < count; ++i) hashes[i] = hash_address(addresses[i]);
    for (std::size_t i = 0; i < count; ++i) {
      const Slot& slot = slots_[hashes[i] & mask];
      found[i] = slot.number == kNone ? kNone : slot.hash == hashes[i] ? slot.number : kProbeOn;
    }
    // The size of each candidate's address, read where the address is.
    for (std::size_t i = 0; i < count; ++i) {
      hashes[count + i] =
          found[i] < kProbeOn ? static_cast<std::uint32_t>(address_of(found[i]).size()) : 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (found[i] == kNone) continue;
      if (found[i] < kProbeOn && hashes[count + i] == addresses[i].size() &&
          std::string_view(address_of(found[i])) == addresses[i]) {
        continue;
      }
      found[i] = find_hashed(hashes[i], addresses[i], address_of);
    }
  }

  /// How many addresses the table holds.
  std::size_t size() const { return count_; }

 private:
  /// The low bits of the hash choose the slot; all of it is kept there, so
  /// that growing needs no address, and most numbers that are not the one
  /// looked for are passed over without one.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t number = kNone;
  };

  template <typename AddressOf>
  std::uint32_t find_hashed(std::uint32_t hash, std::string_view address,
                            const AddressOf& address_of) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.number == kNone) return kNone;
      if (slot.hash == hash && std::string_view(address_of(slot.number)) == address) {
        return slot.number;
      }
    }
  }
  /// In find_all(): the first slot of the probe does not hold the address.
  static constexpr std::uint32_t kProbeOn = kNone - 1;

  void grow(std::size_t size);
  void put(std::uint32_t hash, std::uint32_t number);

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace tree_export
