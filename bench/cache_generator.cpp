// Writes the generated cache of bench/cache_site.h into a folder: index.lst
// and one cache file per document. bench/run measures cachetree, cp -r and
// tar czf on what it writes, and the web archive writer's benchmark reads it.
//   cache_generator [--small-files] COUNT DIR
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/cache_site.h"

namespace {

bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

int usage() {
  std::fprintf(stderr, "usage: cache_generator [--small-files] COUNT DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  bench::FileSizes sizes = bench::FileSizes::kRealistic;
  if (!arguments.empty() && arguments[0] == "--small-files") {
    sizes = bench::FileSizes::kSmall;
    arguments.erase(arguments.begin());
  }
  if (arguments.size() != 2) return usage();
  char* end = nullptr;
  const unsigned long count = std::strtoul(arguments[0].c_str(), &end, 10);
  if (arguments[0].empty() || *end != 0 || count == 0 || count > 999999) return usage();
  const std::string directory = arguments[1];

  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    std::fprintf(stderr, "cache_generator: %s: %s\n", directory.c_str(), error.message().c_str());
    return 1;
  }
  const bench::CacheSite site(count, sizes);
  std::string index = bench::kIndexHeader;
  for (std::size_t n = 0; n < site.size(); ++n) {
    const std::string path = directory + "/" + site.cache_file_name(n);
    if (!write_file(path, site.contents(n))) {
      std::perror(path.c_str());
      return 1;
    }
    index += site.index_line(n);
  }
  if (!write_file(directory + "/index.lst", index)) {
    std::perror((directory + "/index.lst").c_str());
    return 1;
  }
  return 0;
}
