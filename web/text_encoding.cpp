/*
 * Finds which character encoding a page uses and converts between that encoding and Unicode.
 * Labels resolve through a sorted table to TextEncoding objects that live in one shared table,
 * built on first use, so callers hold pointers to them. Decoding and encoding switch on the kind
 * of the table entry; the double-byte encoders search reverse indexes, also built on first use,
 * made from the decoding tables. For a page, the byte order mark is tried first, then the charset
 * of the content type, a scan for meta tags and at last the caller's fallback.
 */
#include "web/text_encoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "text/ascii.h"
#include "web/text_encoding_tables.h"

namespace web {

using encoding_tables::EncodingEntry;
using encoding_tables::EncodingKind;

/// One TextEncoding for each entry of the generated table.
struct TextEncodingTable {
  // In the order of kEncodings, so that the index stored with a label also picks its entry here.
  // It is not changed after construction, which keeps the pointers that for_label hands out valid.
  std::vector<TextEncoding> encodings;

  TextEncodingTable() {
    encodings.reserve(encoding_tables::kEncodingCount);
    for (std::size_t i = 0; i < encoding_tables::kEncodingCount; ++i) {
      encodings.push_back(TextEncoding(&encoding_tables::kEncodings[i]));
    }
  }

  // An unknown name gives the first encoding instead of an error, so a misspelt name goes
  // unnoticed. The comparison is case-sensitive.
  const TextEncoding& named(std::string_view name) const {
    for (const TextEncoding& encoding : encodings) {
      if (encoding.name() == name) return encoding;
    }
    return encodings.front();
  }

  static const TextEncodingTable& get() {
    static const TextEncodingTable table;
    return table;
  }
};

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool in(unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; }

/// Every pointer of a double-byte index by the code point it stands for,
/// the first pointer of each code point only, sorted by code point.
using ReverseIndex = std::vector<std::pair<char32_t, std::uint16_t>>;

// Inverts a decoding table: the position of a cell is its pointer, and a cell of 0 stands for no
// character and is left out. Pointers are stored in 16 bits, so a table may have at most 65536
// cells.
ReverseIndex reverse_index(const std::uint16_t* index, std::size_t size,
                           bool (*skipped)(std::size_t pointer)) {
  ReverseIndex reverse;
  for (std::size_t pointer = 0; pointer < size; ++pointer) {
    if (index[pointer] != 0 && !skipped(pointer)) {
      reverse.emplace_back(index[pointer], static_cast<std::uint16_t>(pointer));
    }
  }
  // Stable, so that each code point's first pointer comes first.
  std::stable_sort(reverse.begin(), reverse.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Equal code points are now side by side, and unique keeps the first of each group, which is the
  // lowest pointer.
  reverse.erase(std::unique(reverse.begin(), reverse.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                reverse.end());
  return reverse;
}

/// The pointer of `code_point` in a reverse index, or -1.
long pointer_of(const ReverseIndex& reverse, char32_t code_point) {
  const auto found = std::lower_bound(
      reverse.begin(), reverse.end(), code_point,
      [](const std::pair<char32_t, std::uint16_t>& entry, char32_t c) { return entry.first < c; });
  return found != reverse.end() && found->first == code_point ? found->second : -1;
}

/// Shift_JIS encodes by the first pointer of a code point outside 8272-8835,
/// the rows that repeat the later IBM extensions.
const ReverseIndex& shift_jis_pointers() {
  static const ReverseIndex reverse =
      reverse_index(encoding_tables::kJis0208, std::size(encoding_tables::kJis0208),
                    [](std::size_t pointer) { return pointer >= 8272 && pointer <= 8835; });
  return reverse;
}

/// EUC-JP encodes by the first pointer of a code point, of the pointers its
/// two bytes can reach.
const ReverseIndex& euc_jp_pointers() {
  // 8836 is 94 * 94: the row byte and the cell byte each run from 0xA1 to 0xFE. The table goes on
  // beyond that for Shift_JIS.
  static const ReverseIndex reverse =
      reverse_index(encoding_tables::kJis0208, 8836, [](std::size_t) { return false; });
  return reverse;
}

const ReverseIndex& euc_kr_pointers() {
  static const ReverseIndex reverse =
      reverse_index(encoding_tables::kEucKr, std::size(encoding_tables::kEucKr),
                    [](std::size_t) { return false; });
  return reverse;
}

// Copies well-formed stretches whole: `copied` marks the end of the input already dealt with, and
// a malformed sequence first flushes the stretch before it. For the bytes 61 E2 82 41,
// next_code_point gives up at 41 without consuming it, so the output is "a", one U+FFFD and "A".
void decode_utf8(std::string_view bytes, std::string* out) {
  std::size_t copied = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    if (next_code_point(bytes, &at) != kNotUtf8) continue;
    out->append(bytes.substr(copied, start - copied));
    text::append_utf8(kReplacement, out);
    copied = at;
  }
  out->append(bytes.substr(copied));
}

void decode_single_byte(const std::uint16_t* high_bytes, std::string_view bytes, std::string* out) {
  for (char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out->push_back(c);
    } else {
      // The table covers only 0x80 to 0xFF, hence the offset; a cell of 0 is a byte that the
      // encoding leaves undefined.
      const char32_t code_point = high_bytes[byte - 0x80];
      text::append_utf8(code_point != 0 ? code_point : kReplacement, out);
    }
  }
}

void decode_x_user_defined(std::string_view bytes, std::string* out) {
  for (char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out->push_back(c);
    } else {
      // 0x80 to 0xFF become U+F780 to U+F7FF, in the private use area, from which encode can
      // restore each byte.
      text::append_utf8(0xF780 + byte - 0x80, out);
    }
  }
}

// The double-byte decoders read a lead byte, then the next byte; when the
// two stand for no character, the second byte, if ASCII, is read again on
// its own.

/// Appends what a lead and the byte after it, `second`, decode to:
/// `code_point`, or an error when it is 0. Returns how many bytes after the
/// lead that takes: the second byte, unless it is ASCII and ends in an error.
std::size_t append_pair(char32_t code_point, unsigned second, std::string* out) {
  if (code_point != 0) {
    text::append_utf8(code_point, out);
    return 1;
  }
  text::append_utf8(kReplacement, out);
  return second >= 0x80 ? 1 : 0;
}

void decode_shift_jis(std::string_view bytes, std::string* out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned lead = static_cast<unsigned char>(bytes[i]);
    // 0x80 passes as U+0080 here, while both EUC decoders treat it as an error.
    if (lead <= 0x80) {
      text::append_utf8(lead, out);
    } else if (in(lead, 0xA1, 0xDF)) {
      // One byte is a whole character here: 0xA1 to 0xDF are the half-width forms U+FF61 to
      // U+FF9F.
      text::append_utf8(0xFF61 - 0xA1 + lead, out);
    } else if (!in(lead, 0x81, 0x9F) && !in(lead, 0xE0, 0xFC)) {
      text::append_utf8(kReplacement, out);
    } else if (i + 1 == bytes.size()) {
      text::append_utf8(kReplacement, out);
    } else {
      const unsigned trail = static_cast<unsigned char>(bytes[i + 1]);
      char32_t code_point = 0;
      if (in(trail, 0x40, 0x7E) || in(trail, 0x80, 0xFC)) {
        // Leads 0x81-0x9F and 0xE0-0xFC are closed up into rows 0-30 and 31-59 of 188 cells, and
        // the trail skips 0x7F. For 82 A0, the row is 1 and the cell 0xA0 - 0x41 = 95, so the
        // pointer is 283, the hiragana U+3042.
        const unsigned pointer =
            (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + trail - (trail < 0x7F ? 0x40 : 0x41);
        // Pointers 8836 to 10715 are computed, not looked up: they are user-defined characters and
        // map to U+E000 to U+E757.
        code_point =
            in(pointer, 8836, 10715) ? 0xE000 + pointer - 8836 : encoding_tables::kJis0208[pointer];
      }
      // The loop's own step covers the lead, so this adds the trail or nothing. For 82 22, the
      // result is U+FFFD and then the quote itself, so a stray lead byte can't swallow the end of
      // an attribute.
      i += append_pair(code_point, trail, out);
    }
  }
}

void decode_euc_jp(std::string_view bytes, std::string* out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out->push_back(static_cast<char>(lead));
      continue;
    }
    if (lead != 0x8E && lead != 0x8F && !in(lead, 0xA1, 0xFE)) {
      text::append_utf8(kReplacement, out);
      continue;
    }
    if (i + 1 == bytes.size()) {
      text::append_utf8(kReplacement, out);
      break;
    }
    unsigned second = static_cast<unsigned char>(bytes[i + 1]);
    if (lead == 0x8E && in(second, 0xA1, 0xDF)) {
      text::append_utf8(0xFF61 - 0xA1 + second, out);
      ++i;
      continue;
    }
    // After 0x8F, a byte from 0xA1 leads a character of JIS X 0212.
    unsigned row = lead;
    const std::uint16_t* index = encoding_tables::kJis0208;
    if (lead == 0x8F && in(second, 0xA1, 0xFE)) {
      // Moves on to the second byte, so that the step at the end counts from there as for a
      // two-byte character: when the third byte is ASCII and the lookup fails, only that third
      // byte is read again.
      ++i;
      if (i + 1 == bytes.size()) {
        text::append_utf8(kReplacement, out);
        break;
      }
      row = second;
      second = static_cast<unsigned char>(bytes[i + 1]);
      index = encoding_tables::kJis0212;
    }
    char32_t code_point = 0;
    // 0x8E or 0x8F without a fitting second byte arrives here as the row and fails this test, so
    // code_point stays 0 and append_pair reports the error. For A4 A2, the pointer is 3 * 94 + 1 =
    // 283.
    if (in(row, 0xA1, 0xFE) && in(second, 0xA1, 0xFE)) {
      code_point = index[(row - 0xA1) * 94 + second - 0xA1];
    }
    i += append_pair(code_point, second, out);
  }
}

void decode_euc_kr(std::string_view bytes, std::string* out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out->push_back(static_cast<char>(lead));
    } else if (!in(lead, 0x81, 0xFE) || i + 1 == bytes.size()) {
      text::append_utf8(kReplacement, out);
    } else {
      const unsigned trail = static_cast<unsigned char>(bytes[i + 1]);
      char32_t code_point = 0;
      // Each lead has 190 cells, for the trails 0x41 to 0xFE. For B0 A1, the pointer is 47 * 190 +
      // 96 = 9026. A trail outside the range leaves code_point 0, which is an error.
      if (in(trail, 0x41, 0xFE))
        code_point = encoding_tables::kEucKr[(lead - 0x81) * 190 + trail - 0x41];
      i += append_pair(code_point, trail, out);
    }
  }
}

// UTF-8 needs at most four bytes for a code point up to U+10FFFF, which is what `out` holds; a
// greater value must not be passed.
std::size_t encode_utf8(char32_t code_point, unsigned char out[4]) {
  std::string bytes;
  text::append_utf8(code_point, &bytes);
  std::memcpy(out, bytes.data(), bytes.size());
  return bytes.size();
}

std::size_t two_bytes(unsigned lead, unsigned trail, unsigned char out[4]) {
  out[0] = static_cast<unsigned char>(lead);
  out[1] = static_cast<unsigned char>(trail);
  return 2;
}

// Returns the number of bytes written, or 0 with `out` untouched when the encoding has no form for
// the code point. The two EUC encoders do the same.
std::size_t encode_shift_jis(char32_t code_point, unsigned char out[4]) {
  if (code_point <= 0x80) {
    out[0] = static_cast<unsigned char>(code_point);
    return 1;
  }
  // The yen sign and the overline take the bytes of the backslash and the tilde. This doesn't
  // round-trip: decoding gives the ASCII characters back.
  if (code_point == 0xA5 || code_point == 0x203E) {
    out[0] = code_point == 0xA5 ? 0x5C : 0x7E;
    return 1;
  }
  if (in(code_point, 0xFF61, 0xFF9F)) {
    out[0] = static_cast<unsigned char>(code_point - 0xFF61 + 0xA1);
    return 1;
  }
  // The minus sign is looked up as the full-width hyphen-minus, so both encode to the same bytes.
  if (code_point == 0x2212) code_point = 0xFF0D;
  const long pointer = pointer_of(shift_jis_pointers(), code_point);
  if (pointer < 0) return 0;
  const unsigned lead = static_cast<unsigned>(pointer) / 188;
  const unsigned trail = static_cast<unsigned>(pointer) % 188;
  // Undoes the arithmetic of decode_shift_jis: pointer 283 is row 1, cell 95, which gives 82 A0.
  // Rows from 31 jump over the single-byte range, and cells from 63 jump over 0x7F.
  return two_bytes(lead + (lead < 0x1F ? 0x81 : 0xC1), trail + (trail < 0x3F ? 0x40 : 0x41), out);
}

std::size_t encode_euc_jp(char32_t code_point, unsigned char out[4]) {
  if (code_point < 0x80) {
    out[0] = static_cast<unsigned char>(code_point);
    return 1;
  }
  if (code_point == 0xA5 || code_point == 0x203E) {
    out[0] = code_point == 0xA5 ? 0x5C : 0x7E;
    return 1;
  }
  // The 0x8E prefix marks a half-width character of two bytes, the form that decode_euc_jp reads
  // back.
  if (in(code_point, 0xFF61, 0xFF9F)) return two_bytes(0x8E, code_point - 0xFF61 + 0xA1, out);
  if (code_point == 0x2212) code_point = 0xFF0D;
  const long pointer = pointer_of(euc_jp_pointers(), code_point);
  // The reverse index covers JIS X 0208 only, so a character found only in JIS X 0212 can't be
  // encoded, although the decoder reads it after 0x8F.
  if (pointer < 0) return 0;
  return two_bytes(static_cast<unsigned>(pointer) / 94 + 0xA1,
                   static_cast<unsigned>(pointer) % 94 + 0xA1, out);
}

std::size_t encode_euc_kr(char32_t code_point, unsigned char out[4]) {
  if (code_point < 0x80) {
    out[0] = static_cast<unsigned char>(code_point);
    return 1;
  }
  const long pointer = pointer_of(euc_kr_pointers(), code_point);
  if (pointer < 0) return 0;
  // Pointer 9026 gives 47 and 96, hence B0 A1, the reverse of decode_euc_kr.
  return two_bytes(static_cast<unsigned>(pointer) / 190 + 0x81,
                   static_cast<unsigned>(pointer) % 190 + 0x41, out);
}

/// The label from `text` at `at`: its bytes up to white space, ';' or the
/// end, as the content of a meta reads it.
const TextEncoding* encoding_after(std::string_view text, std::size_t at);

}  // namespace

// White space around the label and the case of its letters don't count. An empty, overlong or
// unknown label gives null, which callers use to move on to their next source.
const TextEncoding* TextEncoding::for_label(std::string_view label) {
  while (!label.empty() && is_ascii_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_space(label.back())) label.remove_suffix(1);
  char lower[32];
  // This test must come before the copy, which has room for 32 bytes.
  if (label.empty() || label.size() > sizeof lower) return nullptr;
  for (std::size_t i = 0; i < label.size(); ++i) lower[i] = text::ascii_lower(label[i]);
  const std::string_view key(lower, label.size());
  const auto* begin = encoding_tables::kLabels;
  const auto* end = begin + encoding_tables::kLabelCount;
  // The binary search relies on kLabels being sorted by byte value, with its labels in lower case
  // like the key.
  const auto* found = std::lower_bound(
      begin, end, key, [](const encoding_tables::EncodingLabel& entry, std::string_view k) {
        return entry.label < k;
      });
  if (found == end || found->label != key) return nullptr;
  return &TextEncodingTable::get().encodings[found->encoding];
}

const TextEncoding& TextEncoding::utf8() {
  // The search by name runs once, on the first call; the reference stays good because the table is
  // never changed.
  static const TextEncoding& encoding = TextEncodingTable::get().named("utf-8");
  return encoding;
}

const TextEncoding& TextEncoding::windows_1252() {
  static const TextEncoding& encoding = TextEncodingTable::get().named("windows-1252");
  return encoding;
}

std::string_view TextEncoding::name() const { return entry_->name; }

bool TextEncoding::is_supported() const { return entry_->kind != EncodingKind::kUnsupported; }

// Appends to `utf8` and leaves what it already holds in place. A byte order mark at the start is
// not removed.
void TextEncoding::decode(std::string_view bytes, std::string* utf8) const {
  switch (entry_->kind) {
    case EncodingKind::kUtf8:
      return decode_utf8(bytes, utf8);
    case EncodingKind::kSingleByte:
      return decode_single_byte(entry_->high_bytes, bytes, utf8);
    case EncodingKind::kXUserDefined:
      return decode_x_user_defined(bytes, utf8);
    case EncodingKind::kShiftJis:
      return decode_shift_jis(bytes, utf8);
    case EncodingKind::kEucJp:
      return decode_euc_jp(bytes, utf8);
    case EncodingKind::kEucKr:
      return decode_euc_kr(bytes, utf8);
    case EncodingKind::kUnsupported:
      break;
  }
  // Bytes of an unsupported encoding go through unchanged, so the result need not be UTF-8;
  // is_supported tells this case apart.
  utf8->append(bytes);
}

std::size_t TextEncoding::encode(char32_t code_point, unsigned char out[4]) const {
  switch (entry_->kind) {
    case EncodingKind::kSingleByte:
      if (code_point < 0x80) {
        out[0] = static_cast<unsigned char>(code_point);
        return 1;
      }
      // An undefined cell is 0 and can't match, as the code point is at least 0x80 here. The
      // position is the byte less 0x80: cell 5 is byte 0x85.
      for (unsigned byte = 0; byte < 128; ++byte) {
        if (entry_->high_bytes[byte] == code_point) {
          out[0] = static_cast<unsigned char>(byte + 0x80);
          return 1;
        }
      }
      return 0;
    case EncodingKind::kXUserDefined:
      if (code_point < 0x80 || in(code_point, 0xF780, 0xF7FF)) {
        // U+F780 - 0xF700 is 0x80, the inverse of the mapping in decode_x_user_defined.
        out[0] = static_cast<unsigned char>(code_point < 0x80 ? code_point : code_point - 0xF700);
        return 1;
      }
      return 0;
    case EncodingKind::kShiftJis:
      return encode_shift_jis(code_point, out);
    case EncodingKind::kEucJp:
      return encode_euc_jp(code_point, out);
    case EncodingKind::kEucKr:
      return encode_euc_kr(code_point, out);
    case EncodingKind::kUtf8:
    case EncodingKind::kUnsupported:
      break;
  }
  return encode_utf8(code_point, out);
}

// Reads one UTF-8 sequence and moves `*at` past it; `*at` must be below the size of the text. On
// failure, it has passed the lead and the bytes that fitted, but not the one that didn't, so a
// caller can resume there and always makes progress.
char32_t next_code_point(std::string_view text, std::size_t* at) {
  const unsigned lead = static_cast<unsigned char>(text[*at]);
  ++*at;
  if (lead < 0x80) return lead;
  std::size_t needed;
  char32_t code_point;
  // The range allowed for the next byte. Only the second byte of a sequence can have a narrower
  // one, set by its lead.
  unsigned lower = 0x80, upper = 0xBF;
  if (in(lead, 0xC2, 0xDF)) {
    needed = 1;
    code_point = lead & 0x1F;
  } else if (in(lead, 0xE0, 0xEF)) {
    // After 0xE0, a lower second byte would be an overlong form; after 0xED, a higher one would be
    // a surrogate.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    needed = 2;
    code_point = lead & 0xF;
  } else if (in(lead, 0xF0, 0xF4)) {
    // After 0xF0, a lower second byte would be overlong; after 0xF4, a higher one would go beyond
    // U+10FFFF.
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    needed = 3;
    code_point = lead & 0x7;
  } else {
    // A continuation byte without a lead, or one of C0, C1 and F5 to FF, which can't start a
    // sequence.
    return kNotUtf8;
  }
  for (; needed > 0; --needed) {
    if (*at == text.size()) return kNotUtf8;
    const unsigned byte = static_cast<unsigned char>(text[*at]);
    if (!in(byte, lower, upper)) return kNotUtf8;
    lower = 0x80;
    upper = 0xBF;
    // Each further byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    code_point = (code_point << 6) | (byte & 0x3F);
    ++*at;
  }
  return code_point;
}

// ---- A page's encoding ----

namespace {

bool is_prescan_space(char c) { return is_ascii_space(c); }

/// Appends the lower case of `c` to `text`, unless `text` is null (an
/// attribute that is only skipped).
void keep(std::string* text, char c) {
  if (text != nullptr) text->push_back(text::ascii_lower(c));
}

/// The prescan's reading of one attribute of a tag, from `*at` on: false
/// when there is none (a '>' or the end comes first). Names and values are
/// lower-cased, as only ASCII words are looked for in them; both are null
/// for the attributes of a tag that is not a meta.
bool next_prescan_attribute(std::string_view head, std::size_t* at, std::string* name,
                            std::string* value) {
  std::size_t& p = *at;
  if (name != nullptr) name->clear();
  if (value != nullptr) value->clear();
  std::size_t name_size = 0;
  while (p < head.size() && (is_prescan_space(head[p]) || head[p] == '/')) ++p;
  // `*at` stays on the '>', which lets the caller tell the end of the tag from the end of the
  // input.
  if (p >= head.size() || head[p] == '>') return false;
  for (;; ++p) {
    if (p >= head.size()) return false;
    const char c = head[p];
    // An '=' at the very start belongs to the name; only a later one begins the value.
    if (c == '=' && name_size > 0) {
      ++p;
      break;
    }
    if (is_prescan_space(c)) {
      while (p < head.size() && is_prescan_space(head[p])) ++p;
      if (p >= head.size()) return false;
      // An attribute without a value: `p` is already at the start of the next one and must not
      // move.
      if (head[p] != '=') return true;
      ++p;
      break;
    }
    // The '/' or '>' is left for the next call, which skips the one and stops at the other.
    if (c == '/' || c == '>') return true;
    keep(name, c);
    ++name_size;
  }
  while (p < head.size() && is_prescan_space(head[p])) ++p;
  if (p >= head.size()) return false;
  // Inside quotes, '>' and white space are part of the value, so they don't end the tag or the
  // attribute.
  if (head[p] == '"' || head[p] == '\'') {
    const char quote = head[p];
    for (++p; p < head.size(); ++p) {
      if (head[p] == quote) {
        ++p;
        return true;
      }
      keep(value, head[p]);
    }
    return false;
  }
  if (head[p] == '>') return true;
  // Unquoted, a '/' is part of the value, as in content=text/html; only white space or '>' ends
  // it.
  for (; p < head.size(); ++p) {
    if (is_prescan_space(head[p]) || head[p] == '>') return true;
    keep(value, head[p]);
  }
  return false;
}

const TextEncoding* encoding_after(std::string_view text, std::size_t at) {
  // Requires `at` to be within the text. In "utf-8;x" from 0, the label is "utf-8"; when a ';'
  // comes at once, it is empty and for_label gives null.
  std::size_t end = at;
  while (end < text.size() && !is_ascii_space(text[end]) && text[end] != ';') ++end;
  return TextEncoding::for_label(text.substr(at, end - at));
}

/// The encoding named by "charset=" in the content of a meta, as browsers
/// read it there; null when none.
const TextEncoding* encoding_of_meta_content(std::string_view content) {
  std::size_t position = 0;
  for (;;) {
    std::size_t found = std::string_view::npos;
    for (std::size_t i = position; i + 7 <= content.size(); ++i) {
      if (text::starts_ignoring_ascii_case(content, i, "charset")) {
        found = i;
        break;
      }
    }
    if (found == std::string_view::npos) return nullptr;
    position = found + 7;
    while (position < content.size() && is_ascii_space(content[position])) ++position;
    if (position >= content.size()) return nullptr;
    // This "charset" was just a word, so the search resumes after it: in "charset charset=utf-8",
    // the second one counts.
    if (content[position] != '=') continue;
    ++position;
    while (position < content.size() && is_ascii_space(content[position])) ++position;
    if (position >= content.size()) return nullptr;
    const char first = content[position];
    if (first == '"' || first == '\'') {
      // A quoted label must be closed by the same quote; without that, the whole content names no
      // encoding.
      const std::size_t closing = content.find(first, position + 1);
      if (closing == std::string_view::npos) return nullptr;
      return TextEncoding::for_label(content.substr(position + 1, closing - position - 1));
    }
    return encoding_after(content, position);
  }
}

/// What a page declares its encoding in a meta may not be: a page that
/// could be read as UTF-16 would have no ASCII tags, so the declaration
/// means UTF-8, and x-user-defined means windows-1252.
const TextEncoding* as_declared_in_meta(const TextEncoding* encoding) {
  if (encoding == nullptr) return nullptr;
  if (encoding->name() == "utf-16be" || encoding->name() == "utf-16le") {
    return &TextEncoding::utf8();
  }
  if (encoding->name() == "x-user-defined") return &TextEncoding::windows_1252();
  return encoding;
}

/// Reads the attributes of a meta from `*at` on; the encoding it declares,
/// or null.
const TextEncoding* meta_encoding(std::string_view head, std::size_t* at) {
  std::vector<std::string> names;
  std::string name, value;
  bool got_pragma = false;
  // Whether the encoding counts only beside http-equiv="content-type": yes when it came from
  // content, no when it came from a charset attribute. Attributes may come in any order, so this
  // is settled after the loop.
  int need_pragma = -1;  // unknown, no, yes
  const TextEncoding* charset = nullptr;
  while (next_prescan_attribute(head, at, &name, &value)) {
    // The first attribute of a name wins, and repeats are ignored.
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    if (name == "http-equiv") {
      if (value == "content-type") got_pragma = true;
    } else if (name == "content") {
      if (charset == nullptr) {
        charset = encoding_of_meta_content(value);
        if (charset != nullptr) need_pragma = 1;
      }
    } else if (name == "charset") {
      // Replaces what content gave, even by null when the label is unknown.
      charset = TextEncoding::for_label(value);
      need_pragma = 0;
    }
  }
  if (need_pragma == -1 || (need_pragma == 1 && !got_pragma)) return nullptr;
  return as_declared_in_meta(charset);
}

/// Whether `head` holds "<meta" in any case: without one, the prescan finds
/// nothing, and most pages are spared it.
bool may_hold_meta(std::string_view head) {
  for (std::size_t p = head.find('<'); p != std::string_view::npos; p = head.find('<', p + 1)) {
    if (text::starts_ignoring_ascii_case(head, p, "<meta")) return true;
  }
  return false;
}

}  // namespace

const TextEncoding* prescan_meta_encoding(std::string_view head) {
  head = head.substr(0, std::min(head.size(), kPrescanBytes));
  if (!may_hold_meta(head)) return nullptr;
  // Each branch leaves `p` on the last byte it has dealt with, and the search for the next '<'
  // starts after it.
  for (std::size_t p = head.find('<'); p < head.size(); p = head.find('<', p + 1)) {
    if (head.compare(p, 4, "<!--") == 0) {
      // Searching from p + 2 lets the dashes that open the comment also close it, so "<!-->" is a
      // whole comment.
      const std::size_t end = head.find("-->", p + 2);
      if (end == std::string_view::npos) return nullptr;
      p = end + 2;
    } else if (text::starts_ignoring_ascii_case(head, p, "<meta") && p + 5 < head.size() &&
               (is_prescan_space(head[p + 5]) || head[p + 5] == '/')) {
      std::size_t at = p + 6;
      // A meta that declares nothing usable doesn't end the scan; a later one may still do so.
      if (const TextEncoding* encoding = meta_encoding(head, &at)) return encoding;
      p = at;
      if (p >= head.size()) return nullptr;
    } else if ((p + 1 < head.size() && text::is_ascii_letter(head[p + 1])) ||
               (p + 2 < head.size() && head[p + 1] == '/' && text::is_ascii_letter(head[p + 2]))) {
      std::size_t at = p + 1;
      while (at < head.size() && !is_prescan_space(head[at]) && head[at] != '>') ++at;
      // The attributes are read and dropped only to find the true end of the tag: a '>' or "<meta"
      // inside a quoted value must not be taken for markup.
      while (next_prescan_attribute(head, &at, nullptr, nullptr)) {
      }
      if (at >= head.size()) return nullptr;
      p = at;
    } else if (p + 1 < head.size() &&
               (head[p + 1] == '!' || head[p + 1] == '/' || head[p + 1] == '?')) {
      // A doctype, a processing instruction or a malformed end tag runs to the next '>', with no
      // regard for quotes.
      const std::size_t end = head.find('>', p + 1);
      if (end == std::string_view::npos) return nullptr;
      p = end;
    }
  }
  return nullptr;
}

// The result points to the shared table or to `fallback` itself, which must therefore outlive it.
PageEncoding find_page_encoding(std::string_view page, std::string_view content_type_charset,
                                const TextEncoding& fallback) {
  if (page.substr(0, 3) == "\xEF\xBB\xBF")
    return {&TextEncoding::utf8(), EncodingSource::kByteOrderMark};
  if (page.substr(0, 2) == "\xFE\xFF") {
    return {TextEncoding::for_label("utf-16be"), EncodingSource::kByteOrderMark};
  }
  if (page.substr(0, 2) == "\xFF\xFE") {
    return {TextEncoding::for_label("utf-16le"), EncodingSource::kByteOrderMark};
  }
  // An empty or unknown charset gives null here, so the page's own meta is tried next.
  if (const TextEncoding* declared = TextEncoding::for_label(content_type_charset)) {
    return {declared, EncodingSource::kContentType};
  }
  if (const TextEncoding* meta = prescan_meta_encoding(page)) return {meta, EncodingSource::kMeta};
  return {&fallback, EncodingSource::kDefault};
}

// Walks the parameters after the first ';' and returns the first charset that isn't empty, its
// case kept; an empty string when there is none. For "text/html; charset=utf-8", it returns
// "utf-8".
std::string charset_of_content_type(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos && at < content_type.size()) {
    ++at;
    while (at < content_type.size() && is_ascii_space(content_type[at])) ++at;
    const std::size_t name_end = content_type.find_first_of(";=", at);
    if (name_end == std::string_view::npos) return std::string();
    // A parameter without '=' is skipped: `at` goes back on the ';', which the loop then steps
    // over.
    if (content_type[name_end] == ';') {
      at = name_end;
      continue;
    }
    const bool is_charset =
        name_end - at == 7 && text::starts_ignoring_ascii_case(content_type, at, "charset");
    std::string value;
    at = name_end + 1;
    if (at < content_type.size() && content_type[at] == '"') {
      for (++at; at < content_type.size() && content_type[at] != '"'; ++at) {
        // A backslash makes the next character literal, so an escaped quote doesn't end the value.
        if (content_type[at] == '\\' && at + 1 < content_type.size()) ++at;
        value.push_back(content_type[at]);
      }
      // Looking for the ';' only after the closing quote keeps one inside the quotes from
      // splitting the parameter.
      at = content_type.find(';', at);
    } else {
      const std::size_t end = content_type.find(';', at);
      value.assign(content_type.substr(
          at, end == std::string_view::npos ? std::string_view::npos : end - at));
      while (!value.empty() && is_ascii_space(value.back())) value.pop_back();
      at = end;
    }
    if (is_charset && !value.empty()) return value;
  }
  return std::string();
}

}  // namespace web
