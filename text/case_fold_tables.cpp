// Case folding and NFC over tables that generate_case_fold_tables.cmake
// writes at build time from the Unicode data files, for the build that has
// no utf8proc. It does what utf8proc does, step by step, so that the names
// are the same bytes on every system; the reference test compares the two.
#include <algorithm>
#include <iterator>
#include <vector>

#include "text/case_fold.h"
#include "text/utf8.h"

namespace text {
namespace {

struct CombiningClass {
  char32_t code;
  unsigned char value;
};

/// A code point and what it maps to, one to three code points, 0 after the
/// last.
struct Mapping {
  char32_t code;
  char32_t parts[3];
};

#include "case_fold_tables.inc"

// The Hangul syllables, decomposed and composed by arithmetic.
constexpr char32_t kSyllableBase = 0xAC00;
constexpr char32_t kLeadingBase = 0x1100;
constexpr char32_t kVowelBase = 0x1161;
constexpr char32_t kTrailingBase = 0x11A7;
constexpr char32_t kLeadingCount = 19;
constexpr char32_t kVowelCount = 21;
constexpr char32_t kTrailingCount = 28;
constexpr char32_t kSyllablesPerLeading = kVowelCount * kTrailingCount;
constexpr char32_t kSyllableCount = kLeadingCount * kSyllablesPerLeading;

template <typename Entry, std::size_t kSize>
const Entry* find(const Entry (&table)[kSize], char32_t c) {
  const Entry* entry =
      std::lower_bound(std::begin(table), std::end(table), c,
                       [](const Entry& candidate, char32_t code) { return candidate.code < code; });
  return entry != std::end(table) && entry->code == c ? entry : nullptr;
}

int combining_class(char32_t c) {
  const CombiningClass* entry = find(kCombiningClasses, c);
  return entry == nullptr ? 0 : entry->value;
}

/// Two code points and the one they compose to.
struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

bool pair_comes_before(const Composition& a, const Composition& b) {
  return a.first != b.first ? a.first < b.first : a.second < b.second;
}

/// The canonical decompositions into two code points that are not
/// excluded, turned around and sorted by their pair. (Those that start with
/// a non-starter are never looked up: composing starts from a starter.)
const std::vector<Composition>& compositions() {
  static const std::vector<Composition> table = [] {
    std::vector<Composition> pairs;
    for (const Mapping& mapping : kDecompositions) {
      if (mapping.parts[1] == 0) continue;
      if (std::binary_search(std::begin(kCompositionExclusions), std::end(kCompositionExclusions),
                             mapping.code)) {
        continue;
      }
      pairs.push_back({mapping.parts[0], mapping.parts[1], mapping.code});
    }
    std::sort(pairs.begin(), pairs.end(), pair_comes_before);
    return pairs;
  }();
  return table;
}

/// What `first`, a starter, and `second` compose to; 0 when nothing.
/// utf8proc takes U+11A7, which is no trailing consonant, for one, and an LV
/// syllable swallows it; so do these tables, to give the same bytes (a name
/// never holds a conjoining jamo raw).
char32_t compose(char32_t first, char32_t second) {
  if (first >= kLeadingBase && first < kLeadingBase + kLeadingCount && second >= kVowelBase &&
      second < kVowelBase + kVowelCount) {
    return kSyllableBase +
           ((first - kLeadingBase) * kVowelCount + (second - kVowelBase)) * kTrailingCount;
  }
  if (first >= kSyllableBase && first < kSyllableBase + kSyllableCount &&
      (first - kSyllableBase) % kTrailingCount == 0 && second >= kTrailingBase &&
      second < kTrailingBase + kTrailingCount) {
    return first + (second - kTrailingBase);
  }
  const std::vector<Composition>& table = compositions();
  const auto found = std::lower_bound(table.begin(), table.end(), Composition{first, second, 0},
                                      pair_comes_before);
  return found != table.end() && found->first == first && found->second == second ? found->composite
                                                                                  : 0;
}

/// Appends `c` case folded, or else canonically decomposed, and each code
/// point that gives the same way: a folding's parts may decompose, a
/// decomposition's parts may fold.
void append_folded_decomposed(char32_t c, std::u32string* out) {
  if (c >= kSyllableBase && c < kSyllableBase + kSyllableCount) {
    const char32_t index = c - kSyllableBase;
    out->push_back(kLeadingBase + index / kSyllablesPerLeading);
    out->push_back(kVowelBase + index % kSyllablesPerLeading / kTrailingCount);
    if (index % kTrailingCount != 0) out->push_back(kTrailingBase + index % kTrailingCount);
    return;
  }
  const Mapping* mapping = find(kFoldings, c);
  if (mapping == nullptr) mapping = find(kDecompositions, c);
  if (mapping == nullptr) {
    out->push_back(c);
    return;
  }
  for (char32_t part : mapping->parts) {
    if (part != 0) append_folded_decomposed(part, out);
  }
}

/// Sorts each run of non-starters by combining class, keeping the order of
/// equal classes.
void put_in_canonical_order(std::u32string* text) {
  for (std::size_t i = 1; i < text->size(); ++i) {
    const int value = combining_class((*text)[i]);
    if (value == 0) continue;
    for (std::size_t j = i; j > 0 && combining_class((*text)[j - 1]) > value; --j) {
      std::swap((*text)[j - 1], (*text)[j]);
    }
  }
}

/// Composes each code point with the last starter before it where nothing
/// between them blocks it: a starter, or a non-starter of the same or a
/// higher class left uncomposed.
void compose_canonically(std::u32string* text) {
  std::size_t starter = text->size();
  int highest_between = -1;
  std::size_t kept = 0;
  for (const char32_t c : *text) {
    const int value = combining_class(c);
    if (starter != text->size() && value > highest_between) {
      const char32_t composite = compose((*text)[starter], c);
      if (composite != 0) {
        (*text)[starter] = composite;
        continue;
      }
    }
    (*text)[kept] = c;
    if (value == 0) {
      starter = kept;
      highest_between = -1;
    } else {
      highest_between = std::max(highest_between, value);
    }
    ++kept;
  }
  text->resize(kept);
}

}  // namespace

void append_folded_nfc(std::string_view text, std::string* out) {
  std::u32string code_points;
  code_points.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text.substr(at), &c);
    if (length == 0) {
      out->append(text);  // not UTF-8, which the caller never passes
      return;
    }
    append_folded_decomposed(c, &code_points);
    at += length;
  }
  put_in_canonical_order(&code_points);
  compose_canonically(&code_points);
  for (const char32_t c : code_points) append_utf8(c, out);
}

std::string_view case_fold_unicode_version() { return kTablesUnicodeVersion; }

}  // namespace text
