/*
 * Answers for floppy archives in a build without libdsk: opens nothing and returns null with the
 * refusal text.
 */
#include "disk_image/image_source.h"

namespace disk_image {

bool reads_floppy_archives() { return false; }

std::unique_ptr<ImageSource> open_floppy_archive(const std::string& path, ImageKind kind,
                                                 std::string* reason) {
  *reason = refusal_without_library(kind, path, "libdsk");
  return nullptr;
}

}  // namespace disk_image
