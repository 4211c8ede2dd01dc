// The web archive writer on its own, reading files from disk and writing the
// records to a file, for timing beside `tar czf` of the same files:
//   warc_writer_benchmark make-cache DIR COUNT   a synthetic cache: COUNT files
//       of 1 to 50 KiB, three in five HTML text, the rest bytes that do not
//       deflate, as images do
//   warc_writer_benchmark write DIR OUT [LEVEL]  one resource record per file
//       of DIR, in name order, at zlib level LEVEL (default: the writer's)
// Time both with hyperfine; GNU time gives the peak memory.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tree_export/warc_writer.h"

namespace {

/// A fixed pseudo-random sequence, so that every run makes the same cache.
struct Sequence {
  std::uint64_t state = 0x9e3779b97f4a7c15;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 32);
  }
};

std::string html_text(Sequence* sequence, std::size_t size) {
  static const char* const kWords[] = {
      "the",     "cache",  "of",       "a",       "browser", "page",   "<a href=\"next.html\">",
      "</a>",    "<p>",    "</p>\n",   "index",   "news",    "and",    "<img src=\"logo.gif\">",
      "archive", "letter", "<li>",     "</li>\n", "table",   "report", "<td>",
      "</td>",   "1996",   "download", "site",    "mirror",  "help",   "contents"};
  std::string text = "<html><head><title>A page</title></head><body>\n";
  while (text.size() < size) {
    text += kWords[sequence->next() % (sizeof kWords / sizeof kWords[0])];
    text += ' ';
  }
  text.resize(size);
  return text;
}

std::string noise(Sequence* sequence, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(sequence->next() >> 24);
  return bytes;
}

int make_cache(const std::string& directory, long count) {
  std::filesystem::create_directories(directory);
  Sequence sequence;
  for (long i = 0; i < count; ++i) {
    std::size_t size = 1024 + sequence.next() % (49 * 1024 + 1);
    bool text = sequence.next() % 5 < 3;
    char name[32];
    std::snprintf(name, sizeof name, "/C%06ld.%s", i, text ? "HTM" : "GIF");
    std::string bytes = text ? html_text(&sequence, size) : noise(&sequence, size);
    std::FILE* file = std::fopen((directory + name).c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
      std::perror(name + 1);
      return 1;
    }
  }
  return 0;
}

int write_archive(const std::string& directory, const std::string& output, int level) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::FILE* out = std::fopen(output.c_str(), "wb");
  if (out == nullptr) {
    std::perror(output.c_str());
    return 1;
  }
  tree_export::WarcWriterOptions options;
  if (level >= 0) options.compression_level = level;
  tree_export::WarcWriter writer(
      [out](const unsigned char* data, std::size_t size) {
        return std::fwrite(data, 1, size, out) == size;
      },
      tree_export::random_record_id_seed(), options);
  tree_export::WarcInfo info;
  info.software = "warc_writer_benchmark";
  info.index_header_line = "WTALK CACHE 1.5";
  writer.write_warcinfo(info);
  int status = 0;
  for (const std::filesystem::path& path : paths) {
    tree_export::WarcResource resource;
    resource.target_uri = "http://www.example.com/cache/" + path.filename().string();
    resource.content_type = path.extension() == ".HTM" ? "text/html" : "application/octet-stream";
    resource.length = std::filesystem::file_size(path);
    std::string name = path.string();
    auto payload = [&name](const tree_export::ByteSink& sink) {
      std::FILE* file = std::fopen(name.c_str(), "rb");
      if (file == nullptr) return false;
      unsigned char block[65536];
      bool ok = true;
      std::size_t count;
      while (ok && (count = std::fread(block, 1, sizeof block, file)) > 0) ok = sink(block, count);
      ok = ok && !std::ferror(file);
      std::fclose(file);
      return ok;
    };
    if (writer.write_resource(resource, payload) != tree_export::WarcWriteStatus::kWritten) {
      std::fprintf(stderr, "warc_writer_benchmark: %s: not written\n", name.c_str());
      status = 1;
      if (!writer.usable()) break;
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(output.c_str());
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 3 && arguments[0] == "make-cache") {
    return make_cache(arguments[1], std::atol(arguments[2].c_str()));
  }
  if ((arguments.size() == 3 || arguments.size() == 4) && arguments[0] == "write") {
    return write_archive(arguments[1], arguments[2],
                         arguments.size() == 4 ? std::atoi(arguments[3].c_str()) : -1);
  }
  std::fprintf(stderr,
               "usage: warc_writer_benchmark make-cache DIR COUNT\n"
               "       warc_writer_benchmark write DIR OUT [LEVEL]\n");
  return 2;
}
