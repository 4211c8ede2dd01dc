// A disk image of arbitrary bytes opened as cachetree opens one, deleted
// files included: every cache found, its folder listed, its index and each
// cache file the index names read through the folder, every file of the
// listing, and each deleted file of the folder opened from its own entry.
// Whatever the image holds, nothing crashes, hangs or takes memory without
// bound; a file never reads more bytes than its facts give, and a file
// recovered from a deleted entry reads them all; no size of a file that is
// read, or of a deleted one told recoverable, is larger than the image; and
// the deleted files of a folder are the same at every call. The image
// library opens images by their path, so each input is written to one
// temporary file first.
//
// The seeds (corpus/disk_image), each a cache of three records in
// /WTALK/CACHE whose third file is deleted, each no longer than its last
// used block, which the library reads without the rest (mkfs.ext2 and
// genisoimage -no-pad write no more; the FAT12 one is cut there):
//   mkfs.vfat -C fat12 34 -s 1 -r 16 -F 12 -f 1; mmd; mcopy -m; mdel;
//     truncate -s 4608
//   mkfs.ext2 -d SRC -b 1024 -N 24 -I 128 -m 0
//     -O ^resize_inode,^dir_index,^ext_attr ext2 64k; debugfs -w -R rm
//   genisoimage -no-pad (the third file left out)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "disk_image/disk_image.h"
#include "text/ascii.h"

namespace {

/// The most bytes read out of one image, all its files together: enough
/// for the seeds' files many times over, and a bound on the time of a file
/// whose entry claims gigabytes.
constexpr std::uint64_t kMostBytesRead = 4 * 1024 * 1024;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "disk_image_fuzzer: %s\n", what);
    std::abort();
  }
}

/// The temporary file that holds each input, removed when the fuzzer ends.
std::string& image_path() {
  static std::string path;
  return path;
}

void remove_image() { ::unlink(image_path().c_str()); }

bool write_image(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(image_path().c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

/// The cache file names of the index's records: after the form feed, the
/// last part of the DOS path up to the space before its size.
std::vector<std::string> indexed_names(const std::string& index) {
  std::vector<std::string> names;
  std::string::size_type at = 0;
  while ((at = index.find('\f', at)) != std::string::npos) {
    ++at;
    const std::string::size_type end = index.find_first_of(" \r\n\f", at);
    std::string path = index.substr(at, end == std::string::npos ? end : end - at);
    const std::string::size_type slash = path.find_last_of("\\/");
    if (slash != std::string::npos) path.erase(0, slash + 1);
    if (!path.empty()) names.push_back(path);
  }
  return names;
}

/// Reads `file` to its end or until the image's reads reach their bound,
/// and checks its count against `facts`; `*index` gets its bytes when
/// given. The count of bytes read is added to `*total`.
void read_file(platform::InputFile& file, const platform::FileFacts& facts,
               std::uint64_t image_size, std::uint64_t* total, std::string* index) {
  require(facts.size <= image_size, "a file that is read is larger than the image");
  const platform::FileFacts* own = disk_image::facts_of_image_file(file);
  require(own != nullptr && own->size == facts.size, "a file of the image without its facts");
  std::uint64_t count = 0;
  unsigned char block[64 * 1024];
  for (;;) {
    if (*total >= kMostBytesRead) return;
    const long got = file.read(block, sizeof block);
    if (got <= 0) {
      require(got == 0 || !file.failure_reason().empty(), "a failed read says not why");
      if (got == 0 && facts.recovered) {
        require(count == facts.size, "a recovered file does not read whole");
      }
      return;
    }
    require(static_cast<std::size_t>(got) <= sizeof block, "a read past its buffer");
    count += static_cast<std::uint64_t>(got);
    *total += static_cast<std::uint64_t>(got);
    require(count <= facts.size, "a file reads more bytes than its size");
    if (index != nullptr && index->size() < 1024 * 1024) {
      index->append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(got));
    }
  }
}

/// Opens `name` in `folder` and reads it, when it opens.
void read_named(platform::Folder& folder, const std::string& name, std::uint64_t image_size,
                std::uint64_t* total, std::string* index) {
  platform::FileFacts facts;
  platform::OpenFailure failure;
  std::unique_ptr<platform::InputFile> file = folder.open_file(name, &facts, &failure);
  if (!file) {
    require(!failure.reason.empty(), "a file that does not open says not why");
    return;
  }
  read_file(*file, facts, image_size, total, index);
}

/// The names to open for `wanted`, as a run finds a cache file: those of
/// the listing equal to it in any letter case, or, when it lists none, the
/// name itself and in capitals, which a deleted entry may answer.
std::vector<std::string> names_for(const std::vector<platform::FolderEntry>& entries,
                                   const std::string& wanted) {
  std::vector<std::string> names;
  for (const platform::FolderEntry& entry : entries) {
    if (text::same_ignoring_ascii_case(entry.name, wanted)) names.push_back(entry.name);
  }
  if (!names.empty()) return names;
  std::string capitals = wanted;
  for (char& c : capitals) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  names.push_back(wanted);
  if (capitals != wanted) names.push_back(capitals);
  return names;
}

void read_cache(disk_image::DiskImage& image, std::size_t which, std::uint64_t image_size,
                std::uint64_t* total) {
  std::string reason;
  std::unique_ptr<platform::Folder> folder = image.open_cache(which, &reason);
  if (folder) {
    std::vector<platform::FolderEntry> entries;
    if (folder->list(&entries, &reason)) {
      for (const platform::FolderEntry& entry : entries) {
        if (entry.kind != platform::FolderEntry::Kind::kFile) continue;
        read_named(*folder, entry.name, image_size, total, nullptr);
      }
      // The index as the run opens it, in any letter case or from a deleted
      // entry, and the names it gives, which a deleted entry may answer.
      std::string index;
      for (const std::string& name : names_for(entries, "index.lst")) {
        if (index.empty()) read_named(*folder, name, image_size, total, &index);
      }
      for (const std::string& wanted : indexed_names(index)) {
        for (const std::string& name : names_for(entries, wanted)) {
          read_named(*folder, name, image_size, total, nullptr);
        }
      }
    }
  }
  const std::vector<disk_image::DeletedFile> deleted = image.deleted_files(which);
  const std::vector<disk_image::DeletedFile> again = image.deleted_files(which);
  require(deleted.size() == again.size(), "the deleted files differ between two calls");
  for (std::size_t i = 0; i < deleted.size(); ++i) {
    require(deleted[i].name == again[i].name && deleted[i].size == again[i].size &&
                deleted[i].recoverable == again[i].recoverable,
            "a deleted file differs between two calls");
    require(!deleted[i].recoverable || deleted[i].size <= image_size,
            "a recoverable deleted file is larger than the image");
    platform::FileFacts facts;
    platform::OpenFailure failure;
    std::unique_ptr<platform::InputFile> file =
        image.open_deleted_file(which, i, &facts, &failure);
    if (!file) {
      require(!failure.reason.empty(), "a deleted file that does not open says not why");
      continue;
    }
    require(deleted[i].recoverable, "a deleted file not recoverable opens");
    require(facts.recovered && facts.size == deleted[i].size,
            "a deleted file opens with other facts than its entry's");
    read_file(*file, facts, image_size, total, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* directory = std::getenv("TMPDIR");
  std::string path = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                     "/disk_image_fuzzer-XXXXXX";
  const int descriptor = ::mkstemp(&path[0]);
  require(descriptor >= 0, "no temporary file for the image");
  ::close(descriptor);
  image_path() = path;
  std::atexit(remove_image);
  std::string reason;
  require(disk_image::set_local_time_zone("", &reason), "FAT's times not taken as UTC");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  require(write_image(data, size), "the image could not be written");
  std::string reason;
  std::unique_ptr<disk_image::DiskImage> image =
      disk_image::DiskImage::open(image_path(), /*deleted=*/true, &reason);
  if (!image) {
    require(!reason.empty(), "an image that does not open says not why");
    return 0;
  }
  std::uint64_t total = 0;
  for (std::size_t which = 0; which < image->caches().size(); ++which) {
    require(!image->caches()[which].path.empty() && image->caches()[which].path[0] == '/',
            "a cache's path does not start at the root");
    read_cache(*image, which, size, &total);
  }
  return 0;
}
