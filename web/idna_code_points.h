// How the code points of a host's "xn--" labels stand, as Node's URL class
// (the reference of the tests, which browsers agree with) reads them: the
// table is generated from it by scripts/generate-idna-code-points.
#pragma once

#include <cstddef>
#include <cstdint>

namespace web {

/// How a code point of a decoded label stands.
enum class IdnaCodePoint : std::uint8_t {
  kInvalid,  ///< refused in every label
  kSimple,   ///< valid anywhere in a label, whatever stands beside it
  kContext,  ///< valid or not by what stands beside it: only the full IDNA rules tell
};

/// A run of code points that stand alike.
struct IdnaCodePointRange {
  std::uint32_t first, last;
  IdnaCodePoint kind;
};

/// The ranges of the code points that are not kInvalid, sorted by `first`.
extern const IdnaCodePointRange kIdnaCodePointRanges[];
/// How many ranges kIdnaCodePointRanges holds.
extern const std::size_t kIdnaCodePointRangeCount;

/// How `code_point` stands.
IdnaCodePoint idna_code_point(std::uint32_t code_point);

}  // namespace web
