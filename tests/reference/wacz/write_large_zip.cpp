// Writes a ZIP file with the project's ZIP writer whose middle entry passes
// 4 GiB, for the ZIP64 test: "first.txt", then "big.bin" (4 GiB and 4 KiB of
// zero bytes and "END\n", streamed), then "after.txt", whose local header
// starts past 4 GiB. Runs of zero bytes are skipped with a seek, so that the
// file is sparse where the file system allows it.
//   write_large_zip OUT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/zip_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_large_zip OUT\n");
    return 2;
  }
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> zeros(1 << 22);
  off_t end = 0;
  archive::ZipWriter zip(
      [&](const unsigned char* data, std::size_t size) {
        end += static_cast<off_t>(size);
        if (size == zeros.size() && std::memcmp(data, zeros.data(), size) == 0) {
          return lseek(fd, static_cast<off_t>(size), SEEK_CUR) >= 0;
        }
        return write(fd, data, size) == static_cast<ssize_t>(size);
      },
      865188017);
  bool ok = zip.add("first.txt", "first\n");
  constexpr unsigned long long kBig = (4ull << 30) + 4096;
  ok = ok && zip.begin_entry("big.bin", 5ull << 30);
  for (unsigned long long done = 0; ok && done + zeros.size() <= kBig; done += zeros.size()) {
    ok = zip.write(zeros.data(), zeros.size());
  }
  const unsigned char rest[4096 + 4] = {};
  std::vector<unsigned char> last(rest, rest + 4096);
  last.insert(last.end(), {'E', 'N', 'D', '\n'});
  ok = ok && zip.write(last.data(), last.size()) && zip.end_entry();
  ok = ok && zip.add("after.txt", "after\n") && zip.finish();
  ok = ok && ftruncate(fd, end) == 0;
  if (close(fd) != 0 || !ok) {
    std::fprintf(stderr, "write_large_zip: %s could not be written\n", argv[1]);
    return 1;
  }
  return 0;
}
