// The type of a cached document, from its cache file's extension and, where
// that says nothing, its first bytes: what the web archive records as its
// Content-Type, and what decides the extension of its file in the tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

/// One type of document.
struct ContentType {
  std::string mime;                     ///< as a Content-Type header writes it
  std::string preferred_extension;      ///< lower case, without the dot; may be empty
  std::vector<std::string> extensions;  ///< every extension a browser reads as this type
  bool is_html() const { return mime == "text/html"; }
};

/// The bytes to look at when the cache file's extension does not tell.
constexpr std::size_t kSniffedBytes = 512;

/// Whether the cache file's extension tells the type without its content.
bool type_known_from_name(std::string_view cache_file_name);

/// The type of a document: the old browser named each cache file after the
/// type the server sent (C000001.HTM, C000002.GIF, ...), so a known extension
/// decides; otherwise the first bytes do (HTML, images, PDF, ZIP, then text
/// without binary bytes, else application/octet-stream).
const ContentType& content_type_of(std::string_view cache_file_name, std::string_view first_bytes);

}  // namespace web
