// Cache folders read straight out of a disk image file: a whole disk with
// its partition table, one partition or a floppy, each file system the
// image library opens. The image is only read, never changed: no mount,
// no root. Each folder that holds an index.lst (in any letter case) is
// handed out as a platform::Folder that reads and lists and refuses every
// change. A build without the image library (Windows) reads no image, and
// its open() says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "text/ascii.h"

namespace disk_image {

/// Why a deleted cache file is not taken: its space is used again, or it
/// does not read whole.
constexpr char kNotRecoverable[] = "deleted, not recoverable";
/// Why a build without the image library reads no image.
constexpr char kNoImages[] = "this build reads no disk images";
/// Why a missing name is not taken from deleted entries: more than one of
/// them is the name but for its first character.
constexpr char kSeveralDeleted[] = "several deleted files could be it";
/// Why a file is left out: its entry gives it a size the image cannot hold.
constexpr char kLargerThanImage[] = "its size is larger than the image";
/// Why a file is left out: the data it has in the image is less than its
/// size (a sparse file, or a chain of clusters that ends early).
constexpr char kDataShort[] = "its data does not cover its size";

/// Whether this build reads disk images at all.
bool reads_images();


/// Sets the zone in which the local times a FAT file system keeps are
/// read: "" for UTC, "+01:00" or "-05:30", or a zone name of the system's
/// zone database ("Europe/Berlin"). False, and why, for anything else.
/// Call it before open(); it changes the zone of the whole program.
bool set_local_time_zone(const std::string& zone, std::string* reason);

/// Whether `deleted`, the name of a deleted entry, is `name` but for its
/// first character, which FAT overwrites when it deletes a file.
inline bool is_deleted_form_of(std::string_view deleted, std::string_view name) {
  return deleted.size() == name.size() && !name.empty() &&
         text::same_ignoring_ascii_case(deleted.substr(1), name.substr(1));
}

/// The facts of `file` when a folder of an image opened it, or null: such
/// a file is no file of the system, and only reading copies it.
const platform::FileFacts* facts_of_image_file(const platform::InputFile& file);

/// A deleted file of a cache folder, as its directory entry still tells.
struct DeletedFile {
  std::string name;  ///< as the entry holds it, its first character lost ("_000003.HTM")
  std::string short_name;  ///< FAT's 8.3 name beside a long one, or empty
  std::uint64_t size = 0;
  platform::FileTime modified;
  /// Its data reads whole from clusters that no live file holds: it can be
  /// taken as it was.
  bool recoverable = false;
};

/// Which deleted file a missing name is taken from.
struct DeletedMatch {
  bool found = false;    ///< exactly one deleted file could be it
  bool several = false;  ///< more than one could: none is taken
  std::size_t which = 0;  ///< the one found, an index into the files
};

/// The deleted file of `files` that is `name` but for its first character
/// (by its name or its short name), in any ASCII letter case. Two that
/// could both be it are told apart by nothing the entries keep, so neither
/// is taken: the folder and everything that mirrors its choice ask this.
inline DeletedMatch match_deleted(const std::vector<DeletedFile>& files, std::string_view name) {
  DeletedMatch match;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!is_deleted_form_of(files[i].name, name) && !is_deleted_form_of(files[i].short_name, name)) {
      continue;
    }
    if (match.found) {
      match.found = false;
      match.several = true;
      return match;
    }
    match.found = true;
    match.which = i;
  }
  return match;
}

/// A folder of the image that holds a cache index.
struct FoundCache {
  std::string partition;    ///< "1", "2", ... in the partition table; empty for none
  std::string path;         ///< from the root of its file system: "/WTALK/CACHE"
  std::string file_system;  ///< "FAT12", "FAT16", "FAT32", "NTFS", "ext4", ...
  /// The file system keeps local times without a zone (FAT).
  bool local_times = false;
  /// Its index is a deleted one (only found when deleted files are read).
  bool index_deleted = false;
  /// The folder itself is a deleted one.
  bool folder_deleted = false;
};

/// An opened disk image and the caches found in it.
class DiskImage {
 public:
  virtual ~DiskImage() = default;
  /// Opens the image file read-only and finds every cache folder in it;
  /// with `deleted`, also deleted folders and deleted indexes, and each
  /// cache's folder then opens a missing name from a deleted entry of it
  /// that can be recovered. Null, and why, when the image cannot be read.
  static std::unique_ptr<DiskImage> open(const std::string& path, bool deleted,
                                         std::string* reason);
  /// The caches found, in the order of partitions and paths.
  virtual const std::vector<FoundCache>& caches() const = 0;
  /// What of the image was left out while the caches were found, and why:
  /// entries of the partition table that point nowhere or name a file
  /// system again, partitions past the most that are read, folders reached
  /// again through another entry.
  virtual const std::vector<std::string>& notes() const { return no_notes_; }
  /// The folder of cache `which` (an index into caches()), read-only; it
  /// may be opened more than once. Null, and why, when it cannot be read.
  virtual std::unique_ptr<platform::Folder> open_cache(std::size_t which, std::string* reason) = 0;
  /// The deleted files of cache `which`'s folder, in the order of its
  /// entries, the same at every call.
  virtual std::vector<DeletedFile> deleted_files(std::size_t which) = 0;
  /// Opens deleted file `file` (an index into deleted_files(which)) from
  /// its own entry, whatever other entries read as the same name; null, and
  /// why, when it is not recoverable or cannot be read.
  virtual std::unique_ptr<platform::InputFile> open_deleted_file(std::size_t which,
                                                                 std::size_t file,
                                                                 platform::FileFacts* facts,
                                                                 platform::OpenFailure* failure) = 0;

 private:
  std::vector<std::string> no_notes_;
};

}  // namespace disk_image
