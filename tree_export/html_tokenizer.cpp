// The HTML tokenizer: a scan for '<' through text, then the tag, comment and
// raw-text rules of HTML5 read byte by byte over the page in memory.
#include "tree_export/html_tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "tree_export/html_entities.h"
#include "tree_export/text_encoding.h"

namespace tree_export {
namespace {

constexpr std::size_t kEndOfPage = std::string_view::npos;
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

/// HTML5's white space, with the carriage return that its input stream turns
/// into a line feed before tokenizing.
bool is_space(unsigned char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
}

bool is_alpha(unsigned char byte) { return static_cast<unsigned char>((byte | 0x20) - 'a') < 26; }

bool is_digit(unsigned char byte) { return static_cast<unsigned char>(byte - '0') < 10; }

bool is_alphanumeric(unsigned char byte) { return is_alpha(byte) || is_digit(byte); }

char to_lower(unsigned char byte) {
  return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
}

/// What a byte ends inside a tag, one bit each in kTagBytes.
enum TagByte : std::uint8_t {
  kEndsTagName = 1,        ///< white space, '/' and '>'
  kEndsAttributeName = 2,  ///< those and '='
  kEndsUnquotedValue = 4,  ///< white space and '>'
};

constexpr std::array<std::uint8_t, 256> make_tag_bytes() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned char byte : {' ', '\t', '\n', '\f', '\r'}) {
    table[byte] = kEndsTagName | kEndsAttributeName | kEndsUnquotedValue;
  }
  table['/'] = kEndsTagName | kEndsAttributeName;
  table['>'] = kEndsTagName | kEndsAttributeName | kEndsUnquotedValue;
  table['='] = kEndsAttributeName;
  return table;
}

constexpr std::array<std::uint8_t, 256> kTagBytes = make_tag_bytes();

bool ends(char byte, TagByte what) {
  return (kTagBytes[static_cast<unsigned char>(byte)] & what) != 0;
}

/// Sets `name` to the bytes of a tag or attribute name as HTML5 reads them:
/// ASCII letters in lower case, a NUL byte as U+FFFD.
void assign_name(std::string_view bytes, std::string* name) {
  // Tags repeat their names, so the name is often the one already there.
  if (name->size() == bytes.size()) {
    std::size_t i = 0;
    while (i < bytes.size() && bytes[i] != 0 &&
           to_lower(static_cast<unsigned char>(bytes[i])) == (*name)[i])
      ++i;
    if (i == bytes.size()) return;
  }
  name->assign(bytes.data(), bytes.size());
  bool has_nul = false;
  for (char& c : *name) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    } else if (c == 0) {
      has_nul = true;
    }
  }
  if (!has_nul) return;
  std::string replaced;
  for (char c : *name) {
    if (c == 0) {
      replaced.append(kReplacementCharacter);
    } else {
      replaced.push_back(c);
    }
  }
  *name = std::move(replaced);
}

/// Whether `page` holds `lower_name` at `at` in any ASCII letter case.
bool has_name_at(std::string_view page, std::size_t at, std::string_view lower_name) {
  if (at > page.size() || page.size() - at < lower_name.size()) return false;
  for (std::size_t k = 0; k < lower_name.size(); ++k) {
    if (to_lower(static_cast<unsigned char>(page[at + k])) != lower_name[k]) return false;
  }
  return true;
}

/// The position just after the first '>' from `from` on, or the page's end.
std::size_t after_next_greater_than(std::string_view page, std::size_t from) {
  if (from >= page.size()) return page.size();
  const void* found = std::memchr(page.data() + from, '>', page.size() - from);
  if (found == nullptr) return page.size();
  return static_cast<std::size_t>(static_cast<const char*>(found) - page.data()) + 1;
}

/// The first position from `from` on that holds `a` or `b`, or the page's end.
std::size_t find_either(std::string_view page, std::size_t from, char a, char b) {
  for (; from < page.size(); ++from) {
    if (page[from] == a || page[from] == b) return from;
  }
  return page.size();
}

/// Reads the attribute name that starts at `at` into a new attribute, and
/// returns where the name ends. The first byte belongs to the name whatever
/// it is (so `=` can start one); '"', '\'' and '<' are part of names too.
std::size_t read_attribute_name(std::string_view page, std::size_t at, bool copy,
                                HtmlAttribute* attribute) {
  attribute->name_begin = at;
  std::size_t i = at + 1;
  while (i < page.size() && !ends(page[i], kEndsAttributeName)) ++i;
  if (copy) assign_name(page.substr(at, i - at), &attribute->name);
  attribute->name_end = i;
  return i;
}

/// What a tag's reading keeps.
enum class TagReading {
  kCopiedNames,  ///< everything, the names lower-cased into their strings
  kSpans,        ///< everything but the names' strings, and duplicates stay
  kEnd,          ///< only where the tag ends: an end tag
};

/// Whether attribute `count` of `tag` has the name of an earlier one.
bool repeats_a_name(const HtmlStartTag& tag, std::size_t count) {
  const std::string& name = tag.attributes[count].name;
  for (std::size_t k = 0; k < count; ++k) {
    if (tag.attributes[k].name == name) return true;
  }
  return false;
}

/// read_tag() but for the size of `tag->attributes`: the first `*count` of
/// them are the tag's, the others left over from an earlier tag, so that
/// their names' storage serves again.
std::size_t read_tag_attributes(std::string_view page, std::size_t at, HtmlStartTag* tag,
                                TagReading reading, std::size_t* count) {
  const std::size_t size = page.size();
  tag->self_closing = false;
  std::size_t i = at;
  while (i < size && !ends(page[i], kEndsTagName)) ++i;
  if (i == size) return kEndOfPage;
  tag->name_end = i;
  if (reading == TagReading::kCopiedNames) assign_name(page.substr(at, i - at), &tag->name);
  // Each turn starts in the state before an attribute name. The states after
  // a name and after a quoted value differ from it only in what '=' means,
  // so they join it once that is settled.
  for (;;) {
    while (i < size && is_space(static_cast<unsigned char>(page[i]))) ++i;
    if (i == size) return kEndOfPage;
    if (page[i] == '>') return i + 1;
    if (page[i] == '/') {
      ++i;
      if (i == size) return kEndOfPage;
      if (page[i] == '>') {
        tag->self_closing = true;
        return i + 1;
      }
      continue;
    }
    if (*count == tag->attributes.size()) tag->attributes.emplace_back();
    HtmlAttribute& attribute = tag->attributes[*count];
    i = read_attribute_name(page, i, reading == TagReading::kCopiedNames, &attribute);
    // Only copied names are told apart; an end tag's attributes all go.
    const bool duplicate = reading == TagReading::kEnd ||
                           (reading == TagReading::kCopiedNames && repeats_a_name(*tag, *count));
    attribute.has_value = false;
    attribute.value_begin = attribute.value_end = 0;
    attribute.quote = 0;
    if (!duplicate) ++*count;
    while (i < size && is_space(static_cast<unsigned char>(page[i]))) ++i;
    if (i == size) return kEndOfPage;
    if (page[i] != '=') continue;
    ++i;
    while (i < size && is_space(static_cast<unsigned char>(page[i]))) ++i;
    if (i == size) return kEndOfPage;
    std::size_t value_begin = i;
    std::size_t value_end = i;
    char quote = 0;
    if (page[i] == '"' || page[i] == '\'') {
      quote = page[i];
      const void* found = std::memchr(page.data() + i + 1, quote, size - i - 1);
      if (found == nullptr) return kEndOfPage;
      value_begin = i + 1;
      value_end = static_cast<std::size_t>(static_cast<const char*>(found) - page.data());
      i = value_end + 1;
    } else if (page[i] != '>') {
      while (i < size && !ends(page[i], kEndsUnquotedValue)) ++i;
      if (i == size) return kEndOfPage;
      value_end = i;
    }
    if (!duplicate) {
      attribute.has_value = true;
      attribute.value_begin = value_begin;
      attribute.value_end = value_end;
      attribute.quote = quote;
    }
  }
}

/// Reads a tag from its name's first byte at `at` to its '>' into `tag`
/// (begin and end aside), through HTML5's tag name, attribute and
/// self-closing states. Returns the position after the '>', or kEndOfPage
/// when the page ends inside the tag, which then does not count.
std::size_t read_tag(std::string_view page, std::size_t at, TagReading reading, HtmlStartTag* tag) {
  std::size_t count = 0;
  const std::size_t end = read_tag_attributes(page, at, tag, reading, &count);
  tag->attributes.resize(count);
  return end;
}

/// Where a comment whose "<!--" ends just before `from` ends: after its
/// "-->" or "--!>" (any run of dashes before them), after the '>' of an
/// abrupt "<!-->" or "<!--->", or at the page's end.
std::size_t skip_comment(std::string_view page, std::size_t from) {
  enum class State { kStart, kStartDash, kComment, kEndDash, kEnd, kEndBang };
  const std::size_t size = page.size();
  State state = State::kStart;
  std::size_t i = from;
  for (;;) {
    if (state == State::kComment) {
      const void* dash = i < size ? std::memchr(page.data() + i, '-', size - i) : nullptr;
      if (dash == nullptr) return size;
      i = static_cast<std::size_t>(static_cast<const char*>(dash) - page.data()) + 1;
      state = State::kEndDash;
      continue;
    }
    if (i == size) return size;
    const char byte = page[i];
    switch (state) {
      case State::kStart:
      case State::kStartDash:
        if (byte == '>') return i + 1;
        if (byte == '-') {
          state = state == State::kStart ? State::kStartDash : State::kEnd;
          ++i;
        } else {
          state = State::kComment;
        }
        break;
      case State::kEndDash:
        if (byte == '-') {
          state = State::kEnd;
          ++i;
        } else {
          state = State::kComment;
        }
        break;
      case State::kEnd:
        if (byte == '>') return i + 1;
        if (byte == '!') {
          state = State::kEndBang;
          ++i;
        } else if (byte == '-') {
          ++i;
        } else {
          state = State::kComment;
        }
        break;
      case State::kEndBang:
        if (byte == '>') return i + 1;
        if (byte == '-') {
          state = State::kEndDash;
          ++i;
        } else {
          state = State::kComment;
        }
        break;
      case State::kComment:
        break;
    }
  }
}

/// The end of the run of ASCII letters from `from` on, and whether those
/// letters spell "script" in any case.
std::size_t skip_letters(std::string_view page, std::size_t from, bool* spells_script) {
  std::size_t i = from;
  while (i < page.size() && is_alpha(static_cast<unsigned char>(page[i]))) ++i;
  *spells_script = i - from == 6 && has_name_at(page, from, "script");
  return i;
}

/// Whether an end tag that closes the current raw text starts at
/// `less_than`: "</", the opening tag's name in any case, then white space,
/// '/' or '>'.
bool closes_at(std::string_view page, std::size_t less_than, std::string_view name) {
  const std::size_t after = less_than + 2 + name.size();
  return after < page.size() && page[less_than + 1] == '/' &&
         has_name_at(page, less_than + 2, name) &&
         (is_space(static_cast<unsigned char>(page[after])) || page[after] == '/' ||
          page[after] == '>');
}

}  // namespace

const HtmlAttribute* HtmlStartTag::find(std::string_view lower_name) const {
  for (const HtmlAttribute& attribute : attributes) {
    if (attribute.name == lower_name) return &attribute;
  }
  return nullptr;
}

HtmlTokenizer::HtmlTokenizer(std::string_view page, Names names) : page_(page), names_(names) {}

bool HtmlTokenizer::next_start_tag(HtmlStartTag* tag) {
  const std::size_t size = page_.size();
  for (;;) {
    switch (state_) {
      case TextState::kPlaintext:
        position_ = size;
        return false;
      case TextState::kRcdata:
      case TextState::kRawtext:
        if (!skip_raw_text()) return false;
        break;
      case TextState::kScriptData:
        if (!skip_script_data()) return false;
        break;
      case TextState::kData:
        break;
    }
    const void* found =
        position_ < size ? std::memchr(page_.data() + position_, '<', size - position_) : nullptr;
    if (found == nullptr) {
      position_ = size;
      return false;
    }
    const std::size_t less_than =
        static_cast<std::size_t>(static_cast<const char*>(found) - page_.data());
    if (less_than + 1 == size) {
      position_ = size;
      return false;
    }
    const unsigned char next = static_cast<unsigned char>(page_[less_than + 1]);
    if (is_alpha(next)) {
      const std::size_t end =
          read_tag(page_, less_than + 1,
                   names_ == Names::kCopied ? TagReading::kCopiedNames : TagReading::kSpans, tag);
      if (end == kEndOfPage) {
        position_ = size;
        return false;
      }
      tag->begin = less_than;
      tag->end = end;
      position_ = end;
      enter_text_state(page_.substr(less_than + 1, tag->name_end - less_than - 1));
      return true;
    }
    if (next == '/') {
      // "</" then a letter is an end tag; "</>" is dropped; "</" at the
      // page's end is text; anything else starts a bogus comment.
      const std::size_t after = less_than + 2;
      if (after == size) {
        position_ = size;
        return false;
      }
      if (is_alpha(static_cast<unsigned char>(page_[after]))) {
        if (!skip_end_tag(after)) return false;
      } else {
        position_ = after_next_greater_than(page_, after);
      }
    } else if (next == '!') {
      skip_markup_declaration(less_than);
    } else if (next == '?') {
      position_ = after_next_greater_than(page_, less_than + 2);
    } else {
      position_ = less_than + 1;
    }
  }
}

void HtmlTokenizer::skip_markup_declaration(std::size_t less_than) {
  // Only "<!--" opens a comment; a DOCTYPE, a CDATA section outside foreign
  // content and any other "<!" end at the first '>', so they are read alike.
  if (has_name_at(page_, less_than + 2, "--")) {
    position_ = skip_comment(page_, less_than + 4);
  } else {
    position_ = after_next_greater_than(page_, less_than + 2);
  }
}

bool HtmlTokenizer::skip_end_tag(std::size_t name_begin) {
  const std::size_t end = read_tag(page_, name_begin, TagReading::kEnd, &end_tag_);
  if (end == kEndOfPage) {
    position_ = page_.size();
    return false;
  }
  position_ = end;
  return true;
}

void HtmlTokenizer::enter_text_state(std::string_view tag_name) {
  struct TextElement {
    std::string_view name;
    TextState state;
  };
  static constexpr TextElement kTextElements[] = {
      {"title", TextState::kRcdata},       {"textarea", TextState::kRcdata},
      {"style", TextState::kRawtext},      {"xmp", TextState::kRawtext},
      {"iframe", TextState::kRawtext},     {"noembed", TextState::kRawtext},
      {"noframes", TextState::kRawtext},   {"script", TextState::kScriptData},
      {"plaintext", TextState::kPlaintext}};
  // Most tags have names too short or too long for any of them.
  if (tag_name.size() < 3 || tag_name.size() > 9) return;
  for (const TextElement& element : kTextElements) {
    if (tag_name.size() == element.name.size() && has_name_at(tag_name, 0, element.name)) {
      state_ = element.state;
      closing_name_ = element.name;
      return;
    }
  }
}

bool HtmlTokenizer::skip_raw_text() {
  const std::size_t size = page_.size();
  std::size_t i = position_;
  for (;;) {
    const void* found = i < size ? std::memchr(page_.data() + i, '<', size - i) : nullptr;
    if (found == nullptr) {
      position_ = size;
      return false;
    }
    const std::size_t less_than =
        static_cast<std::size_t>(static_cast<const char*>(found) - page_.data());
    if (closes_at(page_, less_than, closing_name_)) {
      state_ = TextState::kData;
      return skip_end_tag(less_than + 2);
    }
    i = less_than + 1;
  }
}

bool HtmlTokenizer::skip_script_data() {
  // The states of script data that decide where it ends. The "escaped" ones
  // follow a "<!--" inside the script; a "<script" inside those makes them
  // "double-escaped", where even "</script>" does not end the script.
  enum class State {
    kScript,
    kEscaped,
    kEscapedDash,
    kEscapedDashDash,
    kDoubleEscaped,
    kDoubleEscapedDash,
    kDoubleEscapedDashDash,
  };
  const std::size_t size = page_.size();
  State state = State::kScript;
  std::size_t i = position_;
  for (;;) {
    if (state == State::kScript) {
      const void* found = i < size ? std::memchr(page_.data() + i, '<', size - i) : nullptr;
      if (found == nullptr) break;
      const std::size_t less_than =
          static_cast<std::size_t>(static_cast<const char*>(found) - page_.data());
      if (closes_at(page_, less_than, "script")) {
        state_ = TextState::kData;
        return skip_end_tag(less_than + 2);
      }
      i = less_than + 1;
      if (has_name_at(page_, i, "!--")) {
        i += 3;
        state = State::kEscapedDashDash;
      } else if (has_name_at(page_, i, "!-")) {
        i += 2;
      } else if (i < size && page_[i] == '!') {
        i += 1;
      }
      continue;
    }
    if (state == State::kEscaped || state == State::kDoubleEscaped) {
      i = find_either(page_, i, '-', '<');
      if (i == size) break;
      if (page_[i] == '-') {
        state = state == State::kEscaped ? State::kEscapedDash : State::kDoubleEscapedDash;
        ++i;
        continue;
      }
    }
    if (i == size) break;
    const char byte = page_[i];
    const bool escaped = state == State::kEscaped || state == State::kEscapedDash ||
                         state == State::kEscapedDashDash;
    if (byte == '<' && escaped) {
      const std::size_t less_than = i;
      if (closes_at(page_, less_than, "script")) {
        state_ = TextState::kData;
        return skip_end_tag(less_than + 2);
      }
      state = State::kEscaped;
      if (less_than + 1 < size && page_[less_than + 1] == '/') {
        i = less_than + 2;
      } else if (less_than + 1 < size &&
                 is_alpha(static_cast<unsigned char>(page_[less_than + 1]))) {
        bool spells_script = false;
        i = skip_letters(page_, less_than + 1, &spells_script);
        if (i < size && (is_space(static_cast<unsigned char>(page_[i])) || page_[i] == '/' ||
                         page_[i] == '>')) {
          if (spells_script) state = State::kDoubleEscaped;
          ++i;
        }
      } else {
        i = less_than + 1;
      }
      continue;
    }
    if (byte == '<') {
      // Double-escaped: only "</script" then white space, '/' or '>' leads
      // back to the escaped states.
      state = State::kDoubleEscaped;
      i += 1;
      if (i < size && page_[i] == '/') {
        bool spells_script = false;
        i = skip_letters(page_, i + 1, &spells_script);
        if (i < size && (is_space(static_cast<unsigned char>(page_[i])) || page_[i] == '/' ||
                         page_[i] == '>')) {
          if (spells_script) state = State::kEscaped;
          ++i;
        }
      }
      continue;
    }
    const bool dash_dash =
        state == State::kEscapedDashDash || state == State::kDoubleEscapedDashDash;
    const bool dash = state == State::kEscapedDash || state == State::kDoubleEscapedDash;
    ++i;
    if (byte == '-' && (dash || dash_dash)) {
      state = escaped ? State::kEscapedDashDash : State::kDoubleEscapedDashDash;
    } else if (byte == '>' && dash_dash) {
      state = State::kScript;
    } else {
      state = escaped ? State::kEscaped : State::kDoubleEscaped;
    }
  }
  position_ = size;
  return false;
}

namespace {

/// What the numeric references 0x80 to 0x9F stand for: the characters that
/// windows-1252 puts there, or 0 where the number stays as it is.
constexpr std::uint32_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

/// The character a numeric reference stands for: U+FFFD for zero, numbers
/// past Unicode and surrogates; the windows-1252 character for most of 0x80
/// to 0x9F; the number itself otherwise, controls and noncharacters too.
std::uint32_t numeric_reference_character(std::uint32_t number) {
  if (number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF)) return 0xFFFD;
  if (number >= 0x80 && number <= 0x9F && kWindows1252High[number - 0x80] != 0) {
    return kWindows1252High[number - 0x80];
  }
  return number;
}

/// Decodes the numeric reference whose '#' is at `hash`. Returns the
/// position after it, or `hash` when no digit follows (then it is no
/// reference).
std::size_t decode_numeric_reference(std::string_view raw, std::size_t hash, std::string* out) {
  std::size_t i = hash + 1;
  const bool hex = i < raw.size() && (raw[i] == 'x' || raw[i] == 'X');
  if (hex) ++i;
  const std::size_t digits_begin = i;
  std::uint32_t number = 0;
  for (; i < raw.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(raw[i]);
    std::uint32_t digit;
    if (is_digit(byte)) {
      digit = byte - '0';
    } else if (hex && (byte | 0x20) >= 'a' && (byte | 0x20) <= 'f') {
      digit = (byte | 0x20) - 'a' + 10;
    } else {
      break;
    }
    // Past Unicode, the number only needs to stay past it.
    number = std::min<std::uint32_t>(number * (hex ? 16 : 10) + digit, 0x110000);
  }
  if (i == digits_begin) return hash;
  if (i < raw.size() && raw[i] == ';') ++i;
  append_utf8(numeric_reference_character(number), out);
  return i;
}

/// The table entry of exactly this name, or nullptr.
const NamedReference* find_named_reference(std::string_view name) {
  const NamedReference* end = kNamedReferences + kNamedReferenceCount;
  const NamedReference* found = std::lower_bound(
      kNamedReferences, end, name,
      [](const NamedReference& entry, std::string_view key) { return entry.name < key; });
  return found != end && found->name == name ? found : nullptr;
}

/// Decodes the named reference whose name starts at `from`: the longest
/// name of the table found there. A name without ';' followed by '=' or a
/// letter or digit is left as written, as HTML5 does inside attributes.
/// Returns the position after the reference, or `from` when there is none.
std::size_t decode_named_reference(std::string_view raw, std::size_t from, std::string* out) {
  std::size_t run = from;
  while (run < raw.size() && run - from < kLongestNamedReference &&
         is_alphanumeric(static_cast<unsigned char>(raw[run]))) {
    ++run;
  }
  std::size_t length = run - from;
  if (run < raw.size() && raw[run] == ';' && length < kLongestNamedReference) ++length;
  for (; length > 0; --length) {
    const NamedReference* entry = find_named_reference(raw.substr(from, length));
    if (entry == nullptr) continue;
    const std::size_t after = from + length;
    if (entry->name.back() != ';' && after < raw.size() &&
        (raw[after] == '=' || is_alphanumeric(static_cast<unsigned char>(raw[after])))) {
      return from;
    }
    out->append(entry->utf8);
    return after;
  }
  return from;
}

}  // namespace

std::string decode_attribute_value(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t ampersand = raw.find('&', i);
    if (ampersand == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, ampersand - i));
    const std::size_t after = ampersand + 1;
    std::size_t next = after;
    if (after < raw.size() && raw[after] == '#') {
      next = decode_numeric_reference(raw, after, &out);
    } else {
      next = decode_named_reference(raw, after, &out);
    }
    if (next == after) out.push_back('&');
    i = next;
  }
  return out;
}

}  // namespace tree_export
