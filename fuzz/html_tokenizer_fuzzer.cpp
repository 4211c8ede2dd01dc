// The HTML tokenizer against Gumbo on arbitrary bytes: the start tags,
// attribute spans, names and decoded values that both read must agree,
// within the tree-building differences that html_gumbo_comparison.cpp
// excuses. The page's title and text, read in UTF-8 and in windows-1252,
// are UTF-8 without white space at either end. Input: the page's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/reference/html_gumbo_comparison.h"
#include "web/page_text.h"

namespace {

void check_text(const std::string& text, const char* what) {
  bool clean = text.empty() || (text.front() != ' ' && text.back() != ' ');
  for (std::size_t at = 0; clean && at < text.size();) {
    clean = web::next_code_point(text, &at) != web::kNotUtf8;
  }
  if (!clean) {
    std::fprintf(stderr, "html_tokenizer_fuzzer: %s is no clean UTF-8\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const tree_export::GumboComparison comparison = tree_export::compare_with_gumbo(page);
  if (!comparison.agrees) {
    std::fprintf(stderr, "html_tokenizer_fuzzer: %s\n", comparison.difference.c_str());
    std::abort();
  }
  for (const web::TextEncoding* encoding :
       {&web::TextEncoding::utf8(), &web::TextEncoding::windows_1252()}) {
    const web::PageText read = web::read_page_text(page, *encoding);
    check_text(read.title, "the title");
    check_text(read.text, "the text");
  }
  return 0;
}
