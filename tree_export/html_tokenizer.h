// The HTML tokenizer of the tree export: finds the start tags of a page held
// in memory and the exact byte spans of their attributes' names and values,
// so that a link can be replaced without touching any other byte. It reads
// any bytes (no charset is assumed: every delimiter is ASCII) and follows the
// HTML5 tokenization rules for tags, attributes, comments, DOCTYPEs and the
// text states that a start tag opens.
//
// Text states. After a start tag the tokenizer reads the text that follows as
// a tree builder without scripting would make it read:
// - `title`, `textarea`: RCDATA, up to `</title` or `</textarea`;
// - `style`, `xmp`, `iframe`, `noembed`, `noframes`: RAWTEXT, up to the
//   matching end tag;
// - `script`: script data, with its `<!--` escaped and `<script>`
//   double-escaped states, up to the `</script` that HTML5 accepts there;
// - `plaintext`: the rest of the page is text;
// - `noscript`, and every other name: ordinary content, as with scripting
//   disabled.
// An end tag ends such a text only when its name is the one that opened it,
// in any letter case, followed by white space, `/` or `>`. The self-closing
// flag changes nothing here (`<title/>` still opens RCDATA).
//
// Foreign content. The tokenizer does not know the tree, so it does not know
// when it is inside `<svg>` or `<math>`: they are tags like any other, their
// children's text states follow the rules above (a `<title>` or `<style>`
// inside `<svg>` is read as RCDATA or RAWTEXT, as in HTML), and
// `<![CDATA[` is a bogus comment that ends at the first `>`, as in HTML
// content. Pages of the kind this program reads hold no foreign content;
// where one does, tags inside an svg `<title>` or `<style>` are not found.
//
// Attribute values. An attribute written with `=` has a value, even an empty
// one: `<a href="">` has the empty span between its quotes, and `<a href=>`
// or `<a href= >` an empty span placed just before the `>`. A bare
// `<a href>` has none. Names are lower-cased in ASCII and a NUL byte in a
// name reads as U+FFFD, as HTML5 reads them; other bytes stay as they are,
// so two names that differ only in bytes of 0x80 and above are two names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tree_export {

/// One attribute of a start tag, located in the page's bytes.
struct HtmlAttribute {
  std::string name;                            ///< lower-cased as HTML5 reads it
  std::size_t name_begin = 0, name_end = 0;    ///< offsets in the page
  bool has_value = false;                      ///< false for a bare `<a href>`
  std::size_t value_begin = 0, value_end = 0;  ///< the value's bytes, quotes excluded
  char quote = 0;                              ///< '"', '\'' or 0 when unquoted or valueless
};

/// A start tag outside comments and text: its name and attributes.
struct HtmlStartTag {
  std::string name;                       ///< lower-cased, NUL read as U+FFFD
  std::size_t begin = 0, end = 0;         ///< from '<' to just after '>'
  std::size_t name_end = 0;               ///< where the name ends; it starts at begin + 1
  bool self_closing = false;              ///< written as `<br/>`
  std::vector<HtmlAttribute> attributes;  ///< in page order, duplicates already dropped

  /// The attribute of that (lower-case) name, or nullptr.
  const HtmlAttribute* find(std::string_view lower_name) const;
};

/// A pull tokenizer over one page: each call finds the next start tag. The
/// page must outlive the tokenizer. Once the caller's tag object has grown to
/// the page's largest tag, a tag costs no allocation, except for names longer
/// than a std::string keeps in itself (15 bytes with libstdc++).
class HtmlTokenizer {
 public:
  /// What the tokenizer writes of the names of tags and attributes.
  enum class Names {
    kCopied,  ///< lower-cased into their `name`, as HTML5 reads them
    kSpans,   ///< only their spans in the page, faster: every `name` stays empty, and an
              ///< attribute whose name an earlier one has is reported too (its value does
              ///< not count: the caller tells it by its name)
  };

  explicit HtmlTokenizer(std::string_view page, Names names = Names::kCopied);

  /// Moves to the next start tag and fills `tag` with it; false at the end
  /// of the page. A tag that the page ends inside is not reported.
  bool next_start_tag(HtmlStartTag* tag);

 private:
  /// How the bytes after the last tag are read.
  enum class TextState { kData, kRcdata, kRawtext, kScriptData, kPlaintext };

  /// Skips the comment, DOCTYPE or bogus comment whose "<!" is at `less_than`.
  void skip_markup_declaration(std::size_t less_than);
  /// Skips RCDATA or RAWTEXT and the end tag that closes it; false when the
  /// page ends first.
  bool skip_raw_text();
  /// Skips script data and the end tag that closes it; false when the page
  /// ends first.
  bool skip_script_data();
  /// Skips the end tag whose name starts at `name_begin`; false when the
  /// page ends inside it.
  bool skip_end_tag(std::size_t name_begin);
  /// Chooses how the text after a start tag of this name (as the page
  /// spells it) is read.
  void enter_text_state(std::string_view tag_name);

  std::string_view page_;  ///< the whole page
  Names names_;
  std::size_t position_ = 0;            ///< where reading goes on
  TextState state_ = TextState::kData;  ///< how the bytes from position_ on are read
  std::string_view closing_name_;       ///< the end tag name that ends the current raw text
  HtmlStartTag end_tag_;  ///< scratch for end tags, whose attributes are read and dropped
};

/// An attribute value's raw bytes with its character references decoded as
/// HTML5 decodes them inside an attribute, written as UTF-8; bytes that are
/// not part of a reference stay as they are.
std::string decode_attribute_value(std::string_view raw);

}  // namespace tree_export
