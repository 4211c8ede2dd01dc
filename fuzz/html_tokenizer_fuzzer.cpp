// The HTML tokenizer against Gumbo on arbitrary bytes: the start tags,
// attribute spans, names and decoded values that both read must agree,
// within the tree-building differences that html_gumbo_comparison.cpp
// excuses. Input: the page's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/reference/html_gumbo_comparison.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const tree_export::GumboComparison comparison = tree_export::compare_with_gumbo(page);
  if (!comparison.agrees) {
    std::fprintf(stderr, "html_tokenizer_fuzzer: %s\n", comparison.difference.c_str());
    std::abort();
  }
  return 0;
}
