// The HTML tokenizer and the link rewriting beside Gumbo, in bytes per
// second, on the pages of the generated cache (bench/cache_site.h) that
// bench/run also measures cachetree on: 1990s pages of tables, links,
// images, comments and scripts, 2 to 50 KiB each, the first 4 MiB of them.
// The tokenizer walks every start tag, alone and decoding every URL
// attribute value; the link rewriting rewrites each page as a worker of
// cachetree does, with the local paths of the whole 20,000-document site to
// look links up in, kept as cachetree keeps them; Gumbo parses each page
// into its tree and frees it.
//
// Pages of 1 MiB whose markup would be slow to read if any step of the
// reading were more than linear in it (a tag of many attributes, a huge
// value, deep nesting, ...) are rewritten and tokenized beside an ordinary
// page of the same size, the cache's pages one after the other: their time
// per MiB must stay within twice the ordinary page's. Their title and text
// are read too, with the same bound.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/cache_site.h"
#include "tree_export/link_rewriting.h"
#include "tree_export/link_targets.h"
#include "tree_export/tree_layout.h"
#include "web/content_type.h"
#include "web/html_tokenizer.h"
#include "web/page_text.h"
#include "web/url.h"

namespace {

/// A page of the cache with what its rewriting needs.
struct Page {
  std::string bytes;
  web::Url address;
  std::string local_path;
};

/// The generated site laid out as cachetree lays it out: each document's
/// address (as a browser writes it) and local path, kept as cachetree keeps
/// them, and the first pages.
struct Site {
  tree_export::LinkTargets targets{0};
  std::vector<Page> pages;
};

const Site& site() {
  static const Site kSite = [] {
    constexpr std::size_t kDocuments = 20000;
    constexpr std::size_t kPageBytes = 4u << 20;
    const bench::CacheSite cache(kDocuments, bench::FileSizes::kRealistic);
    tree_export::TreeLayout layout;
    std::vector<web::Url> addresses;
    for (std::size_t n = 0; n < cache.size(); ++n) {
      const bench::SiteDocument& document = cache.document(n);
      web::Url url = *web::parse_url(document.address);
      const web::ContentType& type = web::content_type_of(cache.cache_file_name(n), "");
      layout.add({url.scheme, *url.host, url.port, url.path, url.query},
                 {type.preferred_extension, type.extensions});
      addresses.push_back(std::move(url));
    }
    Site generated;
    generated.targets = tree_export::LinkTargets(cache.size());
    std::size_t total = 0;
    layout.place_all([&](std::size_t n, std::string_view local_path) {
      generated.targets.add(static_cast<std::uint32_t>(n), addresses[n].href_without_fragment(),
                            local_path);
      if (cache.document(n).kind != bench::DocumentKind::kPage || total >= kPageBytes) return;
      generated.pages.push_back({cache.contents(n), addresses[n], std::string(local_path)});
      total += generated.pages.back().bytes.size();
    });
    return generated;
  }();
  return kSite;
}

std::int64_t total_bytes() {
  std::int64_t total = 0;
  for (const Page& page : site().pages) total += static_cast<std::int64_t>(page.bytes.size());
  return total;
}

bool is_url_attribute(std::string_view name) {
  return name == "href" || name == "src" || name == "background" || name == "action" ||
         name == "lowsrc" || name == "usemap" || name == "longdesc" || name == "codebase";
}

// Each benchmark makes the site before its first timed run.

void BM_TokenizerAndUrlDecoding(benchmark::State& state) {
  const Site& generated = site();
  web::HtmlStartTag tag;
  for (auto _ : state) {
    std::size_t decoded = 0;
    for (const Page& page : generated.pages) {
      web::HtmlTokenizer tokenizer(page.bytes);
      while (tokenizer.next_start_tag(&tag)) {
        for (const web::HtmlAttribute& attribute : tag.attributes) {
          if (!attribute.has_value || !is_url_attribute(attribute.name)) continue;
          decoded +=
              web::decode_attribute_value(
                  std::string_view(page.bytes)
                      .substr(attribute.value_begin, attribute.value_end - attribute.value_begin))
                  .size();
        }
      }
    }
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

void BM_TokenizerAlone(benchmark::State& state) {
  const Site& generated = site();
  web::HtmlStartTag tag;
  for (auto _ : state) {
    std::size_t attributes = 0;
    for (const Page& page : generated.pages) {
      web::HtmlTokenizer tokenizer(page.bytes);
      while (tokenizer.next_start_tag(&tag)) attributes += tag.attributes.size();
    }
    benchmark::DoNotOptimize(attributes);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

void BM_TokenizerAndLinkRewriting(benchmark::State& state) {
  const Site& generated = site();
  tree_export::LinkRewriter rewriter;
  std::string rewritten;
  tree_export::LinkCounts counts;
  for (auto _ : state) {
    std::size_t written = 0;
    for (const Page& page : generated.pages) {
      rewriter.rewrite(page.bytes, page.address, page.local_path, generated.targets, &counts,
                       &rewritten);
      written += rewritten.size();
    }
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
  const double runs = static_cast<double>(state.iterations());
  state.counters["local_links"] = static_cast<double>(counts.local) / runs;
  state.counters["web_links"] = static_cast<double>(counts.web) / runs;
}

void BM_GumboParse(benchmark::State& state) {
  const Site& generated = site();
  for (auto _ : state) {
    for (const Page& page : generated.pages) {
      GumboOutput* output =
          gumbo_parse_with_options(&kGumboDefaultOptions, page.bytes.data(), page.bytes.size());
      benchmark::DoNotOptimize(output->root);
      gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

constexpr std::size_t kPathologicalBytes = 1u << 20;

/// `piece(n)` repeated for n = 0, 1, ... between `head` and `tail`, until
/// the page holds kPathologicalBytes.
std::string repeated(std::string_view head, const std::function<std::string(std::size_t)>& piece,
                     std::string_view tail) {
  std::string page(head);
  for (std::size_t n = 0; page.size() + tail.size() < kPathologicalBytes; ++n) page += piece(n);
  page += tail;
  return page;
}

/// `piece` repeated `count` times.
std::string times(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t n = 0; n < count; ++n) out += piece;
  return out;
}

/// A page of 1 MiB: the ordinary one or one of the pathological shapes.
struct ShapedPage {
  const char* name;
  std::string bytes;
};

const std::vector<ShapedPage>& shaped_pages() {
  static const std::vector<ShapedPage> kPages = [] {
    const auto fixed = [](std::string piece) { return [piece](std::size_t) { return piece; }; };
    std::string ordinary;
    for (const Page& page : site().pages) {
      if (ordinary.size() + page.bytes.size() > kPathologicalBytes) break;
      ordinary += page.bytes;
    }
    // The nested shapes open elements for half of the page and close them in
    // the other half.
    const std::size_t half = kPathologicalBytes / 2;
    // Half a page of names that differ, then as many of one name again.
    std::string distinct_names = "<a";
    for (std::size_t n = 0; distinct_names.size() < kPathologicalBytes / 2; ++n) {
      distinct_names += " n" + std::to_string(n) + "=1";
    }
    return std::vector<ShapedPage>{
        {"ordinary", ordinary},
        {"attributes_in_one_tag", repeated(distinct_names, fixed(" href=x"), ">")},
        {"many_tags", repeated("", fixed("<i>"), "")},
        {"huge_href", repeated("<a href=\"", fixed("abcdefgh"), "\">")},
        {"huge_title", repeated("<a href=x title=\"", fixed("abcdefgh"), "\">")},
        {"character_references",
         repeated("<a href=\"", fixed("&amp;&notin&#x41;&Aacute&#65"), "\">")},
        {"long_comment", repeated("<!--", fixed("- -- <a href=x> --!"), "-->")},
        {"unterminated_tag", repeated("<a", fixed(" b=c href=x"), "")},
        {"unterminated_value", repeated("<a href=\"x", fixed(" <a href=x>"), "")},
        {"many_bases", repeated("", fixed("<base href=x/>"), "<a href=y>")},
        {"deep_svg", "<svg>" + times("<g>", half / 3) + times("</g>", half / 4) + "<a href=x>"},
        {"svg_of_distinct_names",
         repeated(
             "<svg>", [](std::size_t n) { return "<g" + std::to_string(n) + ">"; }, "")},
        {"deep_tables", repeated("", fixed("<table><tr><td>"), "<a href=x>")},
        {"nested_templates",
         times("<template>", half / 10) + times("</template>", half / 11) + "<a href=x>"},
        {"noscripts_read_as_text", repeated("", fixed("<noscript><title></noscript>"), "")},
        {"mixed_case_attributes",
         repeated(
             "<a", [](std::size_t n) { return n % 2 ? " HREF=x" : " Href=y"; }, ">")},
        {"long_title", repeated("<title>", fixed("a &amp; b&notin;\n\t "), "</title>")},
        {"text_cut_by_markup", repeated("", fixed("a<!---->b</i>&lt;<"), "")},
        {"text_references", repeated("<p>", fixed("&amp;&notin&#x41;&Aacute&#65 "), "")},
        {"many_titles", repeated("", fixed("<title>t</title>"), "")},
    };
  }();
  return kPages;
}

void BM_RewritingOfShapedPage(benchmark::State& state) {
  const ShapedPage& shaped = shaped_pages()[static_cast<std::size_t>(state.range(0))];
  const Site& generated = site();
  const Page& at = generated.pages.front();
  tree_export::LinkRewriter rewriter;
  std::string rewritten;
  tree_export::LinkCounts counts;
  for (auto _ : state) {
    rewriter.rewrite(shaped.bytes, at.address, at.local_path, generated.targets, &counts,
                     &rewritten);
    benchmark::DoNotOptimize(rewritten.data());
  }
  state.SetLabel(shaped.name);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(shaped.bytes.size()));
}

void BM_TokenizerOfShapedPage(benchmark::State& state) {
  const ShapedPage& shaped = shaped_pages()[static_cast<std::size_t>(state.range(0))];
  web::HtmlStartTag tag;
  for (auto _ : state) {
    std::size_t attributes = 0;
    web::HtmlTokenizer tokenizer(shaped.bytes);
    while (tokenizer.next_start_tag(&tag)) attributes += tag.attributes.size();
    benchmark::DoNotOptimize(attributes);
  }
  state.SetLabel(shaped.name);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(shaped.bytes.size()));
}

void BM_PageTextOfShapedPage(benchmark::State& state) {
  const ShapedPage& shaped = shaped_pages()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    const web::PageText read = web::read_page_text(shaped.bytes, web::TextEncoding::windows_1252());
    benchmark::DoNotOptimize(read.text.data());
  }
  state.SetLabel(shaped.name);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(shaped.bytes.size()));
}

void shapes(benchmark::internal::Benchmark* benchmark) {
  for (std::size_t n = 0; n < shaped_pages().size(); ++n) {
    benchmark->Arg(static_cast<std::int64_t>(n));
  }
}

}  // namespace

BENCHMARK(BM_TokenizerAndUrlDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizerAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizerAndLinkRewriting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewritingOfShapedPage)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizerOfShapedPage)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageTextOfShapedPage)->Apply(shapes)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
