// The HTML tokenizer of the tree export: finds the start tags of a page held
// in memory and the exact byte spans of their attributes' names and values,
// so that a link can be replaced without touching any other byte. It reads
// any bytes (no charset is assumed: every delimiter is ASCII) and follows the
// HTML5 tokenization rules for tags, attributes, comments, DOCTYPEs and the
// text states that a start tag opens.
//
// Text states. After a start tag of HTML the tokenizer reads the text that
// follows as a browser's tree builder makes it read:
// - `title`, `textarea`: RCDATA, up to `</title` or `</textarea`;
// - `style`, `xmp`, `iframe`, `noembed`, `noframes`: RAWTEXT, up to the
//   matching end tag;
// - `script`: script data, with its `<!--` escaped and `<script>`
//   double-escaped states, up to the `</script` that HTML5 accepts there;
// - `plaintext`: the rest of the page is text;
// - `noscript`: see below;
// - every other name: ordinary content.
// An end tag ends such a text only when its name is the one that opened it,
// in any letter case, followed by white space, `/` or `>`. The self-closing
// flag changes nothing here (`<title/>` still opens RCDATA).
//
// Where the tree builder puts an element. The tokenizer follows as much of
// the tree as decides how the page is read and which elements belong to the
// document, and tells it of each start tag:
// - Foreign content. `<svg>` and `<math>` open SVG and MathML content; in it
//   every tag is a plain element (a `<title>` or `<style>` opens no text
//   state) and `<![CDATA[` opens a CDATA section that ends at `]]>`. It
//   ends at the end tag of its `svg` or `math` (or of any open element of
//   it, which closes those above it too), at a start tag of the HTML names
//   that break out of it (`b`, `div`, `p`, `table`, `font` with `color`,
//   `face` or `size`, ...) and at `</p>` and `</br>`. Integration points
//   hold HTML again: svg `foreignObject`, `desc` and `title`, and MathML
//   `annotation-xml` whose `encoding` is text/html or
//   application/xhtml+xml, for every start tag; MathML `mi`, `mo`, `mn`,
//   `ms` and `mtext` for every start tag but `mglyph` and `malignmark`; an
//   `<svg>` in `annotation-xml`. The HTML elements inside an integration
//   point are counted, not named: an end tag closes one of them while any
//   is open. An end tag that names no open element of the foreign content
//   (but `</template>`, `</body>` and `</html>`, which close none there) is
//   taken to close an HTML element around it, so that the foreign elements
//   close with it, unless an integration point stands between.
// - Template contents. What lies between `<template>` and its `</template>`
//   (templates nest; `</template>` also closes the foreign content inside)
//   is a template's contents, which are no part of the document.
// - `noscript`. A browser with scripting, such as one that opens the
//   exported tree, reads everything up to the first `</noscript` as text.
//   A browser without it reads markup there, and that is how the tokenizer
//   reads it, each of its tags told as inside a noscript, when the two
//   readings agree on where the noscript ends: when the markup reading
//   reaches that `</noscript` outside any tag, comment, text state or
//   CDATA section (a noscript inside is then an element like any other).
//   Otherwise the content is text to the tokenizer too. Telling the two
//   apart reads the content once more, by itself; a `<noscript>` in foreign
//   content is a plain element.
// The tree builder's other rules are not followed: a tag that it drops
// (inside `<select>` with the older parsing, after `<frameset>`) is
// reported, its text state too, and a start tag that it moves out of a
// table (a `<base>` placed before the table, ahead of one inside it) is
// reported where the page has it.
//
// Attribute values. An attribute written with `=` has a value, even an empty
// one: `<a href="">` has the empty span between its quotes, and `<a href=>`
// or `<a href= >` an empty span placed just before the `>`. A bare
// `<a href>` has none. Names are lower-cased in ASCII and a NUL byte in a
// name reads as U+FFFD, as HTML5 reads them; other bytes stay as they are,
// so two names that differ only in bytes of 0x80 and above are two names.
// A tag with many attributes costs time in proportion to them: repeated
// names are found through a table of the names, not by comparing each
// with all the earlier ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

/// One attribute of a start tag, located in the page's bytes.
struct HtmlAttribute {
  std::string name;                            ///< lower-cased as HTML5 reads it
  std::size_t name_begin = 0, name_end = 0;    ///< offsets in the page
  bool has_value = false;                      ///< false for a bare `<a href>`
  std::size_t value_begin = 0, value_end = 0;  ///< the value's bytes, quotes excluded
  char quote = 0;                              ///< '"', '\'' or 0 when unquoted or valueless
};

/// A start tag outside comments and text: its name, its attributes and where
/// the tree builder puts its element.
struct HtmlStartTag {
  std::string name;                       ///< lower-cased, NUL read as U+FFFD
  std::size_t begin = 0, end = 0;         ///< from '<' to just after '>'
  std::size_t name_end = 0;               ///< where the name ends; it starts at begin + 1
  bool self_closing = false;              ///< written as `<br/>`
  std::vector<HtmlAttribute> attributes;  ///< in page order, duplicates already dropped
  bool foreign = false;                   ///< an SVG or MathML element, not an HTML one
  bool in_template = false;               ///< in a template's contents, no part of the document
  bool in_noscript = false;               ///< in a noscript read as markup (see above)
  bool noscript_text = false;             ///< a noscript whose content is read as text

  /// Whether the element is an HTML element of the document that a browser
  /// with scripting builds.
  bool in_document_html() const { return !foreign && !in_template && !in_noscript; }

  /// The attribute of that (lower-case) name, or nullptr.
  const HtmlAttribute* find(std::string_view lower_name) const;
};

/// A run of a page's text between its markup, told to a caller that asks
/// for them (HtmlTokenizer::report_text).
struct HtmlText {
  /// How the tokenizer read it, which decides what its bytes stand for.
  enum class Kind : std::uint8_t {
    kData,        ///< ordinary content: character references, NUL bytes dropped
    kCdata,       ///< a CDATA section of foreign content: bytes as they are
    kRcdata,      ///< in `title` or `textarea`: character references
    kRawtext,     ///< in `style`, `xmp`, `iframe`, `noembed`, `noframes`
    kScriptData,  ///< in `script`
    kPlaintext,   ///< after `plaintext`, to the page's end
    kNoscript,    ///< a noscript's content read as text
  };
  Kind kind = Kind::kData;
  std::size_t begin = 0, end = 0;  ///< offsets in the page
  std::string_view element;        ///< the lower-case name of what holds a text state; else empty
  bool in_template = false;        ///< in a template's contents, no part of the document
  bool in_noscript = false;        ///< in a noscript read as markup
};

/// A pull tokenizer over one page: each call finds the next start tag. The
/// page must outlive the tokenizer. Once the caller's tag object has grown to
/// the page's largest tag, a tag costs no allocation, except for names longer
/// than a std::string keeps in itself (15 bytes with libstdc++), the first
/// element of each name in foreign content and each noscript's content read
/// by itself.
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

  /// From now on, appends each run of text that the tokenizer passes to
  /// `texts` (nullptr: none), in page order: ordinary text whenever it is
  /// not empty, and the content of every text state, empty ones too. A run
  /// of ordinary text may be cut in two where a `<` stands in it.
  void report_text(std::vector<HtmlText>* texts) { texts_ = texts; }

  HtmlTokenizer(const HtmlTokenizer&) = delete;
  HtmlTokenizer& operator=(const HtmlTokenizer&) = delete;

  /// The names of a tag's attributes by hash, once it has many; kept from
  /// tag to tag.
  struct NameTable {
    std::vector<std::uint32_t> slots;  ///< an attribute's index + 1, or 0
    bool built = false;                ///< whether `slots` holds the current tag's names
  };

 private:
  /// How the bytes after the last tag are read.
  enum class TextState { kData, kRcdata, kRawtext, kScriptData, kPlaintext };

  /// What a start tag of HTML opens that changes how the page is read.
  enum class Opens : std::uint8_t {
    kNothing,
    kSvg,
    kMath,
    kTemplate,
    kNoscript,
    kRcdata,
    kRawtext,
    kScriptData,
    kPlaintext,
  };
  /// An HTML element that opens something, by its lower-case name.
  struct ElementOfNote {
    std::string_view name;
    Opens opens = Opens::kNothing;
  };
  /// The element of this name (as the page spells it), or nullptr.
  static const ElementOfNote* element_of_note(std::string_view name);

  /// An open element that decides how later tags are read or whether they
  /// belong to the document: a template, or an element of foreign content.
  struct OpenElement {
    enum class Kind : std::uint8_t {
      kTemplate,
      kForeign,                   ///< of SVG or MathML, none of the kinds below
      kHtmlIntegrationPoint,      ///< foreignObject, desc, title; annotation-xml of HTML
      kMathTextIntegrationPoint,  ///< mi, mo, mn, ms, mtext
      kAnnotationXml,             ///< annotation-xml of no HTML encoding
    };
    Kind kind = Kind::kForeign;
    bool math = false;             ///< of MathML rather than SVG
    std::uint32_t walk_floor = 0;  ///< the deepest element an end tag's search reaches
    /// The nearest integration point at or below, or kNone.
    std::uint32_t integration_point = kNone;
    /// The open element of its name below, or kNone: for a template, and for
    /// a foreign element while the names are indexed.
    std::uint32_t below_of_same_name = kNone;
    std::uint32_t html_children = 0;  ///< HTML elements open in this integration point
    std::uint32_t name_size = 0;      ///< its name in the page (foreign elements)
    std::size_t name_begin = 0;
  };
  /// No open element; also more than open_ ever holds.
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  /// A tokenizer that reads `page` as a browser without scripting (for
  /// noscript content).
  HtmlTokenizer(std::string_view page, Names names, bool scripting);

  /// What the markup at a '<' turned out to be.
  enum class TagOpen {
    kStartTag,   ///< a start tag, read
    kReadOn,     ///< other markup or text, read past
    kPageEnded,  ///< nothing more: the page ended
  };

  /// Reads past the text of the current text state (not the data state)
  /// and the end tag that closes it; false when the page ends first.
  bool skip_text_state();
  /// The data state from `position_`: tells of the text up to the next
  /// '<' and returns where it is, or kEndOfPage at the page's end.
  std::size_t data_state();
  /// Ends the reading of a noscript's content as markup: what is still
  /// open inside it closes.
  void leave_noscript();
  /// The tag open state at the '<' at `less_than`: reads the start tag into
  /// `tag`, or reads past the markup or text that is there.
  TagOpen tag_open_state(std::size_t less_than, HtmlStartTag* tag);
  /// Reads the start tag whose '<' is at `less_than` into `tag` and places
  /// it; false when the page ends inside it.
  bool read_start_tag(std::size_t less_than, HtmlStartTag* tag);
  /// The end tag open state, after the "</" that ends just before `after`:
  /// an end tag, or a bogus comment; false when the page ends there or
  /// inside the end tag.
  bool end_tag_open_state(std::size_t after);
  /// Skips the comment, DOCTYPE, CDATA section or bogus comment whose "<!"
  /// is at `less_than`.
  void skip_markup_declaration(std::size_t less_than);
  /// Skips RCDATA or RAWTEXT and the end tag that closes it; false when the
  /// page ends first.
  bool skip_raw_text();
  /// Skips script data and the end tag that closes it; false when the page
  /// ends first.
  bool skip_script_data();
  /// Skips the end tag whose name starts at `name_begin`, and closes what it
  /// closes when `closes_elements`; false when the page ends inside it.
  bool skip_end_tag(std::size_t name_begin, bool closes_elements);
  /// Chooses how the text after the start tag of this element (nullptr:
  /// one that opens nothing) is read.
  void enter_text_state(const ElementOfNote* element, HtmlStartTag* tag);
  /// Places a start tag in the tree: sets its `foreign`, `in_template` and
  /// `in_noscript` and opens the elements that the tokenizer follows.
  /// Returns the element for its text state: nullptr for foreign content
  /// and the elements that open none.
  const ElementOfNote* place_start_tag(HtmlStartTag* tag);
  /// Closes what the end tag just read into end_tag_ closes.
  void place_end_tag();
  /// Reads a noscript's content from `position_` on as text, or as markup
  /// told as inside it when that reading ends at the same place.
  void enter_noscript(HtmlStartTag* tag);
  /// Sets `position_` to the page's end, inside something that the page
  /// never closes.
  void end_inside();
  /// Tells texts_, when set, of the text from `begin` to `end`.
  void report(HtmlText::Kind kind, std::size_t begin, std::size_t end);

  /// The top of the open elements seen from where reading is, or nullptr.
  OpenElement* current();
  /// Whether a start tag of this name (as the page spells it) here belongs
  /// to foreign content, before breaking out of it.
  bool in_foreign_content(std::string_view tag_name) const;
  /// Whether `<![CDATA[` here opens a CDATA section.
  bool reads_cdata() const;
  /// Opens an element of this name (as the page spells it).
  void push(OpenElement::Kind kind, bool math, std::string_view tag_name);
  /// Closes the open elements from `index` on, never below floor_.
  void pop_to(std::uint32_t index);
  /// Closes the foreign elements down to the nearest integration point or
  /// HTML element.
  void pop_foreign_elements();

  std::string_view page_;  ///< the whole page
  Names names_;
  bool scripting_ = true;                   ///< whether noscript content is text
  std::size_t position_ = 0;                ///< where reading goes on
  TextState state_ = TextState::kData;      ///< how the bytes from position_ on are read
  std::string_view closing_name_;           ///< the end tag name that ends the current raw text
  bool ended_inside_ = false;               ///< the page ended inside a tag, comment or text state
  std::vector<HtmlText>* texts_ = nullptr;  ///< where the runs of text go, when asked
  HtmlStartTag end_tag_;  ///< scratch for end tags, whose attributes are read and dropped,
                          ///< and for the tags of a noscript's content read by itself
  NameTable names_of_tag_;

  std::vector<OpenElement> open_;
  std::uint32_t floor_ = 0;             ///< open_ below it lies outside the noscript being read
  std::uint32_t top_template_ = kNone;  ///< the innermost template in open_
  bool in_noscript_ = false;            ///< reading a noscript's content as markup
  std::size_t noscript_end_ = std::string_view::npos;  ///< where that noscript ends, or npos
  /// A name of the open foreign elements, in the table by hash.
  struct NameSlot {
    std::uint64_t hash = 0;
    std::size_t name_begin = 0;   ///< where it first stood in the page
    std::uint32_t name_size = 0;  ///< 0: an empty slot
    std::uint32_t top = kNone;    ///< the topmost open element of the name
  };
  /// The names of the open foreign elements by hash, in a power of two
  /// slots, while names_indexed_: an end tag whose element is not among
  /// the few topmost ones is found there.
  std::vector<NameSlot> name_slots_;
  std::size_t indexed_names_ = 0;
  bool names_indexed_ = false;

  std::string_view name_of(const OpenElement& element) const {
    return page_.substr(element.name_begin, element.name_size);
  }
  /// The slot of this name (as the page spells it), or the empty one where
  /// it would go.
  NameSlot* slot_of(std::string_view name, std::uint64_t hash);
  /// Puts open element `index` in the table of names.
  void index_name(std::uint32_t index);
  /// The topmost open foreign element of this name (as the page spells it)
  /// at `lowest` or above, or kNone.
  std::uint32_t open_element_named(std::string_view name, std::uint32_t lowest);
};

/// An attribute value's raw bytes with its character references decoded as
/// HTML5 decodes them inside an attribute, written as UTF-8, and each NUL
/// byte read as U+FFFD; other bytes stay as they are.
std::string decode_attribute_value(std::string_view raw);
/// decode_attribute_value() appended to `decoded`.
void append_decoded_attribute_value(std::string_view raw, std::string* decoded);
/// The raw bytes of text with their character references decoded as HTML5
/// decodes them in text (a name without `;` before a letter counts there),
/// written as UTF-8 and appended to `decoded`; each NUL byte is dropped, as
/// the tree builder drops it from ordinary content, or read as U+FFFD, as
/// in RCDATA.
void append_decoded_text(std::string_view raw, bool drop_nul, std::string* decoded);

}  // namespace web
