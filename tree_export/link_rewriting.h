// Rewrites the links of one cached HTML page for the tree: every URL in an
// attribute is resolved against the page's address and its <base href> as a
// browser resolves it; a link to a document of the tree becomes the relative
// path to its file, its #fragment kept, and any other web link becomes the
// absolute address, so that it still leads to the web. Every byte outside the
// rewritten values stays as it was; a rewritten value is ASCII (its URL is
// percent-encoded), so it reads the same in any encoding of the page.
//
// A page is read in its encoding, found as a browser finds it (see
// text_encoding.h): each value is decoded from it before its character
// references, and its URL parsed with it, so that the path and fragment are
// written as UTF-8 and the query in the page's encoding, as the browser
// writes them. A page in an encoding that is not read here has its values
// read as bytes, which the URL keeps percent-encoded as they are.
//
// The URLs rewritten are the values of href, src, background, lowsrc,
// action, usemap, longdesc, cite, codebase, data and poster on any element,
// each candidate of srcset, and the URL in the content of
// <meta http-equiv="refresh">. Values are read as HTML5 reads them: their
// character references decoded and each NUL byte as U+FFFD, so that a link
// with a NUL in it leads where a browser's does, never to the document
// named without it.
//
// The base is the one a browser with scripting takes: the first <base> with
// an href attribute, even a bare or empty one (the page itself), among the
// HTML elements of the document; a <base> in foreign content (svg, math), in
// a template's contents or in a noscript is none (see html_tokenizer.h for
// where the tokenizer puts each element). That base's href is emptied, so
// that the relative paths hold; so is the first one inside a noscript before
// it, which a browser without scripting would take; every other base stays as
// it is. Links inside a noscript are rewritten as the others when the
// tokenizer reads its content as markup: a browser without scripting follows
// them, and to one with scripting they are text that it never shows.
//
// Links with another scheme (mailto:, javascript:, ...) and values that are
// no URL are left as they are. URLs inside style sheets, scripts and comments
// are not rewritten: comments and the text of script, style, textarea, title
// and xmp hold no links. A tag costs time in proportion to its attributes:
// the first attribute of each name that holds a URL is told by a mask of the
// names met, not by comparing it with the earlier ones.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tree_export/link_targets.h"
#include "web/text_encoding.h"
#include "web/url.h"

namespace tree_export {

/// How many links of a page were made local or left to the web.
struct LinkCounts {
  std::size_t local = 0;
  std::size_t web = 0;
  /// The page's encoding when it is one not read here, and so its links
  /// were read as bytes; null otherwise.
  const web::TextEncoding* unread_encoding = nullptr;
  /// The local paths of the documents of the tree that the page shows as
  /// images (an img's src, a background, ...), as often as it does.
  std::vector<std::string_view> pictures;
};

/// Rewrites the links of pages, one after the other, in buffers kept from
/// page to page: each worker of a run has one.
class LinkRewriter {
 public:
  LinkRewriter();
  ~LinkRewriter();
  LinkRewriter(const LinkRewriter&) = delete;
  LinkRewriter& operator=(const LinkRewriter&) = delete;

  /// Sets `rewritten` to the page's bytes with its links rewritten, each
  /// link looked up among `targets`. `page_address` is the page's own
  /// address, `page_path` its local path, `charset` the label of the charset
  /// of the content type it was sent with (empty when none).
  void rewrite(std::string_view page, const web::Url& page_address, std::string_view page_path,
               const LinkTargets& targets, LinkCounts* counts, std::string* rewritten,
               std::string_view charset = {});

 private:
  struct Buffers;

  /// Finds the page's values that hold URLs and resolves their links, read
  /// in `encoding` when `decodes`, against the page's base: each web link's
  /// address goes to the addresses to look up.
  void resolve(std::string_view page, const web::Url& page_address,
               const web::TextEncoding& encoding, bool decodes);
  /// Writes the page with each link as its lookup found it.
  void write(std::string_view page, const web::Url& page_address, std::string_view page_path,
             LinkCounts* counts, std::string* rewritten);

  std::unique_ptr<Buffers> buffers_;
};

/// Appends the value to `out` as it goes into the page between `quote`
/// ('"', '\'' or 0 for a value written without quotes): '&' and the quote
/// written as references, and quotes added where a value without them
/// cannot hold it.
void append_attribute_text(std::string_view value, char quote, std::string* out);

}  // namespace tree_export
