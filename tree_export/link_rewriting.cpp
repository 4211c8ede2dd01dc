#include "tree_export/link_rewriting.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "tree_export/html_tokenizer.h"
#include "tree_export/tree_layout.h"

namespace tree_export {
namespace {

/// The attributes whose whole value is one URL, on any element.
constexpr const char* kUrlAttributes[] = {"href",     "src",    "background", "lowsrc",
                                          "action",   "usemap", "longdesc",   "cite",
                                          "codebase", "data",   "poster"};

bool is_url_attribute(const std::string& name) {
  return std::any_of(std::begin(kUrlAttributes), std::end(kUrlAttributes),
                     [&](const char* url_attribute) { return name == url_attribute; });
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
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
  std::string value;  ///< character references decoded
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
  LinkResolver(const Url& page_address, const std::string& page_path,
               const LocalPathOf& local_path_of, LinkCounts* counts)
      : page_address_(page_address),
        page_href_(page_address.href_without_fragment()),
        page_path_(page_path),
        local_path_of_(local_path_of),
        counts_(counts),
        base_(page_address) {}

  /// Takes the page's <base href> as the base of every link.
  void use_base(std::string_view href) {
    if (std::optional<Url> base = parse_url(href, &page_address_)) base_ = *base;
  }

  /// The link's new text, or nullopt when it stays as it is.
  std::optional<std::string> resolve(std::string_view link) {
    std::optional<Url> target = parse_url(link, &base_);
    if (!target ||
        !(target->scheme == "http" || target->scheme == "https" || target->scheme == "ftp")) {
      return std::nullopt;
    }
    const std::string fragment = target->fragment ? "#" + *target->fragment : std::string();
    const std::string address = target->href_without_fragment();
    if (const std::string* path = local_path_of_(address)) {
      ++counts_->local;
      // A fragment of the page itself needs no path.
      if (address == page_href_ && starts_with_fragment(link)) return fragment;
      return relative_reference(page_path_, *path) + fragment;
    }
    ++counts_->web;
    return target->href();
  }

 private:
  const Url& page_address_;
  const std::string page_href_;
  const std::string& page_path_;
  const LocalPathOf& local_path_of_;
  LinkCounts* counts_;
  Url base_;
};

/// The value with each of its URL spans resolved; nullopt when none changed.
std::optional<std::string> rewrite_spans(const std::string& value,
                                         const std::vector<UrlSpan>& spans,
                                         LinkResolver& resolver) {
  std::string rewritten;
  std::size_t copied = 0;
  bool changed = false;
  for (const UrlSpan& span : spans) {
    std::optional<std::string> link =
        resolver.resolve(std::string_view(value).substr(span.begin, span.end - span.begin));
    if (!link || *link == value.substr(span.begin, span.end - span.begin)) continue;
    rewritten.append(value, copied, span.begin - copied);
    rewritten += *link;
    copied = span.end;
    changed = true;
  }
  if (!changed) return std::nullopt;
  rewritten.append(value, copied, std::string::npos);
  return rewritten;
}

/// The attribute values of a page that hold URLs, and its first base.
std::vector<Candidate> find_candidates(std::string_view page, std::optional<std::size_t>* base) {
  std::vector<Candidate> candidates;
  HtmlTokenizer tokenizer(page);
  HtmlStartTag tag;
  while (tokenizer.next_start_tag(&tag)) {
    const bool is_refresh = [&] {
      if (tag.name != "meta") return false;
      const HtmlAttribute* equiv = tag.find("http-equiv");
      if (equiv == nullptr || !equiv->has_value) return false;
      const std::string_view raw =
          page.substr(equiv->value_begin, equiv->value_end - equiv->value_begin);
      return equal_ignoring_case(decode_attribute_value(raw), "refresh");
    }();
    for (const HtmlAttribute& attribute : tag.attributes) {
      if (!attribute.has_value) continue;
      ValueKind kind;
      if (tag.name == "base" && attribute.name == "href") {
        // Browsers take the first base and ignore the others.
        if (base->has_value()) continue;
        kind = ValueKind::kBase;
        *base = candidates.size();
      } else if (is_url_attribute(attribute.name)) {
        kind = ValueKind::kUrl;
      } else if (attribute.name == "srcset") {
        kind = ValueKind::kSrcset;
      } else if (is_refresh && attribute.name == "content") {
        kind = ValueKind::kRefresh;
      } else {
        continue;
      }
      const std::string_view raw =
          page.substr(attribute.value_begin, attribute.value_end - attribute.value_begin);
      candidates.push_back({kind, attribute.value_begin, attribute.value_end, attribute.quote,
                            decode_attribute_value(raw)});
    }
  }
  return candidates;
}

}  // namespace

std::string attribute_text(std::string_view value, char quote) {
  const bool needs_quotes =
      quote == 0 && (value.empty() || value.find_first_of("\t\n\f\r \"'=<>`") != std::string::npos);
  const char written_quote = needs_quotes ? '"' : quote;
  std::string text;
  if (needs_quotes) text += '"';
  for (char c : value) {
    if (c == '&') {
      text += "&amp;";
    } else if (c == '"' && written_quote == '"') {
      text += "&quot;";
    } else if (c == '\'' && written_quote == '\'') {
      text += "&#39;";
    } else {
      text += c;
    }
  }
  if (needs_quotes) text += '"';
  return text;
}

std::string rewrite_page_links(std::string_view page, const Url& page_address,
                               const std::string& page_path, const LocalPathOf& local_path_of,
                               LinkCounts* counts) {
  std::optional<std::size_t> base;
  const std::vector<Candidate> candidates = find_candidates(page, &base);
  LinkResolver resolver(page_address, page_path, local_path_of, counts);
  if (base) resolver.use_base(candidates[*base].value);

  std::string rewritten;
  rewritten.reserve(page.size() + page.size() / 8);
  std::size_t copied = 0;
  for (const Candidate& candidate : candidates) {
    std::optional<std::string> value;
    switch (candidate.kind) {
      case ValueKind::kBase:
        // Emptied, the base is the page itself, and relative paths hold.
        if (!candidate.value.empty()) value = std::string();
        break;
      case ValueKind::kUrl:
        value = rewrite_spans(candidate.value, {{0, candidate.value.size()}}, resolver);
        break;
      case ValueKind::kSrcset:
        value = rewrite_spans(candidate.value, srcset_urls(candidate.value), resolver);
        break;
      case ValueKind::kRefresh:
        if (std::optional<UrlSpan> url = refresh_url(candidate.value)) {
          value = rewrite_spans(candidate.value, {*url}, resolver);
        }
        break;
    }
    if (!value) continue;
    rewritten.append(page.substr(copied, candidate.begin - copied));
    rewritten += attribute_text(*value, candidate.quote);
    copied = candidate.end;
  }
  rewritten.append(page.substr(copied));
  return rewritten;
}

}  // namespace tree_export
