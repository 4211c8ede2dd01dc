// How a name is shown: the control bytes of both the 7-bit and the 8-bit
// sets as '?', in bytes and as UTF-8 characters, every letter of any
// encoding kept, and the length never changed.
#include "text/printable_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using text::printable_name;
using text::utf8_sequence_length;

struct Case {
  const char* what;
  std::string name;
  std::string shown;
};

TEST(PrintableName, ShowsEveryControlAsAQuestionMarkAndKeepsEverythingElse) {
  const std::vector<Case> cases = {
      {"a plain name", "index.htm", "index.htm"},
      {"C0 controls and DEL", "\x1b[2J\x1b]0;x\x07\x7f.htm", "?[2J?]0;x??.htm"},
      {"carriage return and line feed", "a\r\nb", "a\r\nb"},
      {"an 8-bit OSC that sets the title", "\x9d" "0;x" "\x9c" ".htm", "?0;x?.htm"},
      {"an 8-bit CSI that clears the screen", "\x9b" "2J", "?2J"},
      {"the first and last 8-bit controls", "\x80" "a" "\x9f", "?a?"},
      {"the same OSC in UTF-8", "\xc2\x9d" "0;x" "\xc2\x9c" ".htm", "??0;x??.htm"},
      {"the first and last UTF-8 controls", "\xc2\x80" "a" "\xc2\x9f", "??a??"},
      {"the first UTF-8 letter after them", "\xc2\xa0" "\xc3\xa9", "\xc2\xa0" "\xc3\xa9"},
      // Bytes 0x80-0x9F inside a well-formed character are part of a letter.
      {"a euro sign", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"a musical symbol", "\xf0\x9d\x84\x9e", "\xf0\x9d\x84\x9e"},
      {"the last character", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"a character cut short", "\xe2\x82", "\xe2?"},
      {"a lead byte alone at the end", "a\xc2", "a\xc2"},
      {"an overlong two-byte form", "\xc1\x9d", "\xc1?"},
      {"an overlong three-byte form", "\xe0\x9d\x80", "\xe0??"},
      {"an overlong four-byte form", "\xf0\x8f\x80\x80", "\xf0???"},
      {"a surrogate", "\xed\xa0\x80", "\xed\xa0?"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\xf4???"},
      {"a stray continuation byte after a letter", "\xc3\xa9\x9d", "\xc3\xa9?"},
      // Latin-1 and Shift_JIS names keep the letters 0xA0 and above; their
      // bytes 0x80-0x9F would drive a terminal of an 8-bit locale.
      {"Latin-1", "caf\xe9.htm", "caf\xe9.htm"},
      {"Latin-1 before a control", "\xe9\x9d", "\xe9?"},
      {"Shift_JIS", "\x83\x65\xb1", "?\x65\xb1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printable_name(c.name), c.shown) << c.what;
    EXPECT_EQ(printable_name(c.name).size(), c.name.size()) << c.what;
  }
}

/// The UTF-8 form of a code point, by the encoding's definition.
std::string encode_utf8(unsigned code_point) {
  std::string bytes;
  const auto add = [&](unsigned value) { bytes += static_cast<char>(value); };
  if (code_point < 0x800) {
    add(0xC0 | code_point >> 6);
  } else if (code_point < 0x10000) {
    add(0xE0 | code_point >> 12);
    add(0x80 | (code_point >> 6 & 0x3F));
  } else {
    add(0xF0 | code_point >> 18);
    add(0x80 | (code_point >> 12 & 0x3F));
    add(0x80 | (code_point >> 6 & 0x3F));
  }
  add(0x80 | (code_point & 0x3F));
  return bytes;
}

TEST(PrintableName, ALineShowsItsLineEndsAndKeepsEightBitBytes) {
  const std::vector<Case> cases = {
      {"a plain header", "Cache index 1997", "Cache index 1997"},
      {"controls, line ends and DEL", "a\r\nb\tc\x1b\x7f", "a??b?c??"},
      {"8-bit bytes and UTF-8 controls stay", "\x9d\xe9\xc2\x9c", "\x9d\xe9\xc2\x9c"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::printable_line(c.name), c.shown) << c.what;
}

TEST(PrintableName, AWellFormedSequenceIsExactlyTheEncodingOfACharacter) {
  // Every character beyond ASCII but the surrogates is one sequence of its
  // whole length.
  for (unsigned code_point = 0x80; code_point <= 0x10FFFF; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    const std::string bytes = encode_utf8(code_point);
    ASSERT_EQ(text::utf8_sequence_length(bytes, 0), bytes.size()) << std::hex << code_point;
  }
  // And every two or three bytes that are a sequence encode a character.
  std::string bytes(3, '\0');
  for (unsigned value = 0; value < 1u << 24; ++value) {
    bytes[0] = static_cast<char>(value >> 16);
    bytes[1] = static_cast<char>(value >> 8);
    bytes[2] = static_cast<char>(value);
    const std::size_t length = text::utf8_sequence_length(bytes, 0);
    if (length == 0) continue;
    const unsigned code_point =
        length == 2 ? (value >> 16 & 0x1F) << 6 | (value >> 8 & 0x3F)
                    : (value >> 16 & 0x0F) << 12 | (value >> 8 & 0x3F) << 6 | (value & 0x3F);
    ASSERT_FALSE(code_point >= 0xD800 && code_point <= 0xDFFF) << std::hex << value;
    ASSERT_EQ(encode_utf8(code_point), bytes.substr(0, length)) << std::hex << value;
  }
}

}  // namespace
