// A build without the image library (Windows, which has no packaged build
// of it) reads no disk image: an ordinary file is no cache folder there.
#include "disk_image/disk_image.h"

namespace disk_image {

bool reads_images() { return false; }

const platform::FileFacts* facts_of_image_file(const platform::InputFile&) { return nullptr; }

bool set_local_time_zone(const std::string&, std::string* reason) {
  *reason = kNoImages;
  return false;
}

std::unique_ptr<DiskImage> DiskImage::open(const std::string&, bool, std::string* reason) {
  *reason = kNoImages;
  return nullptr;
}

}  // namespace disk_image
