#include "tree_export/link_rewriting.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "text/ascii.h"
#include "tree_export/link_targets.h"
#include "tree_export/tree_layout.h"
#include "web/html_tokenizer.h"

namespace tree_export {
namespace {

/// The names of the attributes that hold URLs, or that a refresh's URL is
/// in: each has a bit in a mask of the names a tag has had.
enum class AttributeName : std::uint8_t {
  kOther,
  kHref,
  kSrc,
  kBackground,
  kLowsrc,
  kAction,
  kUsemap,
  kLongdesc,
  kCite,
  kCodebase,
  kData,
  kPoster,
  kSrcset,
  kContent,
};

/// Which of those names an attribute has, as the page spells it. They are
/// ASCII words, and a name is one of them as HTML5 reads it when its bytes
/// are, in any ASCII case.
AttributeName attribute_name_of(std::string_view name) {
  const auto is = [name](std::string_view lower_name) {
    return text::same_ignoring_ascii_case(name, lower_name);
  };
  switch (name.size()) {
    case 3:
      if (is("src")) return AttributeName::kSrc;
      break;
    case 4:
      if (is("href")) return AttributeName::kHref;
      if (is("cite")) return AttributeName::kCite;
      if (is("data")) return AttributeName::kData;
      break;
    case 6:
      if (is("lowsrc")) return AttributeName::kLowsrc;
      if (is("action")) return AttributeName::kAction;
      if (is("usemap")) return AttributeName::kUsemap;
      if (is("poster")) return AttributeName::kPoster;
      if (is("srcset")) return AttributeName::kSrcset;
      break;
    case 7:
      if (is("content")) return AttributeName::kContent;
      break;
    case 8:
      if (is("longdesc")) return AttributeName::kLongdesc;
      if (is("codebase")) return AttributeName::kCodebase;
      break;
    case 10:
      if (is("background")) return AttributeName::kBackground;
      break;
    default:
      break;
  }
  return AttributeName::kOther;
}

/// Whether an attribute's whole value is one URL, on any element: href, src,
/// background, lowsrc, action, usemap, longdesc, cite, codebase, data and
/// poster.
bool holds_one_url(AttributeName name) {
  return name >= AttributeName::kHref && name <= AttributeName::kPoster;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

/// Whether a value holds a byte from 0x80, which only its encoding tells;
/// its bytes are all read, without a branch, since values are short.
bool has_byte_from_0x80(std::string_view text) {
  unsigned char bits = 0;
  for (char c : text) bits |= static_cast<unsigned char>(c);
  return (bits & 0x80) != 0;
}

/// Whether a link is a fragment alone, as the URL parser reads it: after
/// the spaces and control bytes it drops in front.
bool starts_with_fragment(std::string_view link) {
  std::size_t start = 0;
  while (start < link.size() && static_cast<unsigned char>(link[start]) <= 0x20) ++start;
  return start < link.size() && link[start] == '#';
}

/// How a value holds its URLs.
enum class ValueKind { kUrl, kSrcset, kRefresh, kBase };

/// An attribute value that holds URLs, as it stands in the page.
struct Candidate {
  ValueKind kind;
  std::size_t begin, end;  ///< the value's bytes, quotes excluded
  char quote;
  bool shows_picture;  ///< the page shows what it leads to as an image
};

/// A span of a value that is one URL.
struct UrlSpan {
  std::size_t begin, end;
};

/// The URLs of a srcset value: each candidate's URL, the text up to the next
/// white space, without the commas at its end; its descriptors run to the
/// next comma outside parentheses.
std::vector<UrlSpan> srcset_urls(std::string_view value) {
  std::vector<UrlSpan> urls;
  std::size_t position = 0;
  for (;;) {
    while (position < value.size() && (is_space(value[position]) || value[position] == ',')) {
      ++position;
    }
    if (position >= value.size()) return urls;
    const std::size_t begin = position;
    while (position < value.size() && !is_space(value[position])) ++position;
    std::size_t end = position;
    const bool ended_by_comma = value[end - 1] == ',';
    while (end > begin && value[end - 1] == ',') --end;
    if (end > begin) urls.push_back({begin, end});
    if (ended_by_comma) continue;
    int depth = 0;
    while (position < value.size() && !(value[position] == ',' && depth == 0)) {
      if (value[position] == '(') ++depth;
      if (value[position] == ')' && depth > 0) --depth;
      ++position;
    }
  }
}

/// The URL in the content of a refresh: after the time, a ';' or ',', and
/// an optional "url=" and quote, as browsers read it; nullopt when there is
/// none.
std::optional<UrlSpan> refresh_url(std::string_view value) {
  std::size_t position = 0;
  auto skip_spaces = [&] {
    while (position < value.size() && is_space(value[position])) ++position;
  };
  auto at = [&](char c) {
    return position < value.size() && text::ascii_lower(value[position]) == c;
  };
  skip_spaces();
  const std::size_t time_begin = position;
  while (position < value.size() && value[position] >= '0' && value[position] <= '9') ++position;
  if (position == time_begin && !at('.')) return std::nullopt;
  while (position < value.size() &&
         ((value[position] >= '0' && value[position] <= '9') || value[position] == '.')) {
    ++position;
  }
  if (position < value.size()) {
    if (!at(';') && !at(',') && !is_space(value[position])) return std::nullopt;
    skip_spaces();
    if (at(';') || at(',')) ++position;
    skip_spaces();
  }
  if (position >= value.size()) return std::nullopt;
  std::size_t url_begin = position;
  char quote = 0;
  if (at('u')) {
    ++position;
    if (at('r')) {
      ++position;
      if (at('l')) {
        ++position;
        skip_spaces();
        if (at('=')) {
          ++position;
          skip_spaces();
          if (at('\'') || at('"')) quote = value[position++];
          url_begin = position;
        }
      }
    }
  } else if (at('\'') || at('"')) {
    quote = value[position++];
    url_begin = position;
  }
  std::size_t url_end = value.size();
  if (quote != 0) {
    const std::size_t closing = value.find(quote, url_begin);
    if (closing != std::string_view::npos) url_end = closing;
  }
  if (url_end <= url_begin) return std::nullopt;
  return UrlSpan{url_begin, url_end};
}

/// Whether the page shows what an attribute of a tag leads to as an image:
/// the src, srcset and lowsrc of an img, the srcset of a source, the src of
/// an input (an image button), a poster, a background.
bool shows_picture(std::string_view tag_name, AttributeName name) {
  switch (name) {
    case AttributeName::kSrc:
      return text::same_ignoring_ascii_case(tag_name, "img") ||
             text::same_ignoring_ascii_case(tag_name, "input");
    case AttributeName::kSrcset:
      return text::same_ignoring_ascii_case(tag_name, "img") ||
             text::same_ignoring_ascii_case(tag_name, "source");
    case AttributeName::kLowsrc:
      return text::same_ignoring_ascii_case(tag_name, "img");
    case AttributeName::kPoster:
    case AttributeName::kBackground:
      return true;
    default:
      return false;
  }
}

/// The attribute values of a page that hold URLs, and its base: the first
/// `<base>` with an href, even a bare one, that is an HTML element of the
/// document (not one of foreign content, of a template's contents or of a
/// noscript, which a browser with scripting reads as text). The first such
/// base inside a noscript before it is a candidate too, to be emptied for a
/// browser without scripting; the href of any other `<base>` is left as it
/// is. The names of tags and attributes are read as the page spells them.
void find_candidates(std::string_view page, web::HtmlStartTag* start_tag,
                     std::vector<Candidate>* candidates, std::optional<std::size_t>* base) {
  web::HtmlTokenizer tokenizer(page, web::HtmlTokenizer::Names::kSpans);
  const web::HtmlStartTag& tag = *start_tag;
  const auto name_of = [page](const web::HtmlAttribute& attribute) {
    return page.substr(attribute.name_begin, attribute.name_end - attribute.name_begin);
  };
  bool noscript_base = false;
  while (tokenizer.next_start_tag(start_tag)) {
    const std::string_view tag_name = page.substr(tag.begin + 1, tag.name_end - tag.begin - 1);
    const bool is_refresh = [&] {
      if (!text::same_ignoring_ascii_case(tag_name, "meta")) return false;
      for (const web::HtmlAttribute& equiv : tag.attributes) {
        if (!text::same_ignoring_ascii_case(name_of(equiv), "http-equiv")) continue;
        if (!equiv.has_value) return false;
        const std::string_view raw =
            page.substr(equiv.value_begin, equiv.value_end - equiv.value_begin);
        return text::same_ignoring_ascii_case(web::decode_attribute_value(raw), "refresh");
      }
      return false;
    }();
    const bool is_base = text::same_ignoring_ascii_case(tag_name, "base");
    // An attribute whose name an earlier one has does not count.
    std::uint32_t names_seen = 0;
    for (const web::HtmlAttribute& attribute : tag.attributes) {
      const AttributeName name = attribute_name_of(name_of(attribute));
      if (name == AttributeName::kOther) continue;
      const std::uint32_t bit = 1u << static_cast<unsigned>(name);
      const bool repeated = (names_seen & bit) != 0;
      names_seen |= bit;
      if (repeated) continue;
      ValueKind kind;
      if (is_base && name == AttributeName::kHref) {
        // Browsers take the first base and ignore the others.
        if (tag.foreign || tag.in_template || base->has_value()) continue;
        if (tag.in_noscript) {
          if (noscript_base) continue;
          noscript_base = true;
        } else {
          *base = candidates->size();
        }
        kind = ValueKind::kBase;
      } else if (!attribute.has_value) {
        continue;
      } else if (holds_one_url(name)) {
        kind = ValueKind::kUrl;
      } else if (name == AttributeName::kSrcset) {
        kind = ValueKind::kSrcset;
      } else if (is_refresh && name == AttributeName::kContent) {
        kind = ValueKind::kRefresh;
      } else {
        continue;
      }
      // A bare href has an empty value just after its name.
      const std::size_t begin = attribute.has_value ? attribute.value_begin : attribute.name_end;
      const std::size_t end = attribute.has_value ? attribute.value_end : attribute.name_end;
      candidates->push_back({kind, begin, end, attribute.quote, shows_picture(tag_name, name)});
    }
  }
}

/// What a byte asks of a value written into a page, one bit each in
/// kAttributeBytes.
enum AttributeByte : std::uint8_t {
  kEndsUnquoted = 1,  ///< a value without quotes cannot hold it
  kAmpersand = 2,     ///< written as a reference
  kDoubleQuote = 4,   ///< written as a reference between double quotes
  kSingleQuote = 8,   ///< written as a reference between single quotes
};

constexpr std::array<std::uint8_t, 256> make_attribute_bytes() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned char c : std::string_view("\t\n\f\r \"'=<>`")) table[c] = kEndsUnquoted;
  table['&'] = kAmpersand;
  table['"'] |= kDoubleQuote;
  table['\''] |= kSingleQuote;
  return table;
}

constexpr std::array<std::uint8_t, 256> kAttributeBytes = make_attribute_bytes();

/// One URL of a candidate's value, resolved: for a web link, its address
/// and fragment (which follows the address in the page's link text), and
/// where its lookup's answer is.
struct PageLink {
  std::size_t begin, end;  ///< the URL's bytes in the value
  bool web;
  std::size_t address, address_size, fragment_size;
  std::size_t lookup;  ///< of a web link, its place among the addresses looked up
};

/// A candidate's value as the links read it, and its URLs.
struct CandidateValue {
  std::size_t first_link = 0, links = 0;    ///< its URLs among the page's links
  std::size_t decoded = std::string::npos;  ///< where its decoded value starts; npos when raw
  std::size_t decoded_size = 0;
};

/// How a page's values are read: decoded from its encoding when `decodes`.
struct ValueDecoding {
  const web::TextEncoding* encoding;
  bool decodes;
};

}  // namespace

void append_attribute_text(std::string_view value, char quote, std::string* out) {
  unsigned kinds = 0;
  for (char c : value) kinds |= kAttributeBytes[static_cast<unsigned char>(c)];
  const bool quoted = quote == 0 && (value.empty() || (kinds & kEndsUnquoted) != 0);
  const char written_quote = quoted ? '"' : quote;
  if (quoted) out->push_back('"');
  const unsigned escaped = kAmpersand | (written_quote == '"' ? kDoubleQuote : 0) |
                           (written_quote == '\'' ? kSingleQuote : 0);
  if ((kinds & escaped) == 0) {
    out->append(value);
  } else {
    // The references are written in place, into room made for all of them.
    const auto reference_of = [](unsigned kind) -> std::string_view {
      return kind == kAmpersand ? "&amp;" : kind == kDoubleQuote ? "&quot;" : "&#39;";
    };
    std::size_t size = value.size();
    for (char c : value) {
      const unsigned kind = kAttributeBytes[static_cast<unsigned char>(c)] & escaped;
      if (kind != 0) size += reference_of(kind).size() - 1;
    }
    const std::size_t at = out->size();
    out->resize(at + size);
    char* written = &(*out)[at];
    std::size_t copied = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const unsigned kind = kAttributeBytes[static_cast<unsigned char>(value[i])] & escaped;
      if (kind == 0) continue;
      written = std::copy(value.begin() + copied, value.begin() + i, written);
      const std::string_view reference = reference_of(kind);
      written = std::copy(reference.begin(), reference.end(), written);
      copied = i + 1;
    }
    std::copy(value.begin() + copied, value.end(), written);
  }
  if (quoted) out->push_back('"');
}

/// What a page's rewriting keeps from page to page.
struct LinkRewriter::Buffers {
  web::HtmlStartTag tag;
  std::vector<Candidate> candidates;
  std::vector<CandidateValue> values;  ///< values[c] of candidates[c]
  std::vector<PageLink> links;
  std::vector<std::string_view> addresses;                   ///< the web links' addresses
  std::vector<std::optional<std::string_view>> local_paths;  ///< and their local paths
  LinkTargets::Scratch lookup;
  std::string characters;  ///< a value decoded from the page's encoding
  std::string decoded;     ///< the values decoded from it and their character references
  std::string link_text;   ///< the web links' hrefs, one after the other
  std::string new_value;   ///< a value being rewritten
  std::string new_text;    ///< a link's new text

  /// The text of candidate c's value as its links read it.
  std::string_view value_text(std::string_view page, std::size_t c) const {
    const Candidate& candidate = candidates[c];
    const CandidateValue& value = values[c];
    if (value.decoded == std::string::npos) {
      return page.substr(candidate.begin, candidate.end - candidate.begin);
    }
    return std::string_view(decoded).substr(value.decoded, value.decoded_size);
  }

  /// Leaves `value` raw when its bytes are ASCII without a reference (most
  /// are), else appends its text to `decoded`, decoded from the page's
  /// encoding and its character references. A NUL byte reads as U+FFFD, so
  /// that a link that holds one never leads where the link without it does.
  void decode_value(std::string_view raw, ValueDecoding decoding, CandidateValue* value) {
    const bool high = decoding.decodes && has_byte_from_0x80(raw);
    const bool references =
        raw.find('&') != std::string_view::npos || raw.find('\0') != std::string_view::npos;
    if (!high && !references) return;
    value->decoded = decoded.size();
    if (high) {
      characters.clear();
      decoding.encoding->decode(raw, &characters);
      raw = characters;
    }
    if (references) {
      web::append_decoded_attribute_value(raw, &decoded);
    } else {
      decoded += raw;
    }
    value->decoded_size = decoded.size() - value->decoded;
  }

  /// The resolver of the page's links: on the URL of its base (candidate
  /// `base`) when it has one that parses, else on the page's address.
  web::WebLinkResolver base_resolver(std::string_view page, const web::Url& page_address,
                                     ValueDecoding decoding, std::optional<std::size_t> base) {
    const web::TextEncoding& encoding = *decoding.encoding;
    decoded.clear();
    if (!base) return web::WebLinkResolver(page_address, encoding);
    const Candidate& candidate = candidates[*base];
    CandidateValue value;
    std::string_view text = page.substr(candidate.begin, candidate.end - candidate.begin);
    decode_value(text, decoding, &value);
    if (value.decoded != std::string::npos) text = std::string_view(decoded).substr(value.decoded);
    if (std::optional<web::Url> url = web::parse_url(text, &page_address, nullptr, encoding)) {
      return web::WebLinkResolver(*url, encoding);
    }
    return web::WebLinkResolver(page_address, encoding);
  }

  /// Empties what the resolving of the last page's links left.
  void clear_links() {
    values.clear();
    links.clear();
    decoded.clear();
    link_text.clear();
    addresses.clear();
  }

  /// Resolves the links of candidate c's value, the candidate after the
  /// last one resolved, with `web`.
  void resolve_value(std::string_view page, std::size_t c, ValueDecoding decoding,
                     const web::WebLinkResolver& web) {
    const Candidate& candidate = candidates[c];
    CandidateValue& value = values.emplace_back();
    value.first_link = links.size();
    decode_value(page.substr(candidate.begin, candidate.end - candidate.begin), decoding, &value);
    const std::string_view text = value_text(page, c);
    switch (candidate.kind) {
      case ValueKind::kBase:
        break;
      case ValueKind::kUrl:
        add_link(web, text, {0, text.size()});
        break;
      case ValueKind::kSrcset:
        for (const UrlSpan& span : srcset_urls(text)) add_link(web, text, span);
        break;
      case ValueKind::kRefresh:
        if (std::optional<UrlSpan> url = refresh_url(text)) add_link(web, text, *url);
        break;
    }
    value.links = links.size() - value.first_link;
  }

  /// Resolves the link at `span` of a value's text: a web link's href goes
  /// to link_text, and a place among the addresses to look up is kept for it.
  void add_link(const web::WebLinkResolver& web, std::string_view text, UrlSpan span) {
    PageLink link{span.begin, span.end, false, link_text.size(), 0, 0, 0};
    std::size_t fragment_at = 0;
    link.web =
        web.resolve(text.substr(span.begin, span.end - span.begin), &link_text, &fragment_at);
    if (link.web) {
      link.address_size = fragment_at - link.address;
      link.fragment_size = link_text.size() - fragment_at;
      link.lookup = addresses.size();
      // A view of the link text is taken once it no longer grows.
      addresses.emplace_back();
    }
    links.push_back(link);
  }

  /// Gives each web link its address to look up, now that link_text is whole.
  void take_addresses() {
    const std::string_view all = link_text;
    for (const PageLink& link : links) {
      if (link.web) addresses[link.lookup] = all.substr(link.address, link.address_size);
    }
  }
};

LinkRewriter::LinkRewriter() : buffers_(std::make_unique<Buffers>()) {}

LinkRewriter::~LinkRewriter() = default;

// The links of a page are resolved first, then looked up all at once, then
// written: the lookups wait on memory, and together they wait for many
// reads at a time.
void LinkRewriter::rewrite(std::string_view page, const web::Url& page_address,
                           std::string_view page_path, const LinkTargets& targets,
                           LinkCounts* counts, std::string* rewritten, std::string_view charset) {
  const web::TextEncoding& found = *web::find_page_encoding(page, charset).encoding;
  const bool decodes = found.is_supported();
  if (!decodes) counts->unread_encoding = &found;
  resolve(page, page_address, decodes ? found : web::TextEncoding::utf8(), decodes);
  targets.find_all(buffers_->addresses, &buffers_->local_paths, &buffers_->lookup);
  write(page, page_address, page_path, counts, rewritten);
}

void LinkRewriter::resolve(std::string_view page, const web::Url& page_address,
                           const web::TextEncoding& encoding, bool decodes) {
  Buffers& b = *buffers_;
  b.candidates.clear();
  std::optional<std::size_t> base;
  find_candidates(page, &b.tag, &b.candidates, &base);
  const ValueDecoding decoding{&encoding, decodes};
  const web::WebLinkResolver web = b.base_resolver(page, page_address, decoding, base);
  b.clear_links();
  for (std::size_t c = 0; c < b.candidates.size(); ++c) b.resolve_value(page, c, decoding, web);
  b.take_addresses();
}

void LinkRewriter::write(std::string_view page, const web::Url& page_address,
                         std::string_view page_path, LinkCounts* counts, std::string* rewritten) {
  Buffers& b = *buffers_;
  const std::string_view link_text = b.link_text;
  const std::string page_href = page_address.href_without_fragment();
  const RelativeReferences references(page_path);
  rewritten->clear();
  rewritten->reserve(page.size() + page.size() / 8);
  std::size_t page_copied = 0;
  for (std::size_t c = 0; c < b.candidates.size(); ++c) {
    const Candidate& candidate = b.candidates[c];
    const CandidateValue& value = b.values[c];
    const std::string_view text = b.value_text(page, c);
    b.new_value.clear();
    std::size_t copied = 0;
    bool changed = false;
    if (candidate.kind == ValueKind::kBase) {
      // Emptied, the base is the page itself, and relative paths hold.
      changed = !text.empty();
      copied = text.size();
    }
    std::string_view written;  // the value as it is to be written, when it changed
    for (std::size_t l = value.first_link; l < value.first_link + value.links; ++l) {
      const PageLink& link = b.links[l];
      if (!link.web) continue;
      const std::optional<std::string_view>& local_path = b.local_paths[link.lookup];
      const std::string_view original = text.substr(link.begin, link.end - link.begin);
      const std::string_view href =
          link_text.substr(link.address, link.address_size + link.fragment_size);
      std::string_view new_link = href;
      if (local_path) {
        ++counts->local;
        if (candidate.shows_picture) counts->pictures.push_back(*local_path);
        const std::string_view address = href.substr(0, link.address_size);
        const std::string_view fragment = href.substr(link.address_size);
        // A fragment of the page itself needs no path.
        if (address == page_href && starts_with_fragment(original)) {
          new_link = fragment;
        } else {
          b.new_text.clear();
          references.append(*local_path, &b.new_text);
          b.new_text.append(fragment);
          new_link = b.new_text;
        }
      } else {
        ++counts->web;
      }
      if (new_link == original) continue;
      if (value.links == 1 && link.begin == 0 && link.end == text.size()) {
        // The whole value is the link.
        written = new_link;
        copied = text.size();
        changed = true;
        continue;
      }
      b.new_value.append(text.substr(copied, link.begin - copied)).append(new_link);
      written = b.new_value;
      copied = link.end;
      changed = true;
    }
    if (!changed) continue;
    if (copied < text.size()) {
      b.new_value.append(text.substr(copied));
      written = b.new_value;
    }
    rewritten->append(page.substr(page_copied, candidate.begin - page_copied));
    append_attribute_text(written, candidate.quote, rewritten);
    page_copied = candidate.end;
  }
  rewritten->append(page.substr(page_copied));
}

}  // namespace tree_export
