// The generated tables of the text encodings (see
// scripts/generate-text-encodings): their labels, the characters of the
// single-byte encodings, and the double-byte indexes, each by its pointer
// as the decoders compute it. A code point 0 is no character.
#pragma once

#include <cstddef>
#include <cstdint>

namespace web::encoding_tables {

/// How an encoding is decoded and encoded.
enum class EncodingKind : std::uint8_t {
  kUtf8,
  kSingleByte,
  kShiftJis,
  kEucJp,
  kEucKr,
  kXUserDefined,
  kUnsupported,  ///< one of the WHATWG list that is not read here
};

/// One encoding: its name and, when single-byte, its characters for the
/// bytes 0x80 to 0xFF.
struct EncodingEntry {
  const char* name;
  EncodingKind kind;
  const std::uint16_t* high_bytes;
};

/// A label and the encoding it stands for.
struct EncodingLabel {
  const char* label;
  std::size_t encoding;  ///< its place in kEncodings
};

extern const EncodingEntry kEncodings[];  ///< in the order of the reference's table
extern const std::size_t kEncodingCount;
extern const EncodingLabel kLabels[];  ///< sorted by label
extern const std::size_t kLabelCount;
extern const std::uint16_t kHighBytes[][128];
extern const std::uint16_t kJis0208[11280];  ///< by Shift_JIS pointer (EUC-JP's are the first 8836)
extern const std::uint16_t kJis0212[8836];
extern const std::uint16_t kEucKr[23940];

}  // namespace web::encoding_tables
