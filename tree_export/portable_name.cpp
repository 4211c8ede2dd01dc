// Readable, portable and comparable names of the exported tree.
#include "tree_export/portable_name.h"

#include <algorithm>

#include "text/ascii.h"
#include "text/case_fold.h"
#include "text/utf8.h"

namespace tree_export {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool starts_escape(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && text[at] == '%' && hex_value(text[at + 1]) >= 0 &&
         hex_value(text[at + 2]) >= 0;
}

void append_escaped(unsigned char byte, std::string* out) {
  out->push_back('%');
  out->push_back(kHexDigits[byte >> 4]);
  out->push_back(kHexDigits[byte & 0xF]);
}

/// Whether a byte is one of the ASCII characters that may stand in a name.
bool is_plain_ascii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte >= 0x7F) return false;
  switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
      return false;
    default:
      return true;
  }
}

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

/// Appends `text`, valid UTF-8, case folded and in NFC, the dotless ı read
/// as i.
void append_folded_utf8(std::string_view text, std::string* key) {
  constexpr std::string_view kDotlessSmallI = "\xC4\xB1";
  if (text.find(kDotlessSmallI) == std::string_view::npos) {
    text::append_folded_nfc(text, key);
    return;
  }
  std::string dotted;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t found = std::min(text.find(kDotlessSmallI, at), text.size());
    dotted.append(text.substr(at, found - at));
    if (found < text.size()) dotted.push_back('i');
    at = found + kDotlessSmallI.size();
  }
  text::append_folded_nfc(dotted, key);
}

/// Appends a piece of a name folded: its runs of UTF-8, and each byte
/// between them that starts no UTF-8 sequence as it is.
void append_folded_piece(std::string_view piece, std::string* key) {
  std::size_t run = 0;
  for (std::size_t at = 0; at < piece.size();) {
    char32_t code_point = 0;
    const std::size_t length = text::decode_utf8(piece.substr(at), &code_point);
    if (length != 0) {
      at += length;
      continue;
    }
    append_folded_utf8(piece.substr(run, at - run), key);
    key->push_back(piece[at]);
    run = ++at;
  }
  append_folded_utf8(piece.substr(run), key);
}

}  // namespace

bool may_stand_in_name(char32_t c) {
  if (c < 0x80) return is_plain_ascii(static_cast<char>(c));
  const bool decomposed_part =
      (c >= 0x300 && c <= 0x36F) || (c >= 0x1100 && c <= 0x11FF) || c == 0x3099 || c == 0x309A;
  return c > 0x9F && !decomposed_part;
}

void append_readable_name(std::string_view encoded, std::string* name) {
  name->reserve(name->size() + encoded.size());
  std::size_t at = 0;
  // The byte at `at`, decoded when it starts an escape, and how many bytes
  // of `encoded` it takes.
  const auto byte_at = [&encoded](std::size_t i, std::size_t* width) {
    if (starts_escape(encoded, i)) {
      *width = 3;
      return static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2]));
    }
    *width = 1;
    return encoded[i];
  };
  while (at < encoded.size()) {
    std::size_t run = at;
    while (run < encoded.size() && encoded[run] != '%' && is_plain_ascii(encoded[run])) ++run;
    name->append(encoded.substr(at, run - at));
    at = run;
    if (at == encoded.size()) break;
    // Up to four bytes, enough for one UTF-8 sequence, each decoded or raw.
    char bytes[4];
    std::size_t ends[4];
    std::size_t count = 0;
    for (std::size_t next = at; count < 4 && next < encoded.size(); ++count) {
      std::size_t width = 0;
      bytes[count] = byte_at(next, &width);
      next += width;
      ends[count] = next;
    }
    char32_t code_point = 0;
    const std::size_t length = text::decode_utf8(std::string_view(bytes, count), &code_point);
    if (length != 0 && may_stand_in_name(code_point)) {
      name->append(bytes, length);
    } else {
      for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
        append_escaped(static_cast<unsigned char>(bytes[i]), name);
      }
    }
    at = ends[std::max<std::size_t>(length, 1) - 1];
  }
}

bool is_device_name(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  if (base.size() < 3 || base.size() > 7) return false;
  for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (text::same_ignoring_ascii_case(base, device)) return true;
  }
  if (base.size() < 4) return false;
  const std::string_view stem = base.substr(0, 3);
  if (!text::same_ignoring_ascii_case(stem, "com") &&
      !text::same_ignoring_ascii_case(stem, "lpt")) {
    return false;
  }
  const std::string_view number = base.substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

void make_portable(std::string* name) {
  if (name->empty()) {
    *name = "_";
    return;
  }
  const char last = name->back();
  if (last == '.' || last == ' ') {
    name->pop_back();
    append_escaped(static_cast<unsigned char>(last), name);
  }
  if (is_device_name(*name)) name->insert(std::min(name->find('.'), name->size()), "_");
}

void append_case_key(std::string_view name, std::string* key) {
  key->reserve(key->size() + name.size());
  // The name is folded in pieces that end between two ASCII characters,
  // which no folding or composing crosses: no ASCII character decomposes, and
  // each is a starter that composes with no other. A piece of one ASCII
  // character is lowered here, without a call to the Unicode library.
  std::size_t start = 0;
  for (std::size_t at = 1; at <= name.size(); ++at) {
    if (at < name.size() && !(is_ascii(name[at - 1]) && is_ascii(name[at]))) continue;
    if (at - start == 1 && is_ascii(name[start])) {
      key->push_back(text::ascii_lower(name[start]));
    } else {
      append_folded_piece(name.substr(start, at - start), key);
    }
    start = at;
  }
}

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

std::string hash_mark(std::string_view bytes) {
  const std::uint64_t hash = fnv1a64(bytes);
  auto folded = static_cast<std::uint32_t>((hash >> 32) ^ hash);
  std::string mark = "~00000000";
  for (std::size_t i = 8; i > 0; --i, folded >>= 4) mark[i] = "0123456789abcdef"[folded & 0xF];
  return mark;
}

std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return name.size();
  const std::size_t length = name.size() - dot - 1;
  return length >= 1 && length <= 15 ? dot : name.size();
}

std::string fit_name(std::string_view base, std::string_view mark, std::string_view extension,
                     std::size_t budget) {
  const std::size_t fixed = mark.size() + extension.size();
  std::size_t keep = base.size();
  if (keep + fixed > budget) {
    keep = budget > fixed ? budget - fixed : 0;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    for (std::size_t back = 1; back <= 2 && back <= keep; ++back) {
      if (starts_escape(base, keep - back)) {
        keep -= back;
        break;
      }
    }
  }
  std::string name;
  name.reserve(keep + fixed);
  name.append(base.substr(0, keep)).append(mark).append(extension);
  return name;
}

}  // namespace tree_export
