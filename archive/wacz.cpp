#include "archive/wacz.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "text/utf8.h"

namespace archive {
namespace {

/// "http" or "https" and the rest after "://", or nothing for another
/// address.
std::optional<std::string_view> after_http_scheme(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (url.substr(0, scheme.size()) == scheme) return url.substr(scheme.size());
  }
  return std::nullopt;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

/// "www", "www1", ... and the dot after it, at the start of a host.
std::size_t www_prefix(std::string_view rest) {
  if (rest.substr(0, 3) != "www") return 0;
  std::size_t at = 3;
  while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9') ++at;
  return at < rest.size() && rest[at] == '.' ? at + 1 : 0;
}

/// The time as "YYYY-MM-DDThh:mm:ssZ".
std::string iso_time(std::int64_t seconds) { return warc_date(seconds).value_or(""); }

/// Whether a byte goes into a JSON string as it is: printable ASCII but the
/// quote and the backslash.
bool plain_in_json(unsigned char byte) {
  return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

/// Appends `text` as the inside of a JSON string: the runs of plain bytes
/// in one piece each, since a page's text is mostly made of them.
void append_json_text(std::string_view text, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  for (std::size_t at = 0; at < text.size();) {
    std::size_t run = at;
    while (run < text.size() && plain_in_json(static_cast<unsigned char>(text[run]))) ++run;
    out->append(text.data() + at, run - at);
    at = run;
    if (at == text.size()) break;
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      char32_t code_point = 0;
      const std::size_t length = text::decode_utf8(text.substr(at), &code_point);
      if (length == 0) {
        text::append_utf8(0xFFFD, out);
        ++at;
      } else {
        out->append(text.substr(at, length));
        at += length;
      }
      continue;
    }
    ++at;
    if (byte == '"' || byte == '\\') {
      *out += '\\';
      *out += static_cast<char>(byte);
    } else if (byte == '\n') {
      *out += "\\n";
    } else if (byte == '\t') {
      *out += "\\t";
    } else if (byte == '\r') {
      *out += "\\r";
    } else {
      *out += "\\u00";
      *out += kHex[byte >> 4];
      *out += kHex[byte & 15];
    }
  }
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  append_json_text(text, &out);
  out += '"';
  return out;
}

// A replay app looks an address up by this form of it, so it is made as
// the app makes it: the whole address in small letters, and no other
// change but the host's order, the default port and the query's order.
std::string surt(std::string_view url) {
  const std::optional<std::string_view> after_scheme = after_http_scheme(url);
  if (!after_scheme) return std::string(url);
  const bool https = url[4] == 's';
  const std::string rest = lower(after_scheme->substr(www_prefix(*after_scheme)));
  std::string_view view = rest;
  const std::size_t fragment = view.find('#');
  if (fragment != std::string_view::npos) view = view.substr(0, fragment);
  const std::size_t authority_end = view.find_first_of("/?");
  std::string_view authority = view.substr(0, authority_end);
  const std::string_view path_and_query =
      authority_end == std::string_view::npos ? std::string_view() : view.substr(authority_end);
  const std::size_t at_sign = authority.rfind('@');
  if (at_sign != std::string_view::npos) authority = authority.substr(at_sign + 1);
  std::string_view host = authority;
  std::string_view port;
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (port == (https ? "443" : "80")) port = {};

  // "a.b.c" becomes "c,b,a".
  std::string key;
  std::size_t end = host.size();
  for (std::size_t dot; end > 0 && (dot = host.rfind('.', end - 1)) != std::string_view::npos;
       end = dot) {
    key.append(host.substr(dot + 1, end - dot - 1));
    key += ',';
  }
  key.append(host.substr(0, end));
  if (!port.empty()) {
    key += ':';
    key.append(port);
  }
  key += ')';
  const std::size_t question = path_and_query.find('?');
  const std::string_view path = path_and_query.substr(0, question);
  key.append(path.empty() ? "/" : path);
  if (question != std::string_view::npos && question + 1 < path_and_query.size()) {
    std::vector<std::string_view> parameters;
    std::string_view query = path_and_query.substr(question + 1);
    for (;;) {
      const std::size_t amp = query.find('&');
      parameters.push_back(query.substr(0, amp));
      if (amp == std::string_view::npos) break;
      query = query.substr(amp + 1);
    }
    std::sort(parameters.begin(), parameters.end());
    key += '?';
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      if (i > 0) key += '&';
      key.append(parameters[i]);
    }
  }
  return key;
}

std::string cdxj_timestamp(std::int64_t seconds) {
  std::string digits;
  for (char c : iso_time(seconds)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

namespace {

/// The rest of a record's index line after its time and a space: its JSON
/// object.
std::string cdxj_json(const CdxjRecord& record) {
  std::string filename = kWaczWarcName;
  filename = filename.substr(filename.find('/') + 1);
  return "{\"url\":" + json_string(record.url) + ",\"mime\":" + json_string(record.mime) +
         ",\"digest\":" + json_string(record.digest) + ",\"length\":\"" +
         std::to_string(record.length) + "\",\"offset\":\"" + std::to_string(record.offset) +
         "\",\"filename\":" + json_string(filename) + "}";
}

/// Whether the line of SURT form `a` comes before that of `b` by what
/// their SURT forms and the space after each tell; nothing when they do not
/// tell: the same form, or one that goes on after the other with a space.
std::optional<bool> line_before_by_key(std::string_view a, std::string_view b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  const int order = a.substr(0, shorter).compare(b.substr(0, shorter));
  if (order != 0) return order < 0;
  if (a.size() == b.size()) return std::nullopt;
  const auto next = static_cast<unsigned char>(a.size() < b.size() ? b[shorter] : a[shorter]);
  if (next == ' ') return std::nullopt;
  return (a.size() < b.size()) == (' ' < next);
}

}  // namespace

std::string cdxj_line(const CdxjRecord& record) {
  return surt(record.url) + " " + cdxj_timestamp(record.time) + " " + cdxj_json(record);
}

// The SURT forms are kept one after the other in blocks that never move,
// so that no block is held twice while it grows, and each is found by its
// place in its block: a block's forms end where the next form, or the
// block, ends. Lines of the same SURT form, a page captured more than once,
// are compared whole, and so made as often as they are compared: they are
// few.
std::vector<std::uint32_t> cdxj_order(std::size_t count,
                                      const std::function<CdxjRecord(std::size_t)>& record_at,
                                      std::uint64_t* bytes) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::deque<std::string> blocks;
  std::vector<std::size_t> first_of_block;  ///< the first record of each block
  std::vector<std::uint32_t> key_at(count);
  *bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const CdxjRecord record = record_at(i);
    const std::string key = surt(record.url);
    if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < key.size()) {
      blocks.emplace_back().reserve(std::max(kBlock, key.size()));
      first_of_block.push_back(i);
    }
    key_at[i] = static_cast<std::uint32_t>(blocks.back().size());
    blocks.back() += key;
    *bytes += key.size() + cdxj_timestamp(record.time).size() + cdxj_json(record).size() + 3;
  }
  const auto key_of = [&](std::size_t i) {
    const std::size_t block =
        std::upper_bound(first_of_block.begin(), first_of_block.end(), i) -
        first_of_block.begin() - 1;
    const bool last_of_block = block + 1 == first_of_block.size()
                                   ? i + 1 == count
                                   : first_of_block[block + 1] == i + 1;
    const std::size_t end = last_of_block ? blocks[block].size() : key_at[i + 1];
    return std::string_view(blocks[block]).substr(key_at[i], end - key_at[i]);
  };
  std::vector<std::uint32_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (const std::optional<bool> before = line_before_by_key(key_of(a), key_of(b))) {
      return *before;
    }
    return cdxj_line(record_at(a)) < cdxj_line(record_at(b));
  });
  return order;
}

std::string pages_header_line() {
  return "{\"format\":\"json-pages-1.0\",\"id\":\"pages\",\"title\":\"All Pages\"}\n";
}

std::string page_line(std::string_view url, std::int64_t time, std::string_view title,
                      std::string_view text) {
  std::string line;
  line.reserve(url.size() + title.size() + text.size() + 64);
  line += "{\"url\":\"";
  append_json_text(url, &line);
  line += "\",\"ts\":" + json_string(iso_time(time));
  if (!title.empty()) {
    line += ",\"title\":\"";
    append_json_text(title, &line);
    line += '"';
  }
  line += ",\"text\":\"";
  append_json_text(text, &line);
  line += "\"}\n";
  return line;
}

std::string datapackage_json(const std::vector<ZipEntry>& entries, std::int64_t created,
                             std::string_view software) {
  std::string json = "{\n  \"profile\": \"data-package\",\n  \"resources\": [";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& entry = entries[i];
    const std::string name = entry.name.substr(entry.name.rfind('/') + 1);
    json += std::string(i == 0 ? "" : ",") + "\n    {\"name\": " + json_string(name) +
            ", \"path\": " + json_string(entry.name) +
            ", \"hash\": \"sha256:" + hex_digest(entry.sha256) +
            "\", \"bytes\": " + std::to_string(entry.size) + "}";
  }
  json += "\n  ],\n  \"wacz_version\": \"" + std::string(kWaczVersion) +
          "\",\n  \"software\": " + json_string(software) +
          ",\n  \"created\": " + json_string(iso_time(created)) + "\n}\n";
  return json;
}

std::string datapackage_digest_json(std::string_view datapackage) {
  return "{\"path\": \"" + std::string(kWaczPackageName) +
         "\", \"hash\": \"sha256:" + hex_digest(sha256(datapackage)) + "\"}\n";
}

}  // namespace archive
