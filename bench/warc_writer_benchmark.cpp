// The web archive writer on its own, reading files from disk and writing the
// records to a file, for timing beside cachetree --warc and `tar czf` of the
// same cache (bench/run does):
//   warc_writer_benchmark write DIR OUT [LEVEL]  one resource record per file
//       of DIR but index.lst, in name order, at zlib level LEVEL (default:
//       the writer's)
// DIR is a cache that bench's cache_generator made.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/warc_writer.h"

namespace {

int write_archive(const std::string& directory, const std::string& output, int level) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file() && entry.path().filename() != "index.lst") {
      paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::FILE* out = std::fopen(output.c_str(), "wb");
  if (out == nullptr) {
    std::perror(output.c_str());
    return 1;
  }
  archive::WarcWriterOptions options;
  if (level >= 0) options.compression_level = level;
  archive::WarcWriter writer(
      [out](const unsigned char* data, std::size_t size) {
        return std::fwrite(data, 1, size, out) == size;
      },
      options);
  archive::WarcInfo info;
  info.software = "warc_writer_benchmark";
  info.index_header_line = "WTALK CACHE 1.5";
  writer.write_warcinfo(info);
  int status = 0;
  for (const std::filesystem::path& path : paths) {
    archive::WarcResource resource;
    resource.target_uri = "http://www.example.com/cache/" + path.filename().string();
    resource.content_type = path.extension() == ".HTM" ? "text/html" : "application/octet-stream";
    std::string name = path.string();
    auto payload = [&name](const archive::ByteSink& sink) {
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
    if (writer.write_resource(resource, payload) != archive::WarcWriteStatus::kWritten) {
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
  if ((arguments.size() == 3 || arguments.size() == 4) && arguments[0] == "write") {
    return write_archive(arguments[1], arguments[2],
                         arguments.size() == 4 ? std::atoi(arguments[3].c_str()) : -1);
  }
  std::fprintf(stderr, "usage: warc_writer_benchmark write DIR OUT [LEVEL]\n");
  return 2;
}
