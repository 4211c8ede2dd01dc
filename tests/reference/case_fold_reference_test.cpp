// The case folding tables of the Windows build beside utf8proc, the Linux
// build's: the same Unicode version, and the same bytes for every code point,
// for every canonical decomposition, and for many generated strings of the
// code points that fold, decompose, compose or carry a combining class.
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/random.h"
#include "text/case_fold.h"

namespace {

constexpr auto kFoldOptions =
    static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_COMPOSE | UTF8PROC_STABLE);
constexpr auto kDecomposeOptions =
    static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_STABLE);

std::string utf8proc_mapped(std::string_view text, utf8proc_option_t options) {
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &mapped, options);
  std::string result =
      length < 0 ? "(error)"
                 : std::string(reinterpret_cast<char*>(mapped), static_cast<std::size_t>(length));
  std::free(mapped);
  return result;
}

std::string tables_folded(std::string_view text) {
  std::string folded;
  text::append_folded_nfc(text, &folded);
  return folded;
}

std::string utf8(const std::vector<utf8proc_int32_t>& code_points) {
  std::string text;
  for (const utf8proc_int32_t c : code_points) {
    utf8proc_uint8_t bytes[4];
    text.append(reinterpret_cast<char*>(bytes),
                static_cast<std::size_t>(utf8proc_encode_char(c, bytes)));
  }
  return text;
}

/// The code points of UTF-8 text, as "U+0041 U+030A".
std::string shown(std::string_view text) {
  std::string shown_text;
  while (!text.empty()) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                         static_cast<utf8proc_ssize_t>(text.size()), &c);
    if (length <= 0) return shown_text + " (not UTF-8)";
    char code[16];
    std::snprintf(code, sizeof code, "%sU+%04X", shown_text.empty() ? "" : " ",
                  static_cast<unsigned>(c));
    shown_text += code;
    text.remove_prefix(static_cast<std::size_t>(length));
  }
  return shown_text;
}

/// Compares the tables with utf8proc on each text; reports the first
/// differences.
class Comparison {
 public:
  void check(std::string_view text) {
    ++checked_;
    const std::string expected = utf8proc_mapped(text, kFoldOptions);
    const std::string actual = tables_folded(text);
    if (actual != expected && ++differences_ <= 20) {
      ADD_FAILURE() << shown(text) << ": the tables give " << shown(actual) << ", utf8proc "
                    << shown(expected);
    }
  }
  ~Comparison() {
    EXPECT_GT(checked_, 0u);
    EXPECT_EQ(differences_, 0u) << "of " << checked_ << " texts";
  }

 private:
  std::size_t checked_ = 0;
  std::size_t differences_ = 0;
};

bool is_scalar_value(utf8proc_int32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

TEST(CaseFoldTables, FollowUtf8procsUnicodeVersion) {
  EXPECT_EQ(text::case_fold_unicode_version(), utf8proc_unicode_version());
}

TEST(CaseFoldTables, FoldEveryCodePointAsUtf8procDoes) {
  Comparison comparison;
  for (utf8proc_int32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_scalar_value(c)) comparison.check(utf8({c}));
  }
}

TEST(CaseFoldTables, ComposeEveryDecompositionAsUtf8procDoes) {
  // Each code point's full canonical decomposition, alone and with a mark of
  // a low and one of a high class after it, in both orders, so that each
  // pair of the composition table is met unblocked and blocked.
  Comparison comparison;
  const std::string below = utf8({0x0323}), above = utf8({0x0301}), nukta = utf8({0x093C});
  for (utf8proc_int32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!is_scalar_value(c) || utf8proc_get_property(c)->decomp_seqindex == UINT16_MAX) continue;
    const std::string decomposed = utf8proc_mapped(utf8({c}), kDecomposeOptions);
    comparison.check(decomposed);
    comparison.check(decomposed + below + above);
    comparison.check(decomposed + above + below);
    comparison.check(decomposed + nukta);
  }
}

TEST(CaseFoldTables, ComposeHangulAsUtf8procDoes) {
  // Every syllable alone; every leading consonant with every vowel, and
  // every LV syllable with every trailing consonant, each with the code
  // points just outside their ranges too.
  Comparison comparison;
  for (utf8proc_int32_t s = 0xAC00; s < 0xAC00 + 11172; ++s) comparison.check(utf8({s}));
  for (utf8proc_int32_t leading = 0x10FF; leading <= 0x1113; ++leading) {
    for (utf8proc_int32_t vowel = 0x1160; vowel <= 0x1176; ++vowel) {
      comparison.check(utf8({leading, vowel}));
    }
  }
  for (utf8proc_int32_t s = 0xAC00; s < 0xAC00 + 11172; s += 28) {
    for (utf8proc_int32_t trailing = 0x11A6; trailing <= 0x11C3; ++trailing) {
      comparison.check(utf8({s, trailing}));
      comparison.check(utf8({s + 1, trailing}));
    }
  }
}

TEST(CaseFoldTables, FoldGeneratedStringsAsUtf8procDoes) {
  // Strings of one to eight code points drawn from those that fold,
  // decompose or carry a combining class, the Hangul jamo and syllables, and
  // ASCII letters: every way the steps can meet.
  std::vector<utf8proc_int32_t> pool;
  for (utf8proc_int32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!is_scalar_value(c)) continue;
    const utf8proc_property_t* property = utf8proc_get_property(c);
    const bool jamo =
        (c >= 0x1100 && c <= 0x11FF) || (c >= 0xAC00 && c < 0xAC00 + 11172 && c % 97 == 0);
    if (property->decomp_seqindex != UINT16_MAX || property->casefold_seqindex != UINT16_MAX ||
        property->combining_class != 0 || jamo || (c >= 'A' && c <= 'z')) {
      pool.push_back(c);
    }
  }
  testing_support::Random random(7);
  Comparison comparison;
  for (int i = 0; i < 300000; ++i) {
    std::vector<utf8proc_int32_t> code_points(random.between(1, 8));
    for (utf8proc_int32_t& c : code_points) c = random.pick(pool);
    comparison.check(utf8(code_points));
  }
}

}  // namespace
