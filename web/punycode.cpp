/*
 * Decodes the Punycode of a host label and judges the label by the code points that come out.
 * check_ace_label drops the four-byte prefix, has decode_punycode rebuild the text, then looks up
 * each code point in a table of sorted ranges and stops at the first invalid one. The decoder
 * carries n, i and bias from one insertion to the next and refuses input before a 32-bit sum could
 * overflow.
 */
#include "web/punycode.h"

#include <cstdint>
#include <limits>

#include "web/idna_code_points.h"

namespace web {
namespace {

constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 128;
constexpr std::uint32_t kMaxInt = std::numeric_limits<std::uint32_t>::max();

/// A digit's value: a-z (either case) 0-25, 0-9 26-35; -1 for any other byte.
int digit_value(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return c - '0' + 26;
  return -1;
}

// Sets the bias for the next delta: the larger the delta for the text's length, the more digits
// get the low threshold. For 745 with 6 points on the first call, 745 / 700 is 1 and 36 * 1 / 39
// gives 0.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

}  // namespace

// The basic code points are those before the last '-', and a '-' that is the
// first byte only marks that there are none, as browsers read it.
std::optional<std::u32string> decode_punycode(std::string_view encoded) {
  std::u32string out;
  const std::size_t delimiter = encoded.rfind('-');
  std::size_t in = 0;
  if (delimiter != std::string_view::npos) {
    for (std::size_t k = 0; k < delimiter; ++k) {
      const unsigned char c = static_cast<unsigned char>(encoded[k]);
      if (c >= 0x80) return std::nullopt;
      out.push_back(c);
    }
    in = delimiter + 1;
  }
  std::uint32_t n = kInitialN;
  std::uint32_t i = 0;
  std::uint32_t bias = kInitialBias;
  while (in < encoded.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= encoded.size()) return std::nullopt;
      const int value = digit_value(encoded[in++]);
      if (value < 0) return std::nullopt;
      const std::uint32_t digit = static_cast<std::uint32_t>(value);
      // Tested by division, as i + digit * w could wrap; w starts at 1 and only grows, so it is
      // never 0.
      if (digit > (kMaxInt - i) / w) return std::nullopt;
      i += digit * w;
      const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
      if (digit < t) break;
      if (w > kMaxInt / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const std::uint32_t points = static_cast<std::uint32_t>(out.size()) + 1;
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > kMaxInt - n) return std::nullopt;
    n += i / points;
    i %= points;
    if (n > 0x10FFFF) return std::nullopt;
    // For "bcher-kva", the digits 10, 21 and 0 make i 745; with 6 points, n becomes 128 + 124 =
    // U+00FC and i becomes 1, so the ü goes in after the b.
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

AceLabel check_ace_label(std::string_view label) {
  // substr throws on a label shorter than four bytes.
  const std::optional<std::u32string> decoded = decode_punycode(label.substr(4));
  if (!decoded || decoded->empty()) return AceLabel::kInvalid;
  AceLabel verdict = AceLabel::kValid;
  for (char32_t code_point : *decoded) {
    switch (idna_code_point(code_point)) {
      case IdnaCodePoint::kInvalid:
        return AceLabel::kInvalid;
      case IdnaCodePoint::kContext:
        // The scan goes on, since a later invalid code point still outweighs this verdict.
        verdict = AceLabel::kNeedsIdna;
        break;
      case IdnaCodePoint::kSimple:
        break;
    }
  }
  return verdict;
}

IdnaCodePoint idna_code_point(std::uint32_t code_point) {
  std::size_t low = 0;
  std::size_t high = kIdnaCodePointRangeCount;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    // Finds the first range that ends at or after the code point; a code point in the gap before
    // that range is invalid.
    if (kIdnaCodePointRanges[middle].last < code_point) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low < kIdnaCodePointRangeCount && kIdnaCodePointRanges[low].first <= code_point) {
    return kIdnaCodePointRanges[low].kind;
  }
  return IdnaCodePoint::kInvalid;
}

}  // namespace web
