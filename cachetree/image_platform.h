// The system as cachetree's run on a disk image sees it: each cache of the
// image opens as a folder by its cache_source(), and the folders of the
// system copy files of the image into them by reading them. Every other
// call goes to the system as it is.
#pragma once

#include <memory>
#include <string>

#include "disk_image/disk_image.h"
#include "platform/forwarding_folder.h"
#include "platform/system.h"

namespace cachetree {

/// The cache's path as the run names it: "disk.img:1:/WTALK/CACHE".
std::string cache_source(const std::string& image, const disk_image::FoundCache& cache);

/// A folder of the system that copies files of the image into it by
/// reading them: the system's own copy knows only its own files.
class OutputFolder : public platform::ForwardingFolder {
 public:
  using ForwardingFolder::ForwardingFolder;

  /// `folder` wrapped, or null when it is null.
  static std::unique_ptr<platform::Folder> wrap(std::unique_ptr<platform::Folder> folder);

  std::unique_ptr<platform::Folder> make_folder(const std::string& name,
                                                std::string* reason) override {
    return wrap(inner().make_folder(name, reason));
  }
  std::unique_ptr<platform::Folder> open_subfolder(const std::string& name,
                                                   std::string* reason) override {
    return wrap(inner().open_subfolder(name, reason));
  }
  platform::NoReplaceResult copy_into_new_file(platform::InputFile& from, const std::string& name,
                                               platform::CopyKeeps keeps,
                                               std::string* reason) override;
  std::unique_ptr<platform::OutputFile> copy_aside(platform::InputFile& from,
                                                   const std::string& name,
                                                   std::string* reason) override;
};

/// The system, but for the caches of the image, which open by their
/// cache_source() as folders.
class ImagePlatform : public platform::System {
 public:
  /// `system` and `image`, read from `image_path`, must outlive this.
  ImagePlatform(platform::System& system, disk_image::DiskImage& image,
                const std::string& image_path)
      : system_(system), image_(image), image_path_(image_path) {}

  std::unique_ptr<platform::Folder> open_folder(const std::string& path,
                                                std::string* reason) override;
  std::unique_ptr<platform::Folder> make_output_folder(const std::string& path,
                                                       std::string* reason) override {
    return OutputFolder::wrap(system_.make_output_folder(path, reason));
  }
  std::unique_ptr<platform::Folder> open_output_folder(const std::string& path,
                                                       bool* holds_anything,
                                                       std::string* reason) override {
    return OutputFolder::wrap(system_.open_output_folder(path, holds_anything, reason));
  }
  std::unique_ptr<platform::Folder> current_folder() override {
    return OutputFolder::wrap(system_.current_folder());
  }
  bool is_file(const std::string& path) override { return system_.is_file(path); }
  platform::Console& console() override { return system_.console(); }
  void release_freed_memory() override { system_.release_freed_memory(); }

 private:
  platform::System& system_;
  disk_image::DiskImage& image_;
  std::string image_path_;
};

}  // namespace cachetree
