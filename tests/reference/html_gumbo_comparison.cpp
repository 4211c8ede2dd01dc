// The tokenizer beside Gumbo. Gumbo builds a tree, and its tree builder
// drops, moves, copies and makes elements; Gumbo also reads the page as
// UTF-8 and slips in a few places. The comparison works on what both must
// share: every start tag (where it begins and ends, its name), every
// attribute span (name, and value with its quotes), every name as Gumbo
// spells it and every decoded value. It excuses only these differences:
//
// Tree building
// 1. A start tag that the tree builder drops (a `<td>` outside a table,
//    anything but frames after `<frameset>`, most tags inside `<select>`, a
//    second `<html>` or `<body>`, whose new attributes go onto the first
//    one): a start tag of the tokenizer that no Gumbo element comes from is
//    accepted when Gumbo, given the page up to that tag and then an `<html>`
//    tag with an attribute of its own, puts that attribute on its html element
//    at that place (so Gumbo's tokenizer reads a tag there too), and Gumbo,
//    given the tag's bytes alone (renamed `<span`), reads the same attributes
//    with the same spans. The first check is left out after a `<template>`,
//    where a second `<html>` is dropped too, and after 64 such tags on one
//    page, as each parses the page up to its tag again.
// 2. Elements that no start tag in the page wrote: the implied html, head,
//    body and tbody, the `p` and `br` made from `</p>` and `</br>`, the form
//    and input made from `<isindex>` (whose added name attribute lies outside
//    the page and is left out). Elements the builder copies (a formatting
//    element reopened after a block) repeat their tag's spans, so spans are
//    compared as sets.
// 3. `<image>` becomes `img`: its name is not compared.
// 4. Where the tree decides how text is read, the comparison ends: after
//    the first svg or MathML start tag, Gumbo's or the tokenizer's (foreign
//    content reads `<title>`, `<style>` and `<script>` as plain tags and has
//    CDATA sections, and the tokenizer follows only part of the tree there),
//    and after a start tag that opens a text state (title, textarea, style,
//    xmp, iframe, noembed, noframes, script, plaintext) when the tree builder
//    drops it (inside a select, after a frameset), as it then never
//    switches. The attributes of a foreign element up to there carry the
//    names the tree builder adjusts (`viewBox`, `xml:space` as `space` in
//    the XML namespace): they are compared as the tokenizer reads them,
//    with their prefix and in lower case.
//
// Scripting
// 9. Gumbo reads a page as a browser without scripting, which reads markup
//    inside `noscript`; the tokenizer reads it so too, except where that
//    markup runs past the first `</noscript`: it then reads the content as
//    text up to there, as a browser with scripting does. The comparison
//    ends after such a noscript start tag.
//
// Reading the page as UTF-8
// 5. Gumbo reads every invalid sequence, every control other than white
//    space and every noncharacter as U+FFFD, so two attribute names that
//    differ only in such bytes are one name to it and it drops the later one
//    as a duplicate. Names are compared as Gumbo reads them; decoded values
//    only where their bytes, NUL bytes aside (which both read as U+FFFD), are
//    UTF-8 that Gumbo keeps, and without CR, which it turns into LF.
//
// Gumbo's slips (HTML5 reads these as the tokenizer does)
// 6. Gumbo drops a NUL byte that starts an attribute name (HTML5 reads it as
//    U+FFFD) and then places the name's start before or after it (before
//    it, as far back as the white space and '/' after the tag's name or the
//    previous attribute): for a name with a NUL byte in it or just before
//    it, only its end is compared, and not its spelling; and where one of
//    two names that the tokenizer takes for duplicates starts with a NUL
//    byte, Gumbo's later attribute is not looked for.
// 7. A tag right after `</>` starts, to Gumbo, at that `</>`; an unquoted
//    value that starts with a character reference starts, to Gumbo, after
//    that reference: both are set right before comparing.
// 8. A numeric character reference with more digits than the largest code
//    point needs overflows Gumbo's number, which wraps around, where HTML5
//    reads U+FFFD: values holding one are not compared. Where the number
//    wraps around to exactly 0xFFFFFFFF, Gumbo's mark for "no character",
//    Gumbo reads no reference at all, keeps the '&' and skips the character
//    after the reference (a closing quote, a '>', a '<'), so that it reads
//    the rest of the page otherwise: the comparison ends at the first such
//    reference, or at the start of the tag that holds it.
#include "tests/reference/html_gumbo_comparison.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "text/ascii.h"
#include "web/html_tokenizer.h"

namespace tree_export {
namespace {

/// An attribute as Gumbo locates it: its name, and its value with the quotes;
/// an attribute without a value, or with an empty unquoted one, has its
/// name's span as its value span.
struct Span {
  std::size_t name_begin = 0, name_end = 0, value_begin = 0, value_end = 0;

  bool operator<(const Span& other) const {
    return std::tie(name_begin, name_end, value_begin, value_end) <
           std::tie(other.name_begin, other.name_end, other.value_begin, other.value_end);
  }
  bool operator==(const Span& other) const { return !(*this < other) && !(other < *this); }
};

Span gumbo_view(const web::HtmlAttribute& attribute) {
  Span span{attribute.name_begin, attribute.name_end, attribute.name_begin, attribute.name_end};
  if (attribute.quote != 0) {
    span.value_begin = attribute.value_begin - 1;
    span.value_end = attribute.value_end + 1;
  } else if (attribute.has_value && attribute.value_end > attribute.value_begin) {
    span.value_begin = attribute.value_begin;
    span.value_end = attribute.value_end;
  }
  return span;
}

/// The span as both sides are compared: for a name with a NUL byte in it or
/// just before it, the name's start is left out (see 6).
Span normalized(std::string_view page, Span span) {
  const bool after_nul = span.name_begin > 0 && page[span.name_begin - 1] == '\0';
  if (!after_nul && page.substr(span.name_begin, span.name_end - span.name_begin).find('\0') ==
                        std::string_view::npos) {
    return span;
  }
  if (span.value_begin == span.name_begin) span.value_begin = span.name_end;
  span.name_begin = span.name_end;
  return span;
}

std::string describe(const Span& span) {
  return "attribute at " + std::to_string(span.name_begin) + "-" + std::to_string(span.name_end) +
         " with value at " + std::to_string(span.value_begin) + "-" +
         std::to_string(span.value_end);
}

/// Whether Gumbo's input stream turns this character into U+FFFD: NUL,
/// controls other than white space, and noncharacters.
bool replaced_by_gumbo(std::uint32_t c) {
  const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r';
  const bool noncharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
  return control || (c >= 0x7F && c <= 0x9F) || noncharacter;
}

/// The bytes as Gumbo reads them: as UTF-8, each maximal invalid sequence
/// and each character that replaced_by_gumbo() names as U+FFFD.
std::string gumbo_decoding(std::string_view bytes) {
  const std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    std::size_t needed = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::uint32_t c = lead;
    if (lead < 0x80) {
      needed = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      c = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < needed; ++k, ++j) {
      if (j == bytes.size()) break;
      const unsigned char byte = static_cast<unsigned char>(bytes[j]);
      if (byte < low || byte > high) break;
      c = (c << 6) | (byte & 0x3F);
      low = 0x80;
      high = 0xBF;
    }
    if (j - i == needed + 1 && !replaced_by_gumbo(c)) {
      out.append(bytes.substr(i, j - i));
    } else {
      out.append(kReplacement);
    }
    i = j;
  }
  return out;
}

/// Whether Gumbo keeps these bytes as they are; a carriage return it turns
/// into a line feed.
bool is_plain_utf8(std::string_view bytes) {
  return bytes.find('\r') == std::string_view::npos && gumbo_decoding(bytes) == bytes;
}

/// Whether the bytes hold a numeric character reference with more digits
/// (leading zeros aside) than the largest code point needs: Gumbo's number
/// then wraps around where HTML5 reads U+FFFD (see 8).
bool has_long_numeric_reference(std::string_view bytes) {
  for (std::size_t at = bytes.find("&#"); at != std::string_view::npos;
       at = bytes.find("&#", at + 1)) {
    std::size_t i = at + 2;
    const bool hex = i < bytes.size() && (bytes[i] == 'x' || bytes[i] == 'X');
    if (hex) ++i;
    while (i < bytes.size() && bytes[i] == '0') ++i;
    std::size_t digits = 0;
    while (i + digits < bytes.size() &&
           (hex ? std::isxdigit(static_cast<unsigned char>(bytes[i + digits]))
                : std::isdigit(static_cast<unsigned char>(bytes[i + digits])))) {
      ++digits;
    }
    if (digits > (hex ? 6u : 7u)) return true;
  }
  return false;
}

/// Where the first numeric character reference of the page starts whose
/// number, in Gumbo's 32-bit arithmetic, wraps around to 0xFFFFFFFF, which
/// Gumbo takes for no character (see 8); npos when there is none.
std::size_t first_reference_read_as_no_character(std::string_view page) {
  for (std::size_t at = page.find("&#"); at != std::string_view::npos;
       at = page.find("&#", at + 1)) {
    std::size_t i = at + 2;
    const bool hex = i < page.size() && (page[i] == 'x' || page[i] == 'X');
    if (hex) ++i;
    std::uint32_t number = 0;
    for (; i < page.size(); ++i) {
      const unsigned char byte = static_cast<unsigned char>(page[i]);
      if (std::isdigit(byte)) {
        number = number * (hex ? 16 : 10) + (byte - '0');
      } else if (hex && std::isxdigit(byte)) {
        number = number * 16 + ((byte | 0x20) - 'a' + 10);
      } else {
        break;
      }
    }
    if (number == 0xFFFFFFFF) return at;
  }
  return std::string_view::npos;
}

/// An attribute name as Gumbo reads it from the page's bytes, a NUL byte
/// that starts it dropped (see 6).
std::string gumbo_name(std::string_view raw) {
  if (!raw.empty() && raw.front() == '\0') raw.remove_prefix(1);
  std::string name = gumbo_decoding(raw);
  return text::ascii_lowered(name);
}

/// A start tag as the tokenizer read it.
struct Tag {
  std::size_t begin = 0, end = 0;
  std::string name;
  std::vector<web::HtmlAttribute> attributes;
  bool foreign = false;
  bool noscript_text = false;
};

std::vector<Tag> tokenize(std::string_view page) {
  std::vector<Tag> tags;
  web::HtmlTokenizer tokenizer(page);
  web::HtmlStartTag tag;
  while (tokenizer.next_start_tag(&tag)) {
    tags.push_back(
        Tag{tag.begin, tag.end, tag.name, tag.attributes, tag.foreign, tag.noscript_text});
  }
  return tags;
}

/// An element of Gumbo's tree that a start tag in the page wrote.
struct Element {
  std::size_t begin = 0, end = 0;
  GumboTag tag = GUMBO_TAG_UNKNOWN;
  bool foreign = false;
};

/// An attribute of Gumbo's tree, with its name and decoded value.
struct Attribute {
  Span span;
  std::string name;
  std::string value;
};

/// What Gumbo's tree holds, located in the page.
struct Reading {
  std::vector<Element> elements;
  std::vector<Attribute> attributes;
  std::string error;  ///< a pointer outside the page
};

std::optional<std::size_t> offset_in(std::string_view page, const char* pointer) {
  if (pointer == nullptr || pointer < page.data() || pointer > page.data() + page.size()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(pointer - page.data());
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

/// Where the value of the attribute whose name ends at `name_end` starts:
/// after the '=' and the white space around it.
std::size_t value_start(std::string_view page, std::size_t name_end) {
  std::size_t i = name_end;
  while (i < page.size() && is_space(page[i])) ++i;
  if (i < page.size() && page[i] == '=') ++i;
  while (i < page.size() && is_space(page[i])) ++i;
  return std::min(i, page.size() - 1);
}

/// An attribute's name as the page spells it, in lower case: Gumbo gives
/// the name that the tree builder adjusted in foreign content.
std::string tokenized_name(const GumboAttribute& attribute) {
  std::string name = attribute.name;
  switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
      name = "xlink:" + name;
      break;
    case GUMBO_ATTR_NAMESPACE_XML:
      name = "xml:" + name;
      break;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      if (name != "xmlns") name = "xmlns:" + name;
      break;
    case GUMBO_ATTR_NAMESPACE_NONE:
      break;
  }
  return text::ascii_lowered(name);
}

void read_element(std::string_view page, const GumboNode& node, Reading* reading) {
  const GumboElement& element = node.v.element;
  const std::optional<std::size_t> begin = offset_in(page, element.original_tag.data);
  if (begin && element.original_tag.length > 0) {
    std::size_t tag_begin = *begin;
    while (page.substr(tag_begin, 3) == "</>") tag_begin += 3;
    reading->elements.push_back(Element{tag_begin, *begin + element.original_tag.length,
                                        element.tag,
                                        element.tag_namespace != GUMBO_NAMESPACE_HTML});
  }
  for (unsigned k = 0; k < element.attributes.length; ++k) {
    const GumboAttribute& attribute = *static_cast<GumboAttribute*>(element.attributes.data[k]);
    const std::optional<std::size_t> name = offset_in(page, attribute.original_name.data);
    const std::optional<std::size_t> value = offset_in(page, attribute.original_value.data);
    if (!name || !value) {
      if ((node.parse_flags & GUMBO_INSERTION_FROM_ISINDEX) == 0) {
        reading->error =
            "Gumbo reports attribute " + std::string(attribute.name) + " outside the page";
      }
      continue;
    }
    Span span{*name, *name + attribute.original_name.length, *value,
              *value + attribute.original_value.length};
    if (span.value_begin != span.name_begin) {
      const std::size_t written_begin = value_start(page, span.name_end);
      if (page[written_begin] == '&' && written_begin < span.value_begin &&
          span.value_begin <= span.value_end) {
        span.value_begin = written_begin;
      }
    }
    reading->attributes.push_back(Attribute{span, tokenized_name(attribute), attribute.value});
  }
}

Reading read_with_gumbo(std::string_view page) {
  Reading reading;
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
  std::vector<const GumboNode*> pending = {output->document};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    const GumboVector* children = nullptr;
    switch (node->type) {
      case GUMBO_NODE_DOCUMENT:
        children = &node->v.document.children;
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        read_element(page, *node, &reading);
        children = &node->v.element.children;
        break;
      default:
        break;
    }
    if (children == nullptr) continue;
    for (unsigned k = 0; k < children->length; ++k) {
      pending.push_back(static_cast<const GumboNode*>(children->data[k]));
    }
  }
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return reading;
}

/// Each probe parses the page up to its tag again: enough for real pages,
/// and a bound on the time spent on pages made of nothing else.
constexpr std::size_t kMostProbes = 64;

bool opens_text_state(const std::string& name) {
  static const std::set<std::string> kNames = {
      "title", "textarea", "style", "xmp", "iframe", "noembed", "noframes", "script", "plaintext"};
  return kNames.count(name) != 0;
}

/// Whether Gumbo's tokenizer reads a start tag at `at`: the page up to
/// there, then `<html data-tokenizer-probe>`, whose attribute the tree
/// builder puts on the html element in every insertion mode (see 1).
bool gumbo_reads_a_tag_at(std::string_view page, std::size_t at) {
  const std::string probe = std::string(page.substr(0, at)) + "<html data-tokenizer-probe>";
  for (const Attribute& attribute : read_with_gumbo(probe).attributes) {
    if (attribute.name == "data-tokenizer-probe" && attribute.span.name_begin == at + 6)
      return true;
  }
  return false;
}

/// Checks that every attribute of `tag` is among Gumbo's, by span; an
/// attribute that Gumbo dropped as a duplicate of an earlier one that it
/// kept in the same tag (see 5) is excused. Returns the first difference,
/// or an empty string.
std::string check_attributes(std::string_view page, const Tag& tag,
                             const std::set<Span>& gumbo_spans,
                             const std::vector<Attribute>& gumbo_attributes) {
  for (const web::HtmlAttribute& attribute : tag.attributes) {
    if (gumbo_spans.count(normalized(page, gumbo_view(attribute))) != 0) continue;
    const std::string name =
        gumbo_name(page.substr(attribute.name_begin, attribute.name_end - attribute.name_begin));
    bool duplicate_to_gumbo = false;
    for (const Attribute& kept : gumbo_attributes) {
      if (kept.span.name_end > tag.begin && kept.span.name_begin < attribute.name_begin &&
          kept.name == name) {
        duplicate_to_gumbo = true;
      }
    }
    if (!duplicate_to_gumbo) {
      return "Gumbo does not see the " + describe(gumbo_view(attribute)) + " of the tag at " +
             std::to_string(tag.begin);
    }
  }
  return "";
}

/// Whether the tokenizer dropped Gumbo's attribute at `span` as a duplicate
/// of an earlier one of its tag, where one of the two names starts with a
/// NUL byte, which Gumbo reads differently (see 6).
bool dropped_after_nul_name(std::string_view page, const std::vector<Tag>& tags, const Span& span) {
  // Where the tokenizer's name starts: Gumbo's may start after the NUL, or
  // before it at the white space or '/' that follow the tag's name or its
  // previous attribute.
  std::size_t begin = span.name_begin;
  if (is_space(page[begin]) || page[begin] == '/') {
    while (begin < span.name_end && (is_space(page[begin]) || page[begin] == '/')) ++begin;
  } else {
    while (begin > 0 && page[begin - 1] == '\0') --begin;
  }
  std::string name;
  for (char c : page.substr(begin, span.name_end - begin)) {
    if (c == '\0') {
      name += "\xEF\xBF\xBD";
    } else {
      name.push_back(text::ascii_lower(c));
    }
  }
  for (const Tag& tag : tags) {
    if (tag.begin > begin || begin >= tag.end) continue;
    for (const web::HtmlAttribute& earlier : tag.attributes) {
      if (earlier.name_begin < begin && earlier.name == name &&
          (page[earlier.name_begin] == '\0' || page[begin] == '\0')) {
        return true;
      }
    }
  }
  return false;
}

/// Gumbo's reading of a dropped tag's bytes alone, renamed to a span, set
/// back to the page's offsets (see 1).
std::vector<Attribute> attributes_alone(std::string_view page, const Tag& tag) {
  std::size_t name_end = tag.begin + 1;
  while (name_end < tag.end && !is_space(page[name_end]) && page[name_end] != '/' &&
         page[name_end] != '>') {
    ++name_end;
  }
  const std::string alone = "<span" + std::string(page.substr(name_end, tag.end - name_end));
  const std::size_t shift = name_end - 5;
  std::vector<Attribute> attributes = read_with_gumbo(alone).attributes;
  for (Attribute& attribute : attributes) {
    attribute.span = Span{attribute.span.name_begin + shift, attribute.span.name_end + shift,
                          attribute.span.value_begin + shift, attribute.span.value_end + shift};
  }
  return attributes;
}

}  // namespace

GumboComparison compare_with_gumbo(std::string_view page) {
  GumboComparison result;
  auto differ = [&result](std::string difference) {
    result.agrees = false;
    result.difference = std::move(difference);
    return result;
  };
  const std::vector<Tag> tags = tokenize(page);
  const Reading reading = read_with_gumbo(page);
  if (!reading.error.empty()) return differ(reading.error);

  std::size_t cut = page.size();
  for (const Element& element : reading.elements) {
    if (element.foreign) cut = std::min(cut, element.end);
  }
  for (const Tag& tag : tags) {
    if (tag.foreign || tag.noscript_text) cut = std::min(cut, tag.end);
  }
  const std::size_t no_character = first_reference_read_as_no_character(page);
  if (no_character != std::string_view::npos) {
    cut = std::min(cut, no_character);
    for (const Tag& tag : tags) {
      if (tag.begin <= no_character && no_character < tag.end) cut = std::min(cut, tag.begin);
    }
  }
  std::set<std::size_t> element_begins;
  for (const Element& element : reading.elements) element_begins.insert(element.begin);
  std::set<Span> gumbo_spans;
  for (const Attribute& attribute : reading.attributes) {
    gumbo_spans.insert(normalized(page, attribute.span));
  }

  // The tokenizer's tags against Gumbo's elements and attributes.
  std::set<std::size_t> tag_begins;
  std::set<Span> spans;
  bool after_template = false;
  std::size_t probes = 0;
  for (const Tag& tag : tags) {
    if (tag.begin >= cut) break;
    tag_begins.insert(tag.begin);
    if (tag.name == "template") after_template = true;
    for (const web::HtmlAttribute& attribute : tag.attributes) {
      spans.insert(normalized(page, gumbo_view(attribute)));
    }
    ++result.compared_tags;
    if (element_begins.count(tag.begin) == 0) {
      if (!after_template && probes < kMostProbes && !gumbo_reads_a_tag_at(page, tag.begin)) {
        return differ("Gumbo does not read a tag at " + std::to_string(tag.begin));
      }
      ++probes;
      const std::vector<Attribute> alone = attributes_alone(page, tag);
      std::set<Span> alone_spans;
      for (const Attribute& attribute : alone) alone_spans.insert(normalized(page, attribute.span));
      std::string difference = check_attributes(page, tag, alone_spans, alone);
      if (!difference.empty()) return differ(difference + ", read alone");
      if (opens_text_state(tag.name)) cut = tag.end;
      continue;
    }
    for (const Element& element : reading.elements) {
      if (element.begin != tag.begin) continue;
      if (element.end != tag.end) {
        return differ("Gumbo's start tag at " + std::to_string(tag.begin) + " ends at " +
                      std::to_string(element.end) + ", not " + std::to_string(tag.end));
      }
      const std::string gumbo_tag_name = gumbo_normalized_tagname(element.tag);
      if (element.tag != GUMBO_TAG_UNKNOWN && gumbo_tag_name != tag.name &&
          !(tag.name == "image" && gumbo_tag_name == "img")) {
        return differ("Gumbo names the start tag at " + std::to_string(tag.begin) + " " +
                      gumbo_normalized_tagname(element.tag) + ", not " + tag.name);
      }
    }
    std::string difference = check_attributes(page, tag, gumbo_spans, reading.attributes);
    if (!difference.empty()) return differ(difference);
  }

  // Gumbo's elements and attributes against the tokenizer's.
  for (const Element& element : reading.elements) {
    if (element.begin < cut && tag_begins.count(element.begin) == 0) {
      return differ("the tokenizer does not find Gumbo's start tag at " +
                    std::to_string(element.begin));
    }
  }
  for (const Attribute& attribute : reading.attributes) {
    if (attribute.span.name_begin >= cut) continue;
    ++result.compared_attributes;
    if (spans.count(normalized(page, attribute.span)) == 0 &&
        !dropped_after_nul_name(page, tags, attribute.span)) {
      return differ("the tokenizer does not find Gumbo's " + describe(attribute.span));
    }
    const std::string_view raw_name =
        page.substr(attribute.span.name_begin, attribute.span.name_end - attribute.span.name_begin);
    if (raw_name.find('\0') == std::string_view::npos && gumbo_name(raw_name) != attribute.name) {
      return differ("Gumbo names the " + describe(attribute.span) + " '" + attribute.name + "'");
    }
    if (attribute.span.value_begin == attribute.span.name_begin) continue;
    std::string_view raw = page.substr(attribute.span.value_begin,
                                       attribute.span.value_end - attribute.span.value_begin);
    if (raw.front() == '"' || raw.front() == '\'') raw = raw.substr(1, raw.size() - 2);
    // Each NUL as the U+FFFD both read it as, so that the bytes around it
    // stay as broken or whole as they are.
    std::string nul_read;
    for (char c : raw) {
      if (c == '\0') {
        nul_read.append("\xEF\xBF\xBD");
      } else {
        nul_read.push_back(c);
      }
    }
    if (is_plain_utf8(nul_read) && !has_long_numeric_reference(raw) &&
        web::decode_attribute_value(raw) != attribute.value) {
      return differ("the value of the " + describe(attribute.span) + " decodes to '" +
                    web::decode_attribute_value(raw) + "', Gumbo's is '" + attribute.value + "'");
    }
  }
  // Names of the tokenizer's own attributes, as Gumbo would spell them.
  for (const Tag& tag : tags) {
    if (tag.begin >= cut) break;
    for (const web::HtmlAttribute& attribute : tag.attributes) {
      const std::string_view raw =
          page.substr(attribute.name_begin, attribute.name_end - attribute.name_begin);
      if (is_plain_utf8(raw) && attribute.name != gumbo_name(raw)) {
        return differ("the tokenizer names the " + describe(gumbo_view(attribute)) + " '" +
                      attribute.name + "'");
      }
    }
  }
  result.compared_bytes = cut;
  return result;
}

}  // namespace tree_export
