// The HTML tokenizer and the link rewriting beside Gumbo, in bytes per
// second, on the pages of the generated cache (bench/cache_site.h) that
// bench/run also measures cachetree on: 1990s pages of tables, links,
// images, comments and scripts, 2 to 50 KiB each, the first 4 MiB of them.
// The tokenizer walks every start tag, alone and decoding every URL
// attribute value; the link rewriting rewrites each page as a worker of
// cachetree does, with the local paths of the whole 20,000-document site to
// look links up in, kept as cachetree keeps them; Gumbo parses each page
// into its tree and frees it.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/cache_site.h"
#include "tree_export/content_type.h"
#include "tree_export/html_tokenizer.h"
#include "tree_export/link_rewriting.h"
#include "tree_export/link_targets.h"
#include "tree_export/tree_layout.h"
#include "tree_export/url.h"

namespace {

/// A page of the cache with what its rewriting needs.
struct Page {
  std::string bytes;
  tree_export::Url address;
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
    std::vector<tree_export::Url> addresses;
    for (std::size_t n = 0; n < cache.size(); ++n) {
      const bench::SiteDocument& document = cache.document(n);
      tree_export::Url url = *tree_export::parse_url(document.address);
      const tree_export::ContentType& type =
          tree_export::content_type_of(cache.cache_file_name(n), "");
      layout.add({url.scheme, *url.host, url.port, url.path, url.query},
                 {type.preferred_extension, type.extensions});
      addresses.push_back(std::move(url));
    }
    layout.place_all();
    Site generated;
    generated.targets = tree_export::LinkTargets(cache.size());
    std::size_t total = 0;
    for (std::size_t n = 0; n < cache.size(); ++n) {
      generated.targets.add(static_cast<std::uint32_t>(n), addresses[n].href_without_fragment(),
                            layout.local_path(n));
      if (cache.document(n).kind != bench::DocumentKind::kPage || total >= kPageBytes) continue;
      generated.pages.push_back({cache.contents(n), addresses[n], layout.local_path(n)});
      total += generated.pages.back().bytes.size();
    }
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
  tree_export::HtmlStartTag tag;
  for (auto _ : state) {
    std::size_t decoded = 0;
    for (const Page& page : generated.pages) {
      tree_export::HtmlTokenizer tokenizer(page.bytes);
      while (tokenizer.next_start_tag(&tag)) {
        for (const tree_export::HtmlAttribute& attribute : tag.attributes) {
          if (!attribute.has_value || !is_url_attribute(attribute.name)) continue;
          decoded +=
              tree_export::decode_attribute_value(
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
  tree_export::HtmlStartTag tag;
  for (auto _ : state) {
    std::size_t attributes = 0;
    for (const Page& page : generated.pages) {
      tree_export::HtmlTokenizer tokenizer(page.bytes);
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

}  // namespace

BENCHMARK(BM_TokenizerAndUrlDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizerAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizerAndLinkRewriting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboParse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
