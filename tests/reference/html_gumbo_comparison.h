// The HTML tokenizer beside Gumbo, a complete HTML5 parser, on the same
// bytes: the tags, attribute spans, names and decoded values that both find.
// Shared by the reference test and the fuzzer; tests only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tree_export {

/// What a comparison of one page found.
struct GumboComparison {
  bool agrees = true;
  std::string difference;          ///< the first difference, when they disagree
  std::size_t compared_bytes = 0;  ///< the page's bytes before the point where the tree takes over
  std::size_t compared_tags = 0;   ///< start tags checked against Gumbo
  std::size_t compared_attributes = 0;  ///< attribute spans checked against Gumbo
};

/// Tokenizes `page` and parses it with Gumbo, and checks that the two read
/// the same start tags with the same attribute spans, names and values.
/// Where Gumbo's tree builder changes or drops what its tokenizer read, the
/// header comment of html_gumbo_comparison.cpp says what is excused.
GumboComparison compare_with_gumbo(std::string_view page);

}  // namespace tree_export
