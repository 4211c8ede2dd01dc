#include "tree_export/link_rewriting.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tree_export/html_tokenizer.h"
#include "tree_export/tree_layout.h"

namespace tree_export {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

/// Whether a name as the page spells it is `lower_name`, in any ASCII case.
bool equal_ignoring_case(std::string_view name, std::string_view lower_name) {
  if (name.size() != lower_name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (lower(name[i]) != lower_name[i]) return false;
  }
  return true;
}

/// Whether an attribute's whole value is one URL, on any element: href, src,
/// background, lowsrc, action, usemap, longdesc, cite, codebase, data and
/// poster. The name is as the page spells it.
bool is_url_attribute(std::string_view name) {
  const auto is = [name](std::string_view lower_name) {
    return equal_ignoring_case(name, lower_name);
  };
  switch (name.size()) {
    case 3:
      return is("src");
    case 4:
      return is("href") || is("cite") || is("data");
    case 6:
      return is("lowsrc") || is("action") || is("usemap") || is("poster");
    case 8:
      return is("longdesc") || is("codebase");
    case 10:
      return is("background");
    default:
      return false;
  }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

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
  auto at = [&](char c) { return position < value.size() && lower(value[position]) == c; };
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

/// Turns the links of one page into links of the tree.
class LinkResolver {
 public:
  LinkResolver(const Url& page_address, std::string_view page_path,
               const LocalPathLookup& local_path_of, LinkCounts* counts, std::string* address,
               std::string* fragment)
      : page_address_(page_address),
        page_href_(page_address.href_without_fragment()),
        page_path_(page_path),
        local_path_of_(local_path_of),
        counts_(counts),
        web_(page_address),
        address_(*address),
        fragment_(*fragment) {}

  /// Takes the page's <base href> as the base of every link.
  void use_base(std::string_view href) {
    if (std::optional<Url> base = parse_url(href, &page_address_)) web_ = WebLinkResolver(*base);
  }

  /// Whether the link gets a new text, which is then in `text`.
  bool resolve(std::string_view link, std::string* text) {
    if (!web_.resolve(link, &address_, &fragment_)) return false;
    if (const std::optional<std::string_view> path = local_path_of_(address_)) {
      ++counts_->local;
      // A fragment of the page itself needs no path.
      if (address_ == page_href_ && starts_with_fragment(link)) {
        *text = fragment_;
      } else {
        text->clear();
        append_relative_reference(page_path_, *path, text);
        text->append(fragment_);
      }
    } else {
      ++counts_->web;
      text->assign(address_).append(fragment_);
    }
    return *text != link;
  }

 private:
  const Url& page_address_;
  const std::string page_href_;
  const std::string_view page_path_;
  const LocalPathLookup& local_path_of_;
  LinkCounts* counts_;
  WebLinkResolver web_;
  std::string& address_;
  std::string& fragment_;
};

/// The attribute values of a page that hold URLs, and its first base. The
/// names of tags and attributes are read as the page spells them.
void find_candidates(std::string_view page, HtmlStartTag* start_tag,
                     std::vector<Candidate>* candidates, std::optional<std::size_t>* base) {
  HtmlTokenizer tokenizer(page, HtmlTokenizer::Names::kSpans);
  const HtmlStartTag& tag = *start_tag;
  const auto name_of = [page](const HtmlAttribute& attribute) {
    return page.substr(attribute.name_begin, attribute.name_end - attribute.name_begin);
  };
  while (tokenizer.next_start_tag(start_tag)) {
    const std::string_view tag_name = page.substr(tag.begin + 1, tag.name_end - tag.begin - 1);
    const bool is_refresh = [&] {
      if (!equal_ignoring_case(tag_name, "meta")) return false;
      for (const HtmlAttribute& equiv : tag.attributes) {
        if (!equal_ignoring_case(name_of(equiv), "http-equiv")) continue;
        if (!equiv.has_value) return false;
        const std::string_view raw =
            page.substr(equiv.value_begin, equiv.value_end - equiv.value_begin);
        return equal_ignoring_case(decode_attribute_value(raw), "refresh");
      }
      return false;
    }();
    const bool is_base = equal_ignoring_case(tag_name, "base");
    for (const HtmlAttribute& attribute : tag.attributes) {
      if (!attribute.has_value) continue;
      const std::string_view name = name_of(attribute);
      ValueKind kind;
      if (is_base && equal_ignoring_case(name, "href")) {
        // Browsers take the first base and ignore the others.
        if (base->has_value()) continue;
        kind = ValueKind::kBase;
        *base = candidates->size();
      } else if (is_url_attribute(name)) {
        kind = ValueKind::kUrl;
      } else if (equal_ignoring_case(name, "srcset")) {
        kind = ValueKind::kSrcset;
      } else if (is_refresh && equal_ignoring_case(name, "content")) {
        kind = ValueKind::kRefresh;
      } else {
        continue;
      }
      candidates->push_back({kind, attribute.value_begin, attribute.value_end, attribute.quote});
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

/// What a page's rewriting keeps from page to page.
struct PageBuffers {
  HtmlStartTag tag;
  std::vector<Candidate> candidates;
  std::string decoded;    ///< a value with its references decoded
  std::string new_value;  ///< a value being rewritten
  std::string link;       ///< a link's new text
  std::string address;    ///< a link's address, without its fragment
  std::string fragment;   ///< and its fragment
};

/// Rewrites the URLs of one page into an output kept for its whole length.
class PageRewriter {
 public:
  PageRewriter(std::string_view page, LinkResolver& resolver, PageBuffers& buffers,
               std::string* out)
      : page_(page),
        resolver_(resolver),
        out_(out),
        decoded_(buffers.decoded),
        new_value_(buffers.new_value),
        link_(buffers.link) {}

  /// Rewrites one candidate's value, when any of its URLs changes.
  void rewrite(const Candidate& candidate) {
    const std::string_view raw = page_.substr(candidate.begin, candidate.end - candidate.begin);
    std::string_view value = raw;
    if (raw.find('&') != std::string_view::npos) {
      decoded_ = decode_attribute_value(raw);
      value = decoded_;
    }
    new_value_.clear();
    copied_ = 0;
    bool changed = false;
    switch (candidate.kind) {
      case ValueKind::kBase:
        // Emptied, the base is the page itself, and relative paths hold.
        changed = !value.empty();
        copied_ = value.size();
        break;
      case ValueKind::kUrl:
        changed = rewrite_span(value, {0, value.size()});
        break;
      case ValueKind::kSrcset:
        for (const UrlSpan& span : srcset_urls(value))
          changed = rewrite_span(value, span) || changed;
        break;
      case ValueKind::kRefresh:
        if (std::optional<UrlSpan> url = refresh_url(value)) changed = rewrite_span(value, *url);
        break;
    }
    if (!changed) return;
    new_value_.append(value.substr(copied_));
    out_->append(page_.substr(page_copied_, candidate.begin - page_copied_));
    append_attribute_text(new_value_, candidate.quote, out_);
    page_copied_ = candidate.end;
  }

  /// Copies the rest of the page.
  void finish() { out_->append(page_.substr(page_copied_)); }

 private:
  /// Resolves one span of the value; when it changes, the new value gets
  /// what comes before it, and the new link.
  bool rewrite_span(std::string_view value, UrlSpan span) {
    if (!resolver_.resolve(value.substr(span.begin, span.end - span.begin), &link_)) return false;
    new_value_.append(value.substr(copied_, span.begin - copied_));
    new_value_.append(link_);
    copied_ = span.end;
    return true;
  }

  std::string_view page_;
  LinkResolver& resolver_;
  std::string* out_;
  std::size_t page_copied_ = 0;  ///< bytes of the page already in out_
  std::string& decoded_;
  std::string& new_value_;
  std::size_t copied_ = 0;  ///< bytes of the value already in new_value_
  std::string& link_;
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
    std::size_t copied = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const unsigned kind = kAttributeBytes[static_cast<unsigned char>(value[i])] & escaped;
      if (kind == 0) continue;
      out->append(value.substr(copied, i - copied))
          .append(kind == kAmpersand     ? "&amp;"
                  : kind == kDoubleQuote ? "&quot;"
                                         : "&#39;");
      copied = i + 1;
    }
    out->append(value.substr(copied));
  }
  if (quoted) out->push_back('"');
}

std::string attribute_text(std::string_view value, char quote) {
  std::string text;
  append_attribute_text(value, quote, &text);
  return text;
}

struct LinkRewriter::Buffers : PageBuffers {};

LinkRewriter::LinkRewriter() : buffers_(std::make_unique<Buffers>()) {}

LinkRewriter::~LinkRewriter() = default;

void LinkRewriter::rewrite(std::string_view page, const Url& page_address,
                           std::string_view page_path, const LocalPathLookup& local_path_of,
                           LinkCounts* counts, std::string* rewritten) {
  PageBuffers& buffers = *buffers_;
  buffers.candidates.clear();
  std::optional<std::size_t> base;
  find_candidates(page, &buffers.tag, &buffers.candidates, &base);
  LinkResolver resolver(page_address, page_path, local_path_of, counts, &buffers.address,
                        &buffers.fragment);
  if (base) {
    const Candidate& candidate = buffers.candidates[*base];
    const std::string_view raw = page.substr(candidate.begin, candidate.end - candidate.begin);
    resolver.use_base(decode_attribute_value(raw));
  }
  rewritten->clear();
  rewritten->reserve(page.size() + page.size() / 8);
  PageRewriter rewriter(page, resolver, buffers, rewritten);
  for (const Candidate& candidate : buffers.candidates) rewriter.rewrite(candidate);
  rewriter.finish();
}

std::string rewrite_page_links(std::string_view page, const Url& page_address,
                               const std::string& page_path, const LocalPathOf& local_path_of,
                               LinkCounts* counts) {
  std::string rewritten;
  LinkRewriter().rewrite(
      page, page_address, page_path,
      [&](std::string_view address) -> std::optional<std::string_view> {
        if (const std::string* path = local_path_of(std::string(address))) {
          return std::string_view(*path);
        }
        return std::nullopt;
      },
      counts, &rewritten);
  return rewritten;
}

}  // namespace tree_export
