// The URL parser and serializer of the tree export: cache addresses and the
// links of the cached pages, resolved against a page's address as a browser
// resolves them (WHATWG URL rules), byte for byte.
//
// Input is taken as UTF-8: the link of a page is decoded from the page's
// encoding first (see text_encoding.h). The path, the fragment and the
// userinfo are percent-encoded as UTF-8, and so is the query but in a
// special URL (http, https, ftp, file) parsed with another encoding, where
// the query is written in that encoding, as browsers write it, a character
// the encoding lacks as "&#N;", percent-encoded. Bytes that are no UTF-8
// (the cache index holds the bytes the old browser sent) are percent-encoded
// as they are.
//
// Hosts: an ASCII host keeps its "xn--" labels as they are when their
// Punycode decodes to characters valid in a label, and the URL fails when
// not (see punycode.h). A host that holds a byte 0x80-0xFF after
// percent-decoding, or an "xn--" label whose validity depends on its
// neighbours (right-to-left text, joiners, combining marks), would need the
// full IDNA processing, which this parser does not do; such a URL fails with
// UrlFailure::kNeedsIdna, and the caller leaves the link alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/text_encoding.h"

namespace web {

/// A URL in the parts the WHATWG URL standard serializes.
struct Url {
  std::string scheme;                   ///< lower case, without ':'
  std::string username, password;       ///< percent-encoded
  std::optional<std::string> host;      ///< serialized host ("[::1]" for IPv6); absent when none
  std::optional<std::uint16_t> port;    ///< absent when none or the scheme's default
  std::string path;                     ///< serialized path: "/a/b", or the opaque path
  bool opaque_path = false;             ///< true for "mailto:x", "javascript:x" and the like
  std::optional<std::string> query;     ///< without '?'
  std::optional<std::string> fragment;  ///< without '#'

  /// Whether the scheme is one of http, https, ftp, ws, wss and file, whose
  /// URLs always have a host and a hierarchical path, and read '\' as '/'.
  bool is_special() const;
  /// The whole serialization, as `URL.href` gives it.
  std::string href() const;
  /// The serialization without the fragment: the address of the document itself.
  std::string href_without_fragment() const;
};

/// Where the parts of a URL that has a host stand in its href without
/// fragment, so that the URL is kept as that one text and given back whole
/// without parsing it again.
struct HrefPlaces {
  static constexpr std::uint32_t kNoQuery = 0xFFFFFFFF;
  std::uint32_t username_at = 0;      ///< after the scheme, ':' and "//"
  std::uint32_t password_at = 0;      ///< after the username and ':'; the username's end when none
  std::uint32_t host_at = 0;          ///< after the userinfo and '@', if any
  std::uint32_t path_at = 0;          ///< after the host, and ':' and the port, if any
  std::uint32_t query_at = kNoQuery;  ///< after '?'; kNoQuery when it has no query
  std::optional<std::uint16_t> port;
};

/// The places of the parts of `url`, which has a host, in
/// url.href_without_fragment().
HrefPlaces href_places(const Url& url);

/// The URL, without fragment, whose href_without_fragment() is `href`, its
/// parts at `places` (href_places() of it).
Url url_of_href(std::string_view href, const HrefPlaces& places);

/// Why a parse failed.
enum class UrlFailure {
  kInvalid,    ///< a browser refuses the URL too
  kNeedsIdna,  ///< the host would need IDNA processing (see the top of this file)
};

/// Parses `input` against `base` as a browser does; nullopt when it fails,
/// and then `failure`, when given, tells why. `base` is a URL this function
/// returned; `encoding` is that of the page the link is on, for its query.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr,
                             UrlFailure* failure = nullptr,
                             const TextEncoding& encoding = TextEncoding::utf8());

/// The default port of a special scheme, or nullopt ("file" and the
/// non-special schemes have none).
std::optional<std::uint16_t> default_port(std::string_view scheme);

/// Resolves the links of one page against one base URL, for the links that
/// lead to a web document: those whose URL is http, https or ftp. Most links
/// of a page are plain: a relative path or a path from the root, or an http,
/// https or ftp URL with a plain host, made only of bytes that need neither
/// percent-encoding nor any other rule of the parser ('\\', ':' in a
/// relative path, controls and spaces, bytes from 0x7F). They are resolved on
/// the base's path without the general parser, into the caller's buffers, so
/// that a link costs no allocation once they have grown; every other link
/// goes through parse_url. Both give the same result for every link. Plain
/// links are ASCII, which every encoding writes alike: the page's encoding
/// matters only to the general parser.
class WebLinkResolver {
 public:
  /// `base` is a URL parse_url returned; `encoding` is the page's, for the
  /// queries of its links.
  explicit WebLinkResolver(const Url& base, const TextEncoding& encoding = TextEncoding::utf8());

  /// Resolves `link` as parse_url(link, &base) does; true when that gives an
  /// http, https or ftp URL, and then its href is appended to `href`, the
  /// fragment's '#' at `*fragment_at` (or there the href ends, when it has
  /// no fragment). On false `href` is as it was.
  bool resolve(std::string_view link, std::string* href, std::size_t* fragment_at) const;

  /// What resolve_plain() made of a link.
  enum class Plain {
    kWeb,       ///< resolved to an http, https or ftp URL
    kNotWeb,    ///< a URL of another scheme, or none
    kNotPlain,  ///< left to the general parser
  };
  /// resolve() without the general parser: kNotPlain for a link only the
  /// general parser resolves; `href` is as it was unless kWeb.
  Plain resolve_plain(std::string_view link, std::string* href, std::size_t* fragment_at) const;
  /// resolve() by the general parser alone.
  bool resolve_generally(std::string_view link, std::string* href, std::size_t* fragment_at) const;

 private:
  /// resolve_plain() but for putting `href` back when it is not kWeb.
  Plain append_plain(std::string_view link, std::string* href, std::size_t* fragment_at) const;
  /// append_plain() of an absolute URL, whose scheme ends at `scheme_end`.
  static Plain append_plain_url(std::string_view link, std::size_t scheme_end, std::string* href,
                                std::size_t* fragment_at);
  /// Appends the path of a plain link, link[at, end), resolved on `folder`
  /// (the base's path up to its last '/', or empty for a path from the
  /// root); `last_dot` is where the last segment that may be a dot segment
  /// starts, or npos.
  static void append_resolved_path(std::string_view link, std::size_t at, std::size_t end,
                                   std::size_t last_dot, std::string_view folder,
                                   std::string* href);
  /// Appends the segments of a plain path, resolved as the path state does,
  /// to `href`, whose path starts at `path_start`.
  static void append_path(std::string_view path, std::size_t path_start, std::string* href);

  Url base_;
  const TextEncoding* encoding_;
  bool web_base_;       ///< http, https or ftp: plain relative links resolve on it
  std::string origin_;  ///< "scheme://userinfo@host:port" of the base
  std::size_t folder_;  ///< bytes of the base's path up to its last '/'
};

}  // namespace web
