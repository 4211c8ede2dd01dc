/*
 * Answers for qcow2 in a build without libqcow: opens nothing and returns null with the refusal
 * text.
 */
#include "disk_image/image_source.h"

namespace disk_image {

bool reads_qcow() { return false; }

std::unique_ptr<ImageSource> open_qcow(const std::string& path, const unsigned char*, std::size_t,
                                       std::string* reason) {
  *reason = refusal_without_library(ImageKind::kQcow, path, "libqcow");
  return nullptr;
}

}  // namespace disk_image
