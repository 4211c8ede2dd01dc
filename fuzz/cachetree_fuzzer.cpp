// cachetree fed arbitrary index.lst bytes over a cache of a few files, on the
// in-memory tree. Input: one byte of settings (bit 0: also write a web
// archive), then the index. Whatever the index holds, the run ends, writes
// only below the output folder and the archive's name, never changes the
// cache, gives every file and folder a portable name on a short path, and
// writes an archive that reads back whole; a run refused for its index makes
// nothing and prints no summary, and every other ends its summary with the
// start page to open.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "cachetree/image_run.h"
#include "tests/reference/warc_test_support.h"
#include "tests/support/fake_system.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "cachetree_fuzzer: %s\n", what);
    std::abort();
  }
}

/// Whether a name of the tree survives on Windows and macOS.
bool is_portable_name(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || std::string("<>:\"/\\|?*").find(c) != std::string::npos) return false;
  }
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (base == device) return false;
  }
  if (base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
      base[3] >= '0' && base[3] <= '9') {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool archive = (data[0] & 1) != 0;
  testing_support::FakeSystem fake;
  fake.add_file("cache/index.lst", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  // Cache files, one of them in two letter cases and one in small letters.
  for (const char* name :
       {"C000001.HTM", "C000002.GIF", "c000002.gif", "C000003.TXT", "c000004.htm", "7.89Aab.htm"}) {
    fake.add_file(std::string("cache/") + name,
                  std::string("<a href=/a/b.html>x</a><img src=\"../c.gif\">") + name);
  }
  fake.add_file("outside/keep", "not the program's");
  const std::map<std::string, std::string> cache = fake.snapshot("cache");
  const std::map<std::string, std::string> outside = fake.snapshot("outside");

  std::vector<std::string> arguments = {"-q", "cache", "out"};
  if (archive) arguments.insert(arguments.begin(), {"--warc", "out.warc.gz"});
  const int status = cachetree::run(arguments, fake);
  require(status == 0 || status == 1, "a run ends with 0 or 1");

  require(fake.snapshot("cache") == cache, "the cache changed");
  if (fake.find("out") == nullptr) {
    require(status == 1 && fake.output.empty() && fake.find("out.warc.gz") == nullptr,
            "a run that made no output folder did something");
  } else {
    const std::string open = "open out/@index.html\n";
    require(fake.output.size() >= open.size() &&
                fake.output.compare(fake.output.size() - open.size(), open.size(), open) == 0,
            "the summary does not end with the start page to open");
  }
  require(fake.snapshot("outside") == outside, "a file outside the output folder changed");
  for (const auto& [name, entry] : fake.root.children) {
    require(name == "cache" || name == "outside" || name == "out" ||
                (archive && name == "out.warc.gz"),
            "something was written beside the output folder");
    (void)entry;
  }
  for (const auto& [path, bytes] : fake.snapshot("out")) {
    require(path.size() <= 200, "a path below the output folder is longer than 200 bytes");
    std::string::size_type start = 0;
    for (;;) {
      const std::string::size_type slash = path.find('/', start);
      const std::string name = path.substr(start, slash - start);
      require(is_portable_name(name), "a name that does not survive on Windows");
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    require(path.find('/') != std::string::npos || path[0] != '@' || path == "@index.html" ||
                path == "@manifest.tsv" || path == "@images.html",
            "an unexpected file at the top");
    (void)bytes;
  }
  if (archive && fake.find("out") != nullptr) {
    const tree_export_testing::ReadResult read =
        tree_export_testing::read_warc(fake.content("out.warc.gz"));
    require(read.error.empty(), "the archive does not read back whole");
  }
  return 0;
}
