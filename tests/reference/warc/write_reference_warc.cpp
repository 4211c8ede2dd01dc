// Writes the web archive writer's sample documents to a file for warcio to
// read, and prints what warcio should find, one line a record: the type, the
// address, where the gzip member starts and how long it is, the block's
// length, its SHA-1, and the two digest headers as written; then the end.
//   write_reference_warc FILE.warc.gz
#include <cstdio>
#include <string>

#include "archive/warc_writer.h"
#include "tests/reference/warc_test_support.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_reference_warc FILE.warc.gz\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  archive::WarcWriterOptions options;
  options.record_ids = tree_export_testing::sample_record_ids();
  archive::WarcWriter writer(
      [file](const unsigned char* data, std::size_t size) {
        return std::fwrite(data, 1, size, file) == size;
      },
      options);

  auto print = [&writer](const char* type, const std::string& address, std::uint64_t start,
                         const std::string& block, bool has_payload_digest) {
    std::string digest = tree_export_testing::sha1_digest_text(block);
    std::printf("%s %s %llu %llu %zu %s %s %s\n", type, address.c_str(),
                static_cast<unsigned long long>(start),
                static_cast<unsigned long long>(writer.bytes_written() - start), block.size(),
                digest.c_str(), digest.c_str(), has_payload_digest ? digest.c_str() : "-");
  };
  archive::WarcInfo info = tree_export_testing::sample_warcinfo();
  std::uint64_t start = writer.bytes_written();
  if (writer.write_warcinfo(info) != archive::WarcWriteStatus::kWritten) {
    std::fprintf(stderr, "write_reference_warc: the warcinfo record was not written\n");
    return 1;
  }
  print("warcinfo", "-", start, archive::warcinfo_fields(info), false);
  for (const tree_export_testing::SampleDocument& document :
       tree_export_testing::sample_documents()) {
    start = writer.bytes_written();
    if (writer.write_resource(document.resource,
                              tree_export_testing::payload_of(document.payload)) !=
        archive::WarcWriteStatus::kWritten) {
      std::fprintf(stderr, "write_reference_warc: %s was not written\n", document.name.c_str());
      return 1;
    }
    print("resource", document.resource.target_uri, start, document.payload, true);
  }
  if (std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("end %llu\n", static_cast<unsigned long long>(writer.bytes_written()));
  return 0;
}
