/*
 * Lets a run read caches inside a disk image and write to folders of the system.
 * ImagePlatform::open_folder() picks the side by the path alone and wraps what the system opens in
 * an OutputFolder. There both copy calls ask facts_of_image_file() about their source: null passes
 * the copy on to the wrapped folder, anything else leads to the read and write loop of
 * copy_aside().
 */
#include "cachetree/image_platform.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace cachetree {

// Without a partition the middle part goes: "disk.img:/WTALK/CACHE". open_folder() compares
// against this very string, so callers must build their paths here.
std::string cache_source(const std::string& image, const disk_image::FoundCache& cache) {
  return image + ":" + (cache.partition.empty() ? "" : cache.partition + ":") + cache.path;
}

std::unique_ptr<platform::Folder> OutputFolder::wrap(std::unique_ptr<platform::Folder> folder) {
  if (!folder) return folder;
  return std::make_unique<OutputFolder>(std::move(folder));
}

// A file of the image has no permissions of the system's: its copy keeps
// its time either way.
platform::NoReplaceResult OutputFolder::copy_into_new_file(platform::InputFile& from,
                                                           const std::string& name,
                                                           platform::CopyKeeps keeps,
                                                           std::string* reason) {
  if (disk_image::facts_of_image_file(from) == nullptr) {
    return inner().copy_into_new_file(from, name, keeps, reason);
  }
  std::unique_ptr<platform::OutputFile> file = copy_aside(from, name, reason);
  if (!file) return platform::NoReplaceResult::kFailed;
  // kDone is given only once close() has succeeded too, not just the writes.
  if (!file->close()) {
    *reason = file->failure_reason();
    return platform::NoReplaceResult::kFailed;
  }
  return platform::NoReplaceResult::kDone;
}

std::unique_ptr<platform::OutputFile> OutputFolder::copy_aside(platform::InputFile& from,
                                                               const std::string& name,
                                                               std::string* reason) {
  const platform::FileFacts* facts = disk_image::facts_of_image_file(from);
  if (facts == nullptr) return inner().copy_aside(from, name, reason);
  std::unique_ptr<platform::OutputFile> file = inner().create_file_aside(name, reason);
  if (!file) return nullptr;
  std::vector<unsigned char> buffer(1 << 16);
  // A read may fill only part of the buffer, so just `got` bytes are written; 0 ends the file, a
  // negative count is a failure.
  for (;;) {
    const long got = from.read(buffer.data(), buffer.size());
    if (got < 0) {
      *reason = from.failure_reason();
      return nullptr;
    }
    if (got == 0) break;
    if (!file->write(buffer.data(), static_cast<std::size_t>(got))) {
      *reason = file->failure_reason();
      return nullptr;
    }
  }
  // Set after the last write, which would otherwise move the time; the caller still has to close
  // the file.
  if (!inner().set_modified_time(*file, {facts->modified, facts->modified_nanoseconds}, reason)) {
    return nullptr;
  }
  return file;
}

std::unique_ptr<platform::Folder> ImagePlatform::open_folder(const std::string& path,
                                                             std::string* reason) {
  const std::vector<disk_image::FoundCache>& caches = image_.caches();
  for (std::size_t i = 0; i < caches.size(); ++i) {
    if (cache_source(image_path_, caches[i]) == path) return image_.open_cache(i, reason);
  }
  return OutputFolder::wrap(system_.open_folder(path, reason));
}

}  // namespace cachetree
