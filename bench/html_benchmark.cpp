// The HTML tokenizer beside Gumbo, in bytes per second, on generated pages
// of the kind the tree export reads: 1990s pages of tables, links, images,
// comments and scripts, 5 to 50 KiB each, about 4 MiB in all. The tokenizer
// walks every start tag and decodes every URL attribute value, as the link
// rewriting does; Gumbo parses each page into its tree and frees it.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tree_export/html_tokenizer.h"

namespace {

/// A small deterministic generator, so that every run measures the same pages.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed) {}
  std::uint32_t below(std::uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % bound;
  }

 private:
  std::uint32_t state_;
};

const char* const kWords[] = {"club",  "rowing", "boats",   "members", "regatta", "summer",
                              "river", "the",    "results", "photos",  "and",     "news",
                              "of",    "1997",   "season",  "crew",    "coach",   "welcome"};

std::string words(Random* random, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) {
    if (k > 0) text += ' ';
    text += kWords[random->below(sizeof kWords / sizeof kWords[0])];
  }
  return text;
}

std::string page_name(Random* random) {
  static const char* const kFolders[] = {"", "../", "mod/", "../images/",
                                         "http://www.example.com/"};
  return std::string(kFolders[random->below(5)]) + words(random, 1) +
         std::to_string(random->below(100)) + (random->below(3) == 0 ? ".htm" : ".html");
}

/// One page of about `size` bytes.
std::string generate_page(Random* random, std::size_t size) {
  std::string page =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\r\n<HTML>\r\n<HEAD>\r\n"
      "<TITLE>" +
      words(random, 4) +
      "</TITLE>\r\n"
      "<META NAME=\"keywords\" CONTENT=\"" +
      words(random, 6) +
      "\">\r\n"
      "<SCRIPT LANGUAGE=\"JavaScript\">\r\n<!--\r\nfunction over(n) { if (document.images) "
      "document.images[n].src = 'images/on' + n + '.gif'; }\r\n// -->\r\n</SCRIPT>\r\n"
      "</HEAD>\r\n<BODY BGCOLOR=\"#FFFFFF\" BACKGROUND=images/bg.gif LINK=#0000FF>\r\n"
      "<CENTER><IMG SRC=\"images/logo.gif\" WIDTH=400 HEIGHT=80 ALT=\"" +
      words(random, 2) + "\"></CENTER>\r\n";
  while (page.size() < size) {
    switch (random->below(6)) {
      case 0:
        page += "<TABLE BORDER=0 CELLPADDING=2 WIDTH=\"100%\">\r\n";
        for (std::uint32_t row = 0, rows = 2 + random->below(6); row < rows; ++row) {
          page += "<TR><TD VALIGN=TOP><FONT FACE=\"Arial,Helvetica\" SIZE=2><A HREF=\"" +
                  page_name(random) + "\">" + words(random, 2) + "</A></FONT>\r\n<TD>" +
                  words(random, 8) + "&nbsp;\r\n";
        }
        page += "</TABLE>\r\n";
        break;
      case 1:
        page += "<P>" + words(random, 30) + " <A HREF=" + page_name(random) + ">" +
                words(random, 3) + "</A>, " + words(random, 12) + ".\r\n";
        break;
      case 2:
        page += "<A HREF=\"" + page_name(random) + "?id=" + std::to_string(random->below(999)) +
                "&amp;lang=en\" onMouseOver=\"over(1)\"><IMG SRC=\"../images/b" +
                std::to_string(random->below(20)) + ".gif\" BORDER=0 WIDTH=88 HEIGHT=31 ALT=\"" +
                words(random, 2) + "\"></A>\r\n";
        break;
      case 3:
        page += "<!-- " + words(random, 10) + " -->\r\n";
        break;
      case 4:
        page += "<UL>\r\n";
        for (std::uint32_t item = 0, items = 3 + random->below(8); item < items; ++item) {
          page += "<LI><A HREF=\"" + page_name(random) + "#s" + std::to_string(item) + "\">" +
                  words(random, 3) + "</A>\r\n";
        }
        page += "</UL>\r\n";
        break;
      default:
        page += "<H2>" + words(random, 3) + "</H2>\r\n<P><B>" + words(random, 5) + "</B> " +
                words(random, 40) + "\r\n";
        break;
    }
  }
  page +=
      "<HR><ADDRESS><A HREF=\"mailto:club@example.com\">club@example.com</A></ADDRESS>\r\n"
      "</BODY>\r\n</HTML>\r\n";
  return page;
}

const std::vector<std::string>& pages() {
  static const std::vector<std::string> kPages = [] {
    std::vector<std::string> generated;
    Random random(1997);
    std::size_t total = 0;
    while (total < (4u << 20)) {
      generated.push_back(generate_page(&random, 5 * 1024 + random.below(45 * 1024)));
      total += generated.back().size();
    }
    return generated;
  }();
  return kPages;
}

std::int64_t total_bytes() {
  std::int64_t total = 0;
  for (const std::string& page : pages()) total += static_cast<std::int64_t>(page.size());
  return total;
}

bool is_url_attribute(std::string_view name) {
  return name == "href" || name == "src" || name == "background" || name == "action" ||
         name == "lowsrc" || name == "usemap" || name == "longdesc" || name == "codebase";
}

void BM_TokenizerAndUrlDecoding(benchmark::State& state) {
  tree_export::HtmlStartTag tag;
  for (auto _ : state) {
    std::size_t decoded = 0;
    for (const std::string& page : pages()) {
      tree_export::HtmlTokenizer tokenizer(page);
      while (tokenizer.next_start_tag(&tag)) {
        for (const tree_export::HtmlAttribute& attribute : tag.attributes) {
          if (!attribute.has_value || !is_url_attribute(attribute.name)) continue;
          decoded += tree_export::decode_attribute_value(
                         std::string_view(page).substr(attribute.value_begin,
                                                       attribute.value_end - attribute.value_begin))
                         .size();
        }
      }
    }
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

void BM_TokenizerAlone(benchmark::State& state) {
  tree_export::HtmlStartTag tag;
  for (auto _ : state) {
    std::size_t attributes = 0;
    for (const std::string& page : pages()) {
      tree_export::HtmlTokenizer tokenizer(page);
      while (tokenizer.next_start_tag(&tag)) attributes += tag.attributes.size();
    }
    benchmark::DoNotOptimize(attributes);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

void BM_GumboParse(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& page : pages()) {
      GumboOutput* output =
          gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
      benchmark::DoNotOptimize(output->root);
      gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

}  // namespace

BENCHMARK(BM_TokenizerAndUrlDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizerAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboParse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
