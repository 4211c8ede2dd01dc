// The tokenizer, the link rewriting and the reading of a page's title and
// text on pages of 1 MiB made from the
// input, for their time: a step that is more than linear in some markup (a
// tag of many attributes, deep nesting, many noscripts, ...) takes longer
// on such a page than libFuzzer's -timeout allows, where a linear one takes
// a fraction of a second. Input: one byte giving the length of the page's
// start, one the length of its middle, then the start, the middle and the
// page's end. The middle is repeated until the page holds 1 MiB, each byte
// 0x01 in it written as the number of the repetition, so that names can
// differ (" n\x01=1" gives " n0=1 n1=1 ...").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tree_export/link_rewriting.h"
#include "tree_export/link_targets.h"
#include "web/html_tokenizer.h"
#include "web/page_text.h"
#include "web/url.h"

namespace {

constexpr std::size_t kPageBytes = 1u << 20;

std::string page_of(std::string_view input) {
  if (input.size() < 2) return std::string(input);
  std::size_t start = static_cast<unsigned char>(input[0]);
  std::size_t middle = static_cast<unsigned char>(input[1]);
  input.remove_prefix(2);
  start = std::min(start, input.size());
  middle = std::min(middle, input.size() - start);
  const std::string_view repeated = input.substr(start, middle);
  const std::string_view end = input.substr(start + middle);
  std::string page(input.substr(0, start));
  page.reserve(kPageBytes + end.size() + 16);
  for (std::size_t n = 0; !repeated.empty() && page.size() < kPageBytes; ++n) {
    for (char c : repeated) {
      if (c == '\x01') {
        page += std::to_string(n);
      } else {
        page.push_back(c);
      }
    }
  }
  page.append(end);
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string page = page_of(std::string_view(reinterpret_cast<const char*>(data), size));

  web::read_page_text(page, web::TextEncoding::windows_1252());

  // Every address ending in ".html" that an attribute of the page names is
  // a document of the tree.
  static const std::string kLocalPath = "www.example.com/docs/x.html";
  static const web::Url kAddress = *web::parse_url("http://www.example.com/docs/page.html");
  std::vector<std::string> documents;
  web::HtmlTokenizer tokenizer(page);
  web::HtmlStartTag tag;
  while (tokenizer.next_start_tag(&tag)) {
    for (const web::HtmlAttribute& attribute : tag.attributes) {
      if (!attribute.has_value) continue;
      const std::optional<web::Url> url =
          web::parse_url(std::string_view(page).substr(attribute.value_begin,
                                                       attribute.value_end - attribute.value_begin),
                         &kAddress);
      if (!url) continue;
      std::string address = url->href_without_fragment();
      if (address.size() >= 5 && address.substr(address.size() - 5) == ".html") {
        documents.push_back(std::move(address));
      }
    }
  }
  tree_export::LinkTargets targets(documents.size());
  for (std::uint32_t n = 0; n < documents.size(); ++n) targets.add(n, documents[n], kLocalPath);
  tree_export::LinkRewriter rewriter;
  tree_export::LinkCounts counts;
  std::string rewritten;
  rewriter.rewrite(page, kAddress, "www.example.com/docs/page.html", targets, &counts, &rewritten);
  return 0;
}
