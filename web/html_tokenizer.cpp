// The HTML tokenizer: a scan for '<' through text, then the tag, comment and
// raw-text rules of HTML5 read byte by byte over the page in memory.
#include "web/html_tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "text/ascii.h"
#include "web/html_entities.h"
#include "web/text_encoding.h"

namespace web {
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
    while (i < bytes.size() && bytes[i] != 0 && text::ascii_lower(bytes[i]) == (*name)[i]) ++i;
    if (i == bytes.size()) return;
  }
  name->assign(bytes.data(), bytes.size());
  bool has_nul = false;
  for (char& c : *name) {
    c = text::ascii_lower(c);
    has_nul |= c == 0;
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

/// The position just after the first '>' from `from` on, or kEndOfPage.
std::size_t after_next_greater_than(std::string_view page, std::size_t from) {
  if (from >= page.size()) return kEndOfPage;
  const void* found = std::memchr(page.data() + from, '>', page.size() - from);
  if (found == nullptr) return kEndOfPage;
  return static_cast<std::size_t>(static_cast<const char*>(found) - page.data()) + 1;
}

/// Whether a name as the page spells it is `lower_name`, in any ASCII case.
bool is_name(std::string_view name, std::string_view lower_name) {
  return name.size() == lower_name.size() && text::starts_ignoring_ascii_case(name, 0, lower_name);
}

/// The hash of a name as HTML5 reads it: ASCII letters in lower case, a NUL
/// byte as U+FFFD.
std::uint64_t hash_of_name(std::string_view name) {
  std::uint64_t hash = 14695981039346656037u;
  const auto add = [&hash](unsigned char byte) { hash = (hash ^ byte) * 1099511628211u; };
  for (char c : name) {
    if (c == 0) {
      for (char replacement : kReplacementCharacter) add(static_cast<unsigned char>(replacement));
    } else {
      add(static_cast<unsigned char>(text::ascii_lower(c)));
    }
  }
  // Mixed as in hash_of().
  hash = (hash ^ (hash >> 33)) * 0xFF51AFD7ED558CCDu;
  hash = (hash ^ (hash >> 33)) * 0xC4CEB9FE1A85EC53u;
  return hash ^ (hash >> 33);
}

/// Whether two names as the page spells them are one name as HTML5 reads
/// them.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    std::size_t i = 0;
    while (i < a.size() && a[i] != 0 && b[i] != 0 &&
           text::ascii_lower(a[i]) == text::ascii_lower(b[i])) {
      ++i;
    }
    if (i == a.size()) return true;
    if (a[i] != 0 && b[i] != 0) return false;
  } else if (a.find('\0') == std::string_view::npos && b.find('\0') == std::string_view::npos) {
    return false;
  }
  std::string read_a, read_b;
  assign_name(a, &read_a);
  assign_name(b, &read_b);
  return read_a == read_b;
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

/// FNV-1a of the name's bytes, its bits then mixed so that names that differ
/// only in their last bytes (n1, n2, ...) spread over the table's slots.
std::uint32_t hash_of(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  hash = (hash ^ (hash >> 16)) * 0x7FEB352Du;
  hash = (hash ^ (hash >> 15)) * 0x846CA68Bu;
  return hash ^ (hash >> 16);
}

/// Puts attribute `index` of `tag` into `slots`, a table with room for it.
void add_to_table(const HtmlStartTag& tag, std::size_t index, std::vector<std::uint32_t>* slots) {
  const std::size_t mask = slots->size() - 1;
  std::size_t slot = hash_of(tag.attributes[index].name) & mask;
  while ((*slots)[slot] != 0) slot = (slot + 1) & mask;
  (*slots)[slot] = static_cast<std::uint32_t>(index + 1);
}

/// Whether attribute `count` of `tag` has the name of one of the `count`
/// before it; when it has not, it joins them. The first names are compared
/// one by one; from kFewNames on they are found through `table`, which
/// grows with them, so that a tag costs time in proportion to its
/// attributes however many they are.
bool repeats_a_name(const HtmlStartTag& tag, std::size_t count, HtmlTokenizer::NameTable* table) {
  constexpr std::size_t kFewNames = 16;
  const std::string& name = tag.attributes[count].name;
  if (count < kFewNames) {
    for (std::size_t k = 0; k < count; ++k) {
      if (tag.attributes[k].name == name) return true;
    }
    return false;
  }
  std::vector<std::uint32_t>& slots = table->slots;
  if (!table->built || 2 * (count + 1) > slots.size()) {
    std::size_t size = 4 * kFewNames;
    while (size < 4 * (count + 1)) size *= 2;
    slots.assign(size, 0);
    for (std::size_t k = 0; k < count; ++k) add_to_table(tag, k, &slots);
    table->built = true;
  }
  const std::size_t mask = slots.size() - 1;
  std::size_t slot = hash_of(name) & mask;
  for (; slots[slot] != 0; slot = (slot + 1) & mask) {
    if (tag.attributes[slots[slot] - 1].name == name) return true;
  }
  slots[slot] = static_cast<std::uint32_t>(count + 1);
  return false;
}

/// read_tag() but for the size of `tag->attributes`: the first `*count` of
/// them are the tag's, the others left over from an earlier tag, so that
/// their names' storage serves again.
std::size_t read_tag_attributes(std::string_view page, std::size_t at, HtmlStartTag* tag,
                                TagReading reading, HtmlTokenizer::NameTable* names,
                                std::size_t* count) {
  const std::size_t size = page.size();
  tag->self_closing = false;
  names->built = false;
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
    const bool duplicate = reading == TagReading::kEnd || (reading == TagReading::kCopiedNames &&
                                                           repeats_a_name(*tag, *count, names));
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
std::size_t read_tag(std::string_view page, std::size_t at, TagReading reading,
                     HtmlTokenizer::NameTable* names, HtmlStartTag* tag) {
  std::size_t count = 0;
  const std::size_t end = read_tag_attributes(page, at, tag, reading, names, &count);
  tag->attributes.resize(count);
  return end;
}

/// The states of a comment that decide where it ends, as HTML5 names them.
enum class CommentState { kStart, kStartDash, kComment, kEndDash, kEnd, kEndBang, kClosed };

/// The state that `byte` leads to from `state` (other than the comment
/// state, where only a '-' counts).
CommentState next_comment_state(CommentState state, char byte) {
  switch (state) {
    case CommentState::kStart:
      return byte == '>'   ? CommentState::kClosed
             : byte == '-' ? CommentState::kStartDash
                           : CommentState::kComment;
    case CommentState::kStartDash:
      return byte == '>'   ? CommentState::kClosed
             : byte == '-' ? CommentState::kEnd
                           : CommentState::kComment;
    case CommentState::kEndDash:
      return byte == '-' ? CommentState::kEnd : CommentState::kComment;
    case CommentState::kEnd:
      return byte == '>'   ? CommentState::kClosed
             : byte == '!' ? CommentState::kEndBang
             : byte == '-' ? CommentState::kEnd
                           : CommentState::kComment;
    case CommentState::kEndBang:
      return byte == '>'   ? CommentState::kClosed
             : byte == '-' ? CommentState::kEndDash
                           : CommentState::kComment;
    case CommentState::kComment:
    case CommentState::kClosed:
      break;
  }
  return state;
}

/// Where a comment whose "<!--" ends just before `from` ends: after its
/// "-->" or "--!>" (any run of dashes before them), after the '>' of an
/// abrupt "<!-->" or "<!--->", or kEndOfPage when the page ends first.
std::size_t skip_comment(std::string_view page, std::size_t from) {
  const std::size_t size = page.size();
  CommentState state = CommentState::kStart;
  std::size_t i = from;
  for (;;) {
    if (state == CommentState::kComment) {
      const void* dash = i < size ? std::memchr(page.data() + i, '-', size - i) : nullptr;
      if (dash == nullptr) return kEndOfPage;
      i = static_cast<std::size_t>(static_cast<const char*>(dash) - page.data()) + 1;
      state = CommentState::kEndDash;
      continue;
    }
    if (i == size) return kEndOfPage;
    // A byte that leads back to the comment state is never a '-', so that
    // state need not read it again.
    state = next_comment_state(state, page[i++]);
    if (state == CommentState::kClosed) return i;
  }
}

/// The end of the run of ASCII letters from `from` on, and whether those
/// letters spell "script" in any case.
std::size_t skip_letters(std::string_view page, std::size_t from, bool* spells_script) {
  std::size_t i = from;
  while (i < page.size() && is_alpha(static_cast<unsigned char>(page[i]))) ++i;
  *spells_script = i - from == 6 && text::starts_ignoring_ascii_case(page, from, "script");
  return i;
}

/// Whether an end tag that closes the current raw text starts at
/// `less_than`: "</", the opening tag's name in any case, then white space,
/// '/' or '>'.
bool closes_at(std::string_view page, std::size_t less_than, std::string_view name) {
  const std::size_t after = less_than + 2 + name.size();
  return after < page.size() && page[less_than + 1] == '/' &&
         text::starts_ignoring_ascii_case(page, less_than + 2, name) &&
         (is_space(static_cast<unsigned char>(page[after])) || page[after] == '/' ||
          page[after] == '>');
}

/// The states of script data that decide where it ends. The "escaped" ones
/// follow a "<!--" inside the script; a "<script" inside those makes them
/// "double-escaped", where even "</script>" does not end the script.
enum class ScriptState {
  kScript,
  kEscaped,
  kEscapedDash,
  kEscapedDashDash,
  kDoubleEscaped,
  kDoubleEscapedDash,
  kDoubleEscapedDashDash,
  kClosed,  ///< at the "</script" that ends it
};

/// The script data state from `i` on: returns where the "</script" that
/// ends the script starts (kClosed), where the escaped states start after a
/// "<!--", or the page's end.
std::size_t script_data_state(std::string_view page, std::size_t i, ScriptState* state) {
  const std::size_t size = page.size();
  for (;;) {
    const void* found = i < size ? std::memchr(page.data() + i, '<', size - i) : nullptr;
    if (found == nullptr) return size;
    const std::size_t less_than =
        static_cast<std::size_t>(static_cast<const char*>(found) - page.data());
    if (closes_at(page, less_than, "script")) {
      *state = ScriptState::kClosed;
      return less_than;
    }
    i = less_than + 1;
    // "<!-" leaves the script data state as it was; the "-" after it may
    // not start a "<!--".
    if (text::starts_ignoring_ascii_case(page, i, "!--")) {
      *state = ScriptState::kEscapedDashDash;
      return i + 3;
    }
    if (text::starts_ignoring_ascii_case(page, i, "!-")) {
      i += 2;
    } else if (i < size && page[i] == '!') {
      i += 1;
    }
  }
}

/// The script data escaped less-than sign state at `less_than`, and the
/// double escape start state after it: "</script" ends the script, "<script"
/// then white space, '/' or '>' double-escapes it. Returns where reading
/// goes on.
std::size_t escaped_less_than_sign_state(std::string_view page, std::size_t less_than,
                                         ScriptState* state) {
  if (closes_at(page, less_than, "script")) {
    *state = ScriptState::kClosed;
    return less_than;
  }
  *state = ScriptState::kEscaped;
  const std::size_t after = less_than + 1;
  if (after < page.size() && page[after] == '/') return after + 1;
  if (after == page.size() || !is_alpha(static_cast<unsigned char>(page[after]))) return after;
  bool spells_script = false;
  std::size_t i = skip_letters(page, after, &spells_script);
  if (i < page.size() && ends(page[i], kEndsTagName)) {
    if (spells_script) *state = ScriptState::kDoubleEscaped;
    ++i;
  }
  return i;
}

/// The script data escaped, escaped dash and escaped dash dash states from
/// `i` on: returns where they lead to another state, or the page's end.
std::size_t escaped_states(std::string_view page, std::size_t i, ScriptState* state) {
  const std::size_t size = page.size();
  while (i < size) {
    if (*state == ScriptState::kEscaped) {
      i = find_either(page, i, '-', '<');
      if (i == size) return i;
      if (page[i] == '-') {
        *state = ScriptState::kEscapedDash;
        ++i;
        continue;
      }
    }
    const char byte = page[i];
    if (byte == '<') return escaped_less_than_sign_state(page, i, state);
    ++i;
    if (byte == '-') {
      *state = ScriptState::kEscapedDashDash;
    } else if (byte == '>' && *state == ScriptState::kEscapedDashDash) {
      *state = ScriptState::kScript;
      return i;
    } else {
      *state = ScriptState::kEscaped;
    }
  }
  return i;
}

/// The script data double escaped less-than sign state at `less_than`, and
/// the double escape end state after it: only "</script" then white space,
/// '/' or '>' leads back to the escaped states. Returns where reading goes
/// on.
std::size_t double_escaped_less_than_sign_state(std::string_view page, std::size_t less_than,
                                                ScriptState* state) {
  *state = ScriptState::kDoubleEscaped;
  std::size_t i = less_than + 1;
  if (i == page.size() || page[i] != '/') return i;
  bool spells_script = false;
  i = skip_letters(page, i + 1, &spells_script);
  if (i < page.size() && ends(page[i], kEndsTagName)) {
    if (spells_script) *state = ScriptState::kEscaped;
    ++i;
  }
  return i;
}

/// The script data double escaped, double escaped dash and double escaped
/// dash dash states from `i` on: returns where they lead to another state,
/// or the page's end.
std::size_t double_escaped_states(std::string_view page, std::size_t i, ScriptState* state) {
  const std::size_t size = page.size();
  while (i < size) {
    if (*state == ScriptState::kDoubleEscaped) {
      i = find_either(page, i, '-', '<');
      if (i == size) return i;
      if (page[i] == '-') {
        *state = ScriptState::kDoubleEscapedDash;
        ++i;
        continue;
      }
    }
    const char byte = page[i];
    if (byte == '<') return double_escaped_less_than_sign_state(page, i, state);
    ++i;
    if (byte == '-') {
      *state = ScriptState::kDoubleEscapedDashDash;
    } else if (byte == '>' && *state == ScriptState::kDoubleEscapedDashDash) {
      *state = ScriptState::kScript;
      return i;
    } else {
      *state = ScriptState::kDoubleEscaped;
    }
  }
  return i;
}

/// The HTML start tags that end foreign content (a `font` only with one of
/// its attributes color, face or size).
bool breaks_out_of_foreign_content(std::string_view page, const HtmlStartTag& tag) {
  const std::string_view name = page.substr(tag.begin + 1, tag.name_end - tag.begin - 1);
  const auto any_of = [name](std::initializer_list<std::string_view> html_names) {
    for (std::string_view html_name : html_names) {
      if (text::starts_ignoring_ascii_case(name, 0, html_name)) return true;
    }
    return false;
  };
  // Most names of foreign content are of other lengths or letters.
  switch (name.size()) {
    case 1:
      switch (text::ascii_lower(name[0])) {
        case 'b':
        case 'i':
        case 'p':
        case 's':
        case 'u':
          return true;
        default:
          return false;
      }
    case 2:
      return any_of({"br", "dd", "dl", "dt", "em", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "li",
                     "ol", "tt", "ul"});
    case 3:
      return any_of({"big", "div", "img", "pre", "sub", "sup", "var"});
    case 4:
      if (any_of({"body", "code", "head", "menu", "meta", "nobr", "ruby", "span"})) return true;
      break;
    case 5:
      return any_of({"embed", "small", "table"});
    case 6:
      return any_of({"center", "strike", "strong"});
    case 7:
      return any_of({"listing"});
    case 10:
      return any_of({"blockquote"});
    default:
      return false;
  }
  if (!is_name(name, "font")) return false;
  for (const HtmlAttribute& attribute : tag.attributes) {
    const std::string_view attribute_name =
        page.substr(attribute.name_begin, attribute.name_end - attribute.name_begin);
    if (is_name(attribute_name, "color") || is_name(attribute_name, "face") ||
        is_name(attribute_name, "size")) {
      return true;
    }
  }
  return false;
}

/// Whether an HTML element of this name is one that nothing opens inside:
/// a void element, or one whose text state ends it.
bool holds_no_elements(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "area",    "base",     "basefont", "bgsound",  "br",       "col",   "embed", "frame",
      "hr",      "image",    "img",      "input",    "keygen",   "link",  "meta",  "param",
      "source",  "track",    "wbr",      "title",    "textarea", "style", "xmp",   "iframe",
      "noembed", "noframes", "script",   "noscript", "plaintext"};
  for (std::string_view element : kNames) {
    if (is_name(name, element)) return true;
  }
  return false;
}

/// Whether an `annotation-xml` holds HTML: its first `encoding` attribute is
/// text/html or application/xhtml+xml, in any ASCII case.
bool annotation_holds_html(std::string_view page, const HtmlStartTag& tag) {
  for (const HtmlAttribute& attribute : tag.attributes) {
    if (!is_name(page.substr(attribute.name_begin, attribute.name_end - attribute.name_begin),
                 "encoding")) {
      continue;
    }
    if (!attribute.has_value) return false;
    const std::string value = decode_attribute_value(
        page.substr(attribute.value_begin, attribute.value_end - attribute.value_begin));
    return is_name(value, "text/html") || is_name(value, "application/xhtml+xml");
  }
  return false;
}

}  // namespace

const HtmlTokenizer::ElementOfNote* HtmlTokenizer::element_of_note(std::string_view name) {
  static constexpr ElementOfNote kElements[] = {{"svg", Opens::kSvg},
                                                {"math", Opens::kMath},
                                                {"template", Opens::kTemplate},
                                                {"noscript", Opens::kNoscript},
                                                {"title", Opens::kRcdata},
                                                {"textarea", Opens::kRcdata},
                                                {"style", Opens::kRawtext},
                                                {"xmp", Opens::kRawtext},
                                                {"iframe", Opens::kRawtext},
                                                {"noembed", Opens::kRawtext},
                                                {"noframes", Opens::kRawtext},
                                                {"script", Opens::kScriptData},
                                                {"plaintext", Opens::kPlaintext}};
  // Most tags have names too short or too long for any of them, or of
  // another first letter.
  if (name.size() < 3 || name.size() > 9) return nullptr;
  switch (text::ascii_lower(name[0])) {
    case 'i':
    case 'm':
    case 'n':
    case 'p':
    case 's':
    case 't':
    case 'x':
      break;
    default:
      return nullptr;
  }
  for (const ElementOfNote& element : kElements) {
    if (is_name(name, element.name)) return &element;
  }
  return nullptr;
}

const HtmlAttribute* HtmlStartTag::find(std::string_view lower_name) const {
  for (const HtmlAttribute& attribute : attributes) {
    if (attribute.name == lower_name) return &attribute;
  }
  return nullptr;
}

HtmlTokenizer::HtmlTokenizer(std::string_view page, Names names) : page_(page), names_(names) {}

HtmlTokenizer::HtmlTokenizer(std::string_view page, Names names, bool scripting)
    : page_(page), names_(names), scripting_(scripting) {}

void HtmlTokenizer::end_inside() {
  position_ = page_.size();
  ended_inside_ = true;
}

void HtmlTokenizer::report(HtmlText::Kind kind, std::size_t begin, std::size_t end) {
  if (texts_ == nullptr) return;
  const bool in_template = top_template_ != kNone;
  if (kind == HtmlText::Kind::kData) {
    if (begin >= end) return;
    // Ordinary text cut only by a '<' that starts no markup stays one run.
    if (!texts_->empty()) {
      HtmlText& last = texts_->back();
      if (last.kind == kind && last.end == begin && last.in_template == in_template &&
          last.in_noscript == in_noscript_) {
        last.end = end;
        return;
      }
    }
  }
  HtmlText& text = texts_->emplace_back();
  text.kind = kind;
  text.begin = begin;
  text.end = end;
  switch (kind) {
    case HtmlText::Kind::kRcdata:
    case HtmlText::Kind::kRawtext:
      text.element = closing_name_;
      break;
    case HtmlText::Kind::kScriptData:
      text.element = "script";
      break;
    case HtmlText::Kind::kPlaintext:
      text.element = "plaintext";
      break;
    case HtmlText::Kind::kNoscript:
      text.element = "noscript";
      break;
    case HtmlText::Kind::kData:
    case HtmlText::Kind::kCdata:
      break;
  }
  text.in_template = in_template;
  text.in_noscript = in_noscript_;
}

bool HtmlTokenizer::next_start_tag(HtmlStartTag* tag) {
  for (;;) {
    if (state_ != TextState::kData && !skip_text_state()) return false;
    const std::size_t less_than = data_state();
    if (less_than == kEndOfPage) return false;
    if (less_than >= noscript_end_) {
      // The noscript's content, read as markup, ends at its end tag.
      const bool at_end_tag = less_than == noscript_end_;
      leave_noscript();
      if (at_end_tag) {
        if (!skip_end_tag(less_than + 2, false)) return false;
        continue;
      }
    }
    switch (tag_open_state(less_than, tag)) {
      case TagOpen::kStartTag:
        return true;
      case TagOpen::kPageEnded:
        return false;
      case TagOpen::kReadOn:
        break;
    }
  }
}

bool HtmlTokenizer::skip_text_state() {
  switch (state_) {
    case TextState::kPlaintext:
      report(HtmlText::Kind::kPlaintext, position_, page_.size());
      state_ = TextState::kData;
      end_inside();
      return false;
    case TextState::kRcdata:
    case TextState::kRawtext:
      return skip_raw_text();
    case TextState::kScriptData:
      return skip_script_data();
    case TextState::kData:
      break;
  }
  return true;
}

std::size_t HtmlTokenizer::data_state() {
  const std::size_t size = page_.size();
  // Tags often follow one another: the '<' is then looked for no further.
  const void* found = position_ >= size ? nullptr
                      : page_[position_] == '<'
                          ? page_.data() + position_
                          : std::memchr(page_.data() + position_, '<', size - position_);
  if (found == nullptr) {
    report(HtmlText::Kind::kData, position_, size);
    position_ = size;
    return kEndOfPage;
  }
  const std::size_t less_than =
      static_cast<std::size_t>(static_cast<const char*>(found) - page_.data());
  report(HtmlText::Kind::kData, position_, less_than);
  return less_than;
}

void HtmlTokenizer::leave_noscript() {
  pop_to(floor_);
  floor_ = 0;
  noscript_end_ = kEndOfPage;
  in_noscript_ = false;
}

HtmlTokenizer::TagOpen HtmlTokenizer::tag_open_state(std::size_t less_than, HtmlStartTag* tag) {
  const std::size_t size = page_.size();
  // A '<' that ends the page is text; so is one that ends the noscript
  // content read by itself, where a '<' follows it.
  if (less_than + 1 == size) {
    report(HtmlText::Kind::kData, less_than, size);
    position_ = size;
    return TagOpen::kPageEnded;
  }
  const unsigned char next = static_cast<unsigned char>(page_[less_than + 1]);
  if (is_alpha(next))
    return read_start_tag(less_than, tag) ? TagOpen::kStartTag : TagOpen::kPageEnded;
  if (next == '/')
    return end_tag_open_state(less_than + 2) ? TagOpen::kReadOn : TagOpen::kPageEnded;
  if (next == '!') {
    skip_markup_declaration(less_than);
  } else if (next == '?') {
    position_ = after_next_greater_than(page_, less_than + 2);
    if (position_ == kEndOfPage) end_inside();
  } else {
    report(HtmlText::Kind::kData, less_than, less_than + 1);
    position_ = less_than + 1;
  }
  return TagOpen::kReadOn;
}

bool HtmlTokenizer::read_start_tag(std::size_t less_than, HtmlStartTag* tag) {
  const std::size_t end =
      read_tag(page_, less_than + 1,
               names_ == Names::kCopied ? TagReading::kCopiedNames : TagReading::kSpans,
               &names_of_tag_, tag);
  if (end == kEndOfPage) {
    end_inside();
    return false;
  }
  tag->begin = less_than;
  tag->end = end;
  position_ = end;
  enter_text_state(place_start_tag(tag), tag);
  return true;
}

bool HtmlTokenizer::end_tag_open_state(std::size_t after) {
  // "</" then a letter is an end tag; "</>" is dropped; "</" at the page's
  // end is text; anything else starts a bogus comment.
  if (after == page_.size()) {
    report(HtmlText::Kind::kData, after - 2, page_.size());
    end_inside();
    return false;
  }
  if (is_alpha(static_cast<unsigned char>(page_[after]))) return skip_end_tag(after, true);
  position_ = after_next_greater_than(page_, after);
  if (position_ == kEndOfPage) end_inside();
  return true;
}

void HtmlTokenizer::skip_markup_declaration(std::size_t less_than) {
  // Only "<!--" opens a comment, and "<![CDATA[" a CDATA section in foreign
  // content; a DOCTYPE, a CDATA section elsewhere and any other "<!" end at
  // the first '>', so they are read alike.
  if (text::starts_ignoring_ascii_case(page_, less_than + 2, "--")) {
    position_ = skip_comment(page_, less_than + 4);
  } else if (page_.substr(less_than + 2, 7) == "[CDATA[" && reads_cdata()) {
    const std::size_t end = page_.find("]]>", less_than + 9);
    report(HtmlText::Kind::kCdata, less_than + 9,
           end == std::string_view::npos ? page_.size() : end);
    position_ = end == std::string_view::npos ? kEndOfPage : end + 3;
  } else {
    position_ = after_next_greater_than(page_, less_than + 2);
  }
  if (position_ == kEndOfPage) end_inside();
}

bool HtmlTokenizer::skip_end_tag(std::size_t name_begin, bool closes_elements) {
  const std::size_t end = read_tag(page_, name_begin, TagReading::kEnd, &names_of_tag_, &end_tag_);
  if (end == kEndOfPage) {
    end_inside();
    return false;
  }
  position_ = end;
  end_tag_.begin = name_begin - 2;
  if (closes_elements && (open_.size() > floor_)) place_end_tag();
  return true;
}

void HtmlTokenizer::enter_text_state(const ElementOfNote* element, HtmlStartTag* tag) {
  if (element == nullptr) return;
  switch (element->opens) {
    case Opens::kRcdata:
      state_ = TextState::kRcdata;
      break;
    case Opens::kRawtext:
      state_ = TextState::kRawtext;
      break;
    case Opens::kScriptData:
      state_ = TextState::kScriptData;
      break;
    case Opens::kPlaintext:
      state_ = TextState::kPlaintext;
      break;
    case Opens::kNoscript:
      if (scripting_ && !in_noscript_) enter_noscript(tag);
      return;
    default:
      return;
  }
  closing_name_ = element->name;
}

void HtmlTokenizer::enter_noscript(HtmlStartTag* tag) {
  const std::size_t size = page_.size();
  std::size_t end = position_;
  for (;; ++end) {
    const void* found = end < size ? std::memchr(page_.data() + end, '<', size - end) : nullptr;
    if (found == nullptr) {
      end = size;
      break;
    }
    end = static_cast<std::size_t>(static_cast<const char*>(found) - page_.data());
    if (closes_at(page_, end, "noscript")) break;
  }
  if (end < size) {
    // The content read as markup by itself, where the tokenizer cannot look
    // past it: anything still open at its end runs past the end tag.
    HtmlTokenizer markup(page_.substr(0, end), Names::kSpans, false);
    markup.position_ = position_;
    while (markup.next_start_tag(&end_tag_)) {
    }
    if (markup.ended_inside_) {
      tag->noscript_text = true;
      report(HtmlText::Kind::kNoscript, position_, end);
      position_ = end;
      skip_end_tag(end + 2, false);
      return;
    }
  }
  floor_ = static_cast<std::uint32_t>(open_.size());
  noscript_end_ = end < size ? end : kEndOfPage;
  in_noscript_ = true;
}

HtmlTokenizer::OpenElement* HtmlTokenizer::current() {
  return open_.size() > floor_ ? &open_.back() : nullptr;
}

bool HtmlTokenizer::in_foreign_content(std::string_view tag_name) const {
  if (open_.size() <= floor_) return false;
  const OpenElement& top = open_.back();
  switch (top.kind) {
    case OpenElement::Kind::kTemplate:
    case OpenElement::Kind::kHtmlIntegrationPoint:
      return false;
    case OpenElement::Kind::kForeign:
      return true;
    case OpenElement::Kind::kMathTextIntegrationPoint:
      return top.html_children == 0 &&
             (is_name(tag_name, "mglyph") || is_name(tag_name, "malignmark"));
    case OpenElement::Kind::kAnnotationXml:
      return !is_name(tag_name, "svg");
  }
  return false;
}

bool HtmlTokenizer::reads_cdata() const {
  if (open_.size() <= floor_) return false;
  const OpenElement& top = open_.back();
  return top.kind != OpenElement::Kind::kTemplate && top.html_children == 0;
}

void HtmlTokenizer::push(OpenElement::Kind kind, bool math, std::string_view tag_name) {
  // A page of that many elements would be past 8 GiB.
  if (open_.size() >= kNone - 1) return;
  const std::uint32_t index = static_cast<std::uint32_t>(open_.size());
  const OpenElement* below = open_.empty() ? nullptr : &open_.back();
  const bool integration_point = kind == OpenElement::Kind::kHtmlIntegrationPoint ||
                                 kind == OpenElement::Kind::kMathTextIntegrationPoint;
  const std::uint32_t integration_point_below =
      integration_point                                          ? index
      : below != nullptr && kind != OpenElement::Kind::kTemplate ? below->integration_point
                                                                 : kNone;
  // An end tag searches the foreign elements from the current one down, on
  // through integration points that hold no HTML element.
  const bool continues_below = below != nullptr && below->kind != OpenElement::Kind::kTemplate &&
                               below->html_children == 0 && index > floor_;
  const std::uint32_t walk_floor = continues_below ? below->walk_floor : index;
  // Written in place: a copy of an element built apart waits on its stores.
  OpenElement& element = open_.emplace_back();
  element.kind = kind;
  element.math = math;
  element.integration_point = integration_point_below;
  element.walk_floor = walk_floor;
  if (kind == OpenElement::Kind::kTemplate) {
    element.below_of_same_name = top_template_;
    top_template_ = index;
  } else {
    element.name_begin = static_cast<std::size_t>(tag_name.data() - page_.data());
    element.name_size = static_cast<std::uint32_t>(tag_name.size());
    if (names_indexed_) index_name(index);
  }
}

HtmlTokenizer::NameSlot* HtmlTokenizer::slot_of(std::string_view name, std::uint64_t hash) {
  const std::size_t mask = name_slots_.size() - 1;
  std::size_t slot = hash & mask;
  for (; name_slots_[slot].name_size != 0; slot = (slot + 1) & mask) {
    const NameSlot& found = name_slots_[slot];
    if (found.hash == hash && same_name(page_.substr(found.name_begin, found.name_size), name)) {
      break;
    }
  }
  return &name_slots_[slot];
}

void HtmlTokenizer::index_name(std::uint32_t index) {
  if (2 * (indexed_names_ + 1) > name_slots_.size()) {
    std::vector<NameSlot> slots(std::max<std::size_t>(64, 2 * name_slots_.size()));
    const std::size_t mask = slots.size() - 1;
    for (const NameSlot& moved : name_slots_) {
      if (moved.name_size == 0) continue;
      std::size_t to = moved.hash & mask;
      while (slots[to].name_size != 0) to = (to + 1) & mask;
      slots[to] = moved;
    }
    name_slots_ = std::move(slots);
  }
  OpenElement& element = open_[index];
  const std::string_view name = name_of(element);
  const std::uint64_t hash = hash_of_name(name);
  NameSlot* slot = slot_of(name, hash);
  if (slot->name_size == 0) {
    *slot = {hash, element.name_begin, element.name_size, kNone};
    ++indexed_names_;
  }
  element.below_of_same_name = slot->top;
  slot->top = index;
}

std::uint32_t HtmlTokenizer::open_element_named(std::string_view name, std::uint32_t lowest) {
  // End tags mostly close the current element or one near it: the few
  // topmost are compared, and the names are indexed only for the others.
  constexpr std::uint32_t kCompared = 8;
  if (!names_indexed_) {
    std::uint32_t index = static_cast<std::uint32_t>(open_.size());
    for (std::uint32_t k = 0; k < kCompared && index > lowest; ++k) {
      --index;
      const OpenElement& element = open_[index];
      if (element.kind != OpenElement::Kind::kTemplate && same_name(name_of(element), name)) {
        return index;
      }
    }
    if (index <= lowest) return kNone;
    name_slots_.assign(name_slots_.size(), NameSlot{});
    indexed_names_ = 0;
    names_indexed_ = true;
    for (std::uint32_t k = 0; k < open_.size(); ++k) {
      if (open_[k].kind != OpenElement::Kind::kTemplate) index_name(k);
    }
  }
  const NameSlot* slot = slot_of(name, hash_of_name(name));
  return slot->name_size != 0 && slot->top != kNone && slot->top >= lowest ? slot->top : kNone;
}

void HtmlTokenizer::pop_to(std::uint32_t index) {
  index = std::max(index, floor_);
  while (open_.size() > index) {
    const OpenElement& element = open_.back();
    if (element.kind == OpenElement::Kind::kTemplate) {
      top_template_ = element.below_of_same_name;
    } else if (names_indexed_) {
      // The element is the topmost of its name.
      const std::size_t mask = name_slots_.size() - 1;
      const std::uint32_t popped = static_cast<std::uint32_t>(open_.size() - 1);
      std::size_t slot = hash_of_name(name_of(element)) & mask;
      while (name_slots_[slot].top != popped) slot = (slot + 1) & mask;
      name_slots_[slot].top = element.below_of_same_name;
    }
    open_.pop_back();
  }
  if (open_.empty()) names_indexed_ = false;
}

void HtmlTokenizer::pop_foreign_elements() {
  while (open_.size() > floor_ && (open_.back().kind == OpenElement::Kind::kForeign ||
                                   open_.back().kind == OpenElement::Kind::kAnnotationXml)) {
    pop_to(static_cast<std::uint32_t>(open_.size() - 1));
  }
}

const HtmlTokenizer::ElementOfNote* HtmlTokenizer::place_start_tag(HtmlStartTag* tag) {
  const std::string_view name = page_.substr(tag->begin + 1, tag->name_end - tag->begin - 1);
  tag->foreign = false;
  tag->in_template = top_template_ != kNone;
  tag->in_noscript = in_noscript_;
  tag->noscript_text = false;
  if (in_foreign_content(name)) {
    if (!breaks_out_of_foreign_content(page_, *tag)) {
      const bool math = open_.back().math;
      OpenElement::Kind kind = OpenElement::Kind::kForeign;
      if (!math &&
          (is_name(name, "foreignobject") || is_name(name, "desc") || is_name(name, "title"))) {
        kind = OpenElement::Kind::kHtmlIntegrationPoint;
      } else if (math && (is_name(name, "mi") || is_name(name, "mo") || is_name(name, "mn") ||
                          is_name(name, "ms") || is_name(name, "mtext"))) {
        kind = OpenElement::Kind::kMathTextIntegrationPoint;
      } else if (math && is_name(name, "annotation-xml")) {
        kind = annotation_holds_html(page_, *tag) ? OpenElement::Kind::kHtmlIntegrationPoint
                                                  : OpenElement::Kind::kAnnotationXml;
      }
      tag->foreign = true;
      if (!tag->self_closing) push(kind, math, name);
      return nullptr;
    }
    pop_foreign_elements();
  }
  const ElementOfNote* element = element_of_note(name);
  const Opens opens = element == nullptr ? Opens::kNothing : element->opens;
  if (opens == Opens::kSvg || opens == Opens::kMath) {
    tag->foreign = true;
    if (!tag->self_closing) push(OpenElement::Kind::kForeign, opens == Opens::kMath, name);
    return nullptr;
  }
  if (opens == Opens::kTemplate) {
    push(OpenElement::Kind::kTemplate, false, name);
  } else if (OpenElement* top = current(); top != nullptr &&
                                           top->kind != OpenElement::Kind::kTemplate &&
                                           !holds_no_elements(name)) {
    ++top->html_children;
  }
  return element;
}

void HtmlTokenizer::place_end_tag() {
  const std::string_view name =
      page_.substr(end_tag_.begin + 2, end_tag_.name_end - end_tag_.begin - 2);
  OpenElement* top = current();
  const bool closes_template =
      is_name(name, "template") && top_template_ != kNone && top_template_ >= floor_;
  if (top->kind == OpenElement::Kind::kTemplate || top->html_children > 0) {
    // An end tag of HTML content.
    if (closes_template) {
      pop_to(top_template_);
    } else if (top->html_children > 0 && !holds_no_elements(name)) {
      --top->html_children;
    }
    return;
  }
  if (is_name(name, "p") || is_name(name, "br")) {
    pop_foreign_elements();
    return;
  }
  const std::uint32_t lowest = std::max(top->walk_floor, floor_);
  const std::uint32_t open = open_element_named(name, lowest);
  if (open != kNone && open >= lowest) {
    pop_to(open);
  } else if (closes_template) {
    pop_to(top_template_);
  } else if (is_name(name, "template") || is_name(name, "body") || is_name(name, "html")) {
    // An HTML end tag that closes no element here.
  } else if (top->integration_point == kNone || top->integration_point < lowest) {
    // Taken to close an HTML element that holds the foreign content.
    pop_to(lowest);
  }
}

bool HtmlTokenizer::skip_raw_text() {
  const std::size_t size = page_.size();
  const HtmlText::Kind kind =
      state_ == TextState::kRcdata ? HtmlText::Kind::kRcdata : HtmlText::Kind::kRawtext;
  std::size_t i = position_;
  for (;;) {
    const void* found = i < size ? std::memchr(page_.data() + i, '<', size - i) : nullptr;
    if (found == nullptr) {
      report(kind, position_, size);
      end_inside();
      return false;
    }
    const std::size_t less_than =
        static_cast<std::size_t>(static_cast<const char*>(found) - page_.data());
    if (closes_at(page_, less_than, closing_name_)) {
      report(kind, position_, less_than);
      state_ = TextState::kData;
      return skip_end_tag(less_than + 2, false);
    }
    i = less_than + 1;
  }
}

bool HtmlTokenizer::skip_script_data() {
  const std::size_t size = page_.size();
  ScriptState state = ScriptState::kScript;
  std::size_t i = position_;
  while (i < size && state != ScriptState::kClosed) {
    switch (state) {
      case ScriptState::kScript:
        i = script_data_state(page_, i, &state);
        break;
      case ScriptState::kEscaped:
      case ScriptState::kEscapedDash:
      case ScriptState::kEscapedDashDash:
        i = escaped_states(page_, i, &state);
        break;
      case ScriptState::kDoubleEscaped:
      case ScriptState::kDoubleEscapedDash:
      case ScriptState::kDoubleEscapedDashDash:
        i = double_escaped_states(page_, i, &state);
        break;
      case ScriptState::kClosed:
        break;
    }
  }
  if (state == ScriptState::kClosed) {
    report(HtmlText::Kind::kScriptData, position_, i);
    state_ = TextState::kData;
    return skip_end_tag(i + 2, false);
  }
  report(HtmlText::Kind::kScriptData, position_, size);
  end_inside();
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
  text::append_utf8(numeric_reference_character(number), out);
  return i;
}

constexpr int kAlphanumerics = 62;

/// 0 to 9 for a digit, 10 to 35 for an upper-case letter, 36 to 61 for a
/// lower-case one, -1 for any other byte.
int alphanumeric_number(unsigned char byte) {
  if (is_digit(byte)) return byte - '0';
  if (byte >= 'A' && byte <= 'Z') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'z') return byte - 'a' + 36;
  return -1;
}

/// The table of named references indexed for finding the longest name at a
/// place: every name has two characters at least, letters or digits, and
/// the names that start with the same two are no longer than the longest of
/// them; each name is then looked up by its hash.
struct ReferenceIndex {
  static constexpr std::size_t kSlots = 4096;  ///< a power of two, near twice the names
  std::array<std::uint8_t, kAlphanumerics * kAlphanumerics> longest{};  ///< by the first two
  /// The high half of a name's hash beside its entry's index + 1; 0 when
  /// empty. Most names that are not there are told by their hash alone.
  std::array<std::uint32_t, kSlots> slots{};

  static std::uint32_t slot_of(std::uint32_t hash, std::size_t index) {
    return (hash & 0xFFFF0000u) | static_cast<std::uint32_t>(index + 1);
  }

  const NamedReference* find(std::string_view name, std::uint32_t hash) const {
    for (std::size_t slot = hash & (kSlots - 1); slots[slot] != 0;
         slot = (slot + 1) & (kSlots - 1)) {
      if ((slots[slot] ^ hash) >> 16 != 0) continue;
      const NamedReference& entry = kNamedReferences[(slots[slot] & 0xFFFF) - 1];
      if (entry.name.size() == name.size() &&
          std::equal(name.begin(), name.end(), entry.name.begin())) {
        return &entry;
      }
    }
    return nullptr;
  }
};

constexpr std::uint32_t kHashBasis = 2166136261u;
std::uint32_t add_to_hash(std::uint32_t hash, unsigned char byte) {
  return (hash ^ byte) * 16777619u;
}

const ReferenceIndex& reference_index() {
  static const ReferenceIndex kIndex = [] {
    ReferenceIndex index;
    for (std::size_t n = 0; n < kNamedReferenceCount; ++n) {
      const std::string_view name = kNamedReferences[n].name;
      std::uint8_t& longest = index.longest[static_cast<std::size_t>(
          alphanumeric_number(static_cast<unsigned char>(name[0])) * kAlphanumerics +
          alphanumeric_number(static_cast<unsigned char>(name[1])))];
      longest = std::max(longest, static_cast<std::uint8_t>(name.size()));
      std::uint32_t hash = kHashBasis;
      for (char c : name) hash = add_to_hash(hash, static_cast<unsigned char>(c));
      std::size_t slot = hash & (ReferenceIndex::kSlots - 1);
      while (index.slots[slot] != 0) slot = (slot + 1) & (ReferenceIndex::kSlots - 1);
      index.slots[slot] = ReferenceIndex::slot_of(hash, n);
    }
    return index;
  }();
  return kIndex;
}

/// Decodes the named reference whose name starts at `from`: the longest
/// name of the table found there. In an attribute, a name without ';'
/// followed by '=' or a letter or digit is left as written, as HTML5 does
/// there. Returns the position after the reference, or `from` when there is
/// none.
std::size_t decode_named_reference(std::string_view raw, std::size_t from, bool in_attribute,
                                   std::string* out) {
  if (raw.size() - from < 2) return from;
  const int first = alphanumeric_number(static_cast<unsigned char>(raw[from]));
  const int second = alphanumeric_number(static_cast<unsigned char>(raw[from + 1]));
  if (first < 0 || second < 0) return from;
  const ReferenceIndex& index = reference_index();
  // The letters and digits there, and a ';' after them, as long as a name
  // of those first two characters can be, with the hash of each start.
  std::array<std::uint32_t, 64> hashes;
  const std::size_t longest = std::min<std::size_t>(
      index.longest[static_cast<std::size_t>(first * kAlphanumerics + second)], hashes.size());
  std::size_t length = 0;
  std::uint32_t hash = kHashBasis;
  while (length < longest && from + length < raw.size()) {
    const unsigned char c = static_cast<unsigned char>(raw[from + length]);
    if (!is_alphanumeric(c) && c != ';') break;
    hash = add_to_hash(hash, c);
    hashes[length++] = hash;
    if (c == ';') break;
  }
  for (; length >= 2; --length) {
    const NamedReference* entry = index.find(raw.substr(from, length), hashes[length - 1]);
    if (entry == nullptr) continue;
    const std::size_t after = from + length;
    if (in_attribute && entry->name.back() != ';' && after < raw.size() &&
        (raw[after] == '=' || is_alphanumeric(static_cast<unsigned char>(raw[after])))) {
      return from;
    }
    out->append(entry->utf8);
    return after;
  }
  return from;
}

/// Appends `raw` with its character references decoded, as in an attribute
/// or in text, and each NUL byte dropped or read as U+FFFD.
void append_decoded(std::string_view raw, bool in_attribute, bool drop_nul, std::string* decoded) {
  std::string& out = *decoded;
  out.reserve(out.size() + raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t ampersand = i;
    while (ampersand < raw.size() && raw[ampersand] != '&' && raw[ampersand] != '\0') ++ampersand;
    if (ampersand > i) out.append(raw.substr(i, ampersand - i));
    if (ampersand == raw.size()) break;
    if (raw[ampersand] == '\0') {
      if (!drop_nul) out.append(kReplacementCharacter);
      i = ampersand + 1;
      continue;
    }
    const std::size_t after = ampersand + 1;
    std::size_t next = after;
    if (after < raw.size() && raw[after] == '#') {
      next = decode_numeric_reference(raw, after, &out);
    } else {
      next = decode_named_reference(raw, after, in_attribute, &out);
    }
    if (next == after) out.push_back('&');
    i = next;
  }
}

}  // namespace

std::string decode_attribute_value(std::string_view raw) {
  std::string out;
  append_decoded_attribute_value(raw, &out);
  return out;
}

void append_decoded_attribute_value(std::string_view raw, std::string* decoded) {
  append_decoded(raw, true, false, decoded);
}

void append_decoded_text(std::string_view raw, bool drop_nul, std::string* decoded) {
  append_decoded(raw, false, drop_nul, decoded);
}

}  // namespace web
