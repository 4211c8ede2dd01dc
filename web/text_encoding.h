// The text encodings of pages, as browsers read them: which encoding a page
// is in (its byte order mark, the charset of its content type, a
// <meta charset> or http-equiv in its first 1024 bytes, else a fallback,
// windows-1252 unless the caller names another),
// the bytes of a page decoded to UTF-8, and UTF-8 text encoded in a page's
// encoding, as a browser encodes the query of a link.
//
// The encodings read here: UTF-8, every single-byte encoding of the WHATWG
// list (windows-1252 is also what the labels ISO-8859-1 and US-ASCII mean),
// x-user-defined, Shift_JIS, EUC-JP and EUC-KR. The others of the list
// (Big5, GBK, gb18030, ISO-2022-JP, UTF-16BE, UTF-16LE and "replacement")
// are known by their labels but not read: is_supported() tells. The tables
// are generated from Chromium (scripts/generate-text-encodings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace web {

namespace encoding_tables {
struct EncodingEntry;
}

/// One encoding of the WHATWG list. Encodings are compared by address.
class TextEncoding {
 public:
  /// The encoding a label stands for, as browsers read labels (ASCII white
  /// space around it and the case of its letters do not matter); null when
  /// the label names none.
  static const TextEncoding* for_label(std::string_view label);
  static const TextEncoding& utf8();
  static const TextEncoding& windows_1252();

  /// Its name in lower case: "utf-8", "windows-1252", "shift_jis".
  std::string_view name() const;
  /// Whether decode() and encode() know it; when not, a page in it is read
  /// as bytes. In every encoding they know, an ASCII byte stands for its
  /// ASCII character, so that a text of ASCII bytes needs no decoding.
  bool is_supported() const;

  /// Appends `bytes` decoded to UTF-8 as a browser decodes a page, each
  /// error as U+FFFD. For an encoding that is not supported, the bytes are
  /// appended as they are.
  void decode(std::string_view bytes, std::string* utf8) const;
  /// Writes the bytes of one code point in this encoding into `out` and
  /// returns how many there are (1 or 2); 0 when the encoding has no bytes
  /// for it. An encoding that is not supported encodes as UTF-8.
  std::size_t encode(char32_t code_point, unsigned char out[4]) const;

 private:
  friend struct TextEncodingTable;
  explicit TextEncoding(const encoding_tables::EncodingEntry* entry) : entry_(entry) {}
  const encoding_tables::EncodingEntry* entry_;
};

/// What next_code_point() reads where the bytes are no UTF-8.
constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

/// Reads one code point of UTF-8 from `text` at `*at` (before its end) and
/// moves past it; kNotUtf8 where the bytes are no UTF-8, and then past the
/// longest start of a sequence that could have been valid, as browsers read
/// one error of UTF-8.
char32_t next_code_point(std::string_view text, std::size_t* at);

/// Where a page's encoding came from.
enum class EncodingSource : std::uint8_t {
  kByteOrderMark,
  kContentType,  ///< the charset of the content type the server sent
  kMeta,         ///< a <meta> in the page's first 1024 bytes
  kDefault,      ///< none of these: the fallback
};

/// A page's encoding and where it came from.
struct PageEncoding {
  const TextEncoding* encoding;
  EncodingSource source;
};

/// How many of a page's first bytes the meta prescan reads, as browsers do.
constexpr std::size_t kPrescanBytes = 1024;

/// The encoding of a page, found as a browser finds it: a byte order mark,
/// else the charset label of its content type (`content_type_charset`, may
/// be empty) when it names an encoding, else the meta prescan of its first
/// kPrescanBytes, else `fallback`, windows-1252 unless given, as browsers of
/// Western locales read a page that declares none.
PageEncoding find_page_encoding(std::string_view page, std::string_view content_type_charset,
                                const TextEncoding& fallback = TextEncoding::windows_1252());

/// The encoding the <meta> elements of `head` (a page's first bytes) declare,
/// read as browsers prescan a page; null when none does.
const TextEncoding* prescan_meta_encoding(std::string_view head);

/// The value of the charset parameter of a content type
/// ("text/html; charset=shift_jis"), unquoted; empty when it has none.
std::string charset_of_content_type(std::string_view content_type);

}  // namespace web
