// The link filter alone, in bytes per second, beside a plain memcpy of the
// same buffer: a page full of links and a page of text without any, on one
// thread, and the page full of links on its way through two threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "link_rewriter/link_filter.h"
#include "tests/support/memory_files.h"

namespace {

std::string page(const std::string& line, std::size_t size) {
  std::string bytes;
  while (bytes.size() < size) bytes += line;
  bytes.resize(size);
  return bytes;
}

const std::string kLinks =
    "<li><a href=\"page0001.html\">Page one</a> <a href=\"b.HTML#sec\">b</a>\n";
const std::string kText = "The club was founded in 1921 by eight boatmen, and rows on. ";
constexpr std::size_t kSize = 8 << 20;

/// The filter over a page of kSize bytes, with blocks of `block_size`: a
/// block larger than the page measures the rule alone, on one thread; the
/// default blocks measure the page's road through two threads. The filter is
/// kept across the iterations, as a run keeps it across its pages.
void filter(benchmark::State& state, const std::string& line, std::size_t block_size) {
  const auto input = std::make_shared<const std::string>(page(line, kSize));
  auto output = std::make_shared<std::string>();
  output->reserve(kSize);
  link_rewriter::LinkFilter link_filter(block_size);
  for (auto _ : state) {
    output->clear();
    testing_support::MemoryInput in(input);
    testing_support::MemoryOutput out(output);
    link_filter.rewrite(in, out);
    benchmark::DoNotOptimize(output->data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * kSize);
}

void copy(benchmark::State& state) {
  const std::string input = page(kLinks, kSize);
  std::string output(kSize, '\0');
  for (auto _ : state) {
    std::memcpy(output.data(), input.data(), kSize);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * kSize);
}

constexpr std::size_t kOneBlock = 2 * kSize;

void BM_FilterPageFullOfLinks(benchmark::State& state) { filter(state, kLinks, kOneBlock); }
void BM_FilterPageOfText(benchmark::State& state) { filter(state, kText, kOneBlock); }
void BM_TwoThreadsPageFullOfLinks(benchmark::State& state) {
  filter(state, kLinks, link_rewriter::kFilterBlockSize);
}
void BM_Memcpy(benchmark::State& state) { copy(state); }

BENCHMARK(BM_FilterPageFullOfLinks);
BENCHMARK(BM_FilterPageOfText);
// Wall time: the work is on two threads.
BENCHMARK(BM_TwoThreadsPageFullOfLinks)->UseRealTime();
BENCHMARK(BM_Memcpy);

}  // namespace

BENCHMARK_MAIN();
