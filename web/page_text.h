// What a person reads of a page: its title and its visible text, in UTF-8,
// for the list of pages and the text search of a web archive and for the
// start page of the tree.
#pragma once

#include <string>
#include <string_view>

#include "web/text_encoding.h"

namespace web {

/// A page's title and visible text, both in UTF-8.
struct PageText {
  std::string title;  ///< the text of its first <title>, white space collapsed; empty when none
  std::string text;   ///< its text without markup, scripts and styles
};

/// The title and text of `page`, decoded from `encoding` as a browser
/// decodes the page.
PageText read_page_text(std::string_view page, const TextEncoding& encoding);

}  // namespace web
