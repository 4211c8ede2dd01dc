// Names from the cache index and from the directory reach the console inside
// messages; a name is shown so that it cannot drive the terminal. Only what
// is shown changes: the files keep their names, whose bytes 0x80-0x9F are
// letters on the systems the caches come from. A text that must stay on one
// line of a file (a header of the archive) is shown by the same rule, less
// the 8-bit controls, which end no line, and with its line ends too as '?'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

/// Whether `byte` is a 7-bit control byte: below 0x20, or 0x7F.
constexpr bool is_control_byte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

/// The length of the well-formed UTF-8 sequence of two to four bytes that
/// starts at `bytes[at]`, or 0 when none starts there (an ASCII byte, a
/// stray continuation byte, a sequence cut short, overlong or beyond
/// U+10FFFF, or one that encodes a surrogate).
inline std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80;   // the range of the second byte; the later ones
  unsigned char high = 0xBF;  // are always 0x80-0xBF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = at + 2; i < at + length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

/// `name` as it is shown, byte for byte as long as it is, so that no name
/// can move the cursor, clear the screen or set the terminal's title: every
/// control byte but carriage return and line feed, and 0x7F, becomes '?';
/// so do the 8-bit controls, which a terminal in an 8-bit locale obeys as
/// bytes 0x80-0x9F and one in a UTF-8 locale as the characters U+0080-U+009F
/// (C2 80 - C2 9F, both bytes of each). A byte 0x80-0x9F inside any other
/// well-formed UTF-8 character stays, as does every other byte, so that the
/// letters of a name in any encoding still show.
inline std::string printable_name(std::string_view name) {
  std::string shown(name);
  for (std::size_t i = 0; i < shown.size();) {
    const unsigned char byte = static_cast<unsigned char>(shown[i]);
    if (const std::size_t length = utf8_sequence_length(name, i)) {
      if (byte == 0xC2 && static_cast<unsigned char>(shown[i + 1]) <= 0x9F) {
        shown[i] = '?';
        shown[i + 1] = '?';
      }
      i += length;
      continue;
    }
    if ((is_control_byte(byte) && byte != '\r' && byte != '\n') || (byte >= 0x80 && byte <= 0x9F)) {
      shown[i] = '?';
    }
    ++i;
  }
  return shown;
}

/// `line` as it is shown on one line: every 7-bit control byte, carriage
/// return and line feed included, becomes '?'; every other byte stays.
inline std::string printable_line(std::string_view line) {
  std::string shown(line);
  for (char& c : shown) {
    if (is_control_byte(static_cast<unsigned char>(c))) c = '?';
  }
  return shown;
}

}  // namespace text
