// Disk images read through The Sleuth Kit (libtsk): its image layer opens
// the file read-only, its volume layer the partition table, its file
// system layer each partition, deleted entries included.
#include <sys/stat.h>
#include <tsk/libtsk.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <utility>

#include "disk_image/disk_image.h"
#include "disk_image/time_zone.h"

namespace disk_image {
namespace {

constexpr char kReadOnly[] = "a disk image is only read";
constexpr char kNoSuchFile[] = "No such file or directory";
/// Folders deeper than this are no cache's, and a loop of deleted folders
/// ends there.
constexpr int kMaxDepth = 32;

/// What the library says of its last failure, or `otherwise`.
std::string library_error(const char* otherwise) {
  const char* said = tsk_error_get();
  std::string reason = said != nullptr && *said != '\0' ? said : otherwise;
  tsk_error_reset();
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  return reason;
}

/// The library's handles of one image, shared by the image and every
/// folder and file opened from it; its calls are made one at a time.
struct Library {
  TSK_IMG_INFO* image = nullptr;
  TSK_VS_INFO* volumes = nullptr;
  std::vector<TSK_FS_INFO*> file_systems;
  std::vector<std::string> partitions;  ///< of each file system
  std::mutex mutex;

  ~Library() {
    for (TSK_FS_INFO* fs : file_systems) tsk_fs_close(fs);
    if (volumes != nullptr) tsk_vs_close(volumes);
    if (image != nullptr) tsk_img_close(image);
  }
};

/// One entry of a folder of the image.
struct Entry {
  std::string name;
  std::string short_name;  ///< FAT's 8.3 name beside a long one, or empty
  TSK_INUM_T address = 0;
  platform::FolderEntry::Kind kind = platform::FolderEntry::Kind::kOther;
  bool deleted = false;
  std::uint64_t size = 0;
  platform::FileTime modified;
};

/// Reads the entries of the folder at `address`; false, and why, when the
/// library cannot.
bool read_entries(TSK_FS_INFO* fs, TSK_INUM_T address, std::vector<Entry>* entries,
                  std::string* reason) {
  TSK_FS_DIR* folder = tsk_fs_dir_open_meta(fs, address);
  if (folder == nullptr) {
    *reason = library_error("the folder cannot be read");
    return false;
  }
  const std::size_t count = tsk_fs_dir_getsize(folder);
  for (std::size_t i = 0; i < count; ++i) {
    TSK_FS_FILE* file = tsk_fs_dir_get(folder, i);
    if (file == nullptr) continue;
    const TSK_FS_NAME* name = file->name;
    if (name != nullptr && name->name != nullptr && std::string(name->name) != "." &&
        std::string(name->name) != ".." && name->type != TSK_FS_NAME_TYPE_VIRT &&
        name->type != TSK_FS_NAME_TYPE_VIRT_DIR) {
      Entry entry;
      entry.name = name->name;
      if (name->shrt_name != nullptr) entry.short_name = name->shrt_name;
      entry.address = name->meta_addr;
      entry.deleted = (name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0;
      const bool is_folder = name->type == TSK_FS_NAME_TYPE_DIR ||
                             (file->meta != nullptr && file->meta->type == TSK_FS_META_TYPE_DIR);
      const bool is_file = name->type == TSK_FS_NAME_TYPE_REG ||
                           (name->type == TSK_FS_NAME_TYPE_UNDEF && file->meta != nullptr &&
                            file->meta->type == TSK_FS_META_TYPE_REG);
      entry.kind = is_folder ? platform::FolderEntry::Kind::kFolder
                   : is_file ? platform::FolderEntry::Kind::kFile
                             : platform::FolderEntry::Kind::kOther;
      if (file->meta != nullptr) {
        entry.size = static_cast<std::uint64_t>(std::max<TSK_OFF_T>(file->meta->size, 0));
        entry.modified.seconds = file->meta->mtime;
        entry.modified.nanoseconds = file->meta->mtime_nano;
      }
      entries->push_back(std::move(entry));
    }
    tsk_fs_file_close(file);
  }
  tsk_fs_dir_close(folder);
  return true;
}

/// How much of a file's data its blocks hold, and whether a live file
/// holds any of them.
struct BlockWalk {
  std::uint64_t covered = 0;
  bool reused = false;
};

TSK_WALK_RET_ENUM walk_block(TSK_FS_FILE*, TSK_OFF_T, TSK_DADDR_T, char*, size_t length,
                             TSK_FS_BLOCK_FLAG_ENUM flags, void* data) {
  BlockWalk* walk = static_cast<BlockWalk*>(data);
  walk->covered += length;
  if ((flags & TSK_FS_BLOCK_FLAG_ALLOC) != 0) walk->reused = true;
  return TSK_WALK_CONT;
}

/// Whether the deleted file at `address` can be taken as it was: its data
/// reads whole, from blocks no live file holds.
bool recoverable(TSK_FS_INFO* fs, TSK_INUM_T address, std::uint64_t size) {
  TSK_FS_FILE* file = tsk_fs_file_open_meta(fs, nullptr, address);
  if (file == nullptr) {
    tsk_error_reset();
    return false;
  }
  BlockWalk walk;
  const bool walked = tsk_fs_file_walk(file, TSK_FS_FILE_WALK_FLAG_AONLY, walk_block, &walk) == 0;
  tsk_fs_file_close(file);
  tsk_error_reset();
  return walked && !walk.reused && walk.covered >= size;
}

/// A file of the image, opened for reading.
class ImageFile : public platform::InputFile {
 public:
  ImageFile(std::shared_ptr<Library> library, TSK_FS_FILE* file, TSK_INUM_T address,
            const platform::FileFacts& facts)
      : library_(std::move(library)),
        file_(file),
        address_(address),
        size_(facts.size),
        facts_(facts) {}
  ~ImageFile() override {
    std::lock_guard<std::mutex> hold(library_->mutex);
    tsk_fs_file_close(file_);
  }

  long read(unsigned char* buffer, std::size_t size) override {
    const std::uint64_t left = size_ - offset_;
    if (left == 0 || size == 0) return 0;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, size));
    std::lock_guard<std::mutex> hold(library_->mutex);
    const ssize_t got =
        tsk_fs_file_read(file_, static_cast<TSK_OFF_T>(offset_), reinterpret_cast<char*>(buffer),
                         wanted, TSK_FS_FILE_READ_FLAG_NONE);
    if (got <= 0) {
      // A file that ends before its size does not read whole.
      reason_ = got < 0 ? library_error("Input/output error") : "the file ends before its size";
      return -1;
    }
    offset_ += static_cast<std::uint64_t>(got);
    return static_cast<long>(got);
  }

  std::string failure_reason() const override { return reason_; }

  /// The facts of its directory entry, which nothing changes while the
  /// image is read.
  const platform::FileFacts& facts() const { return facts_; }
  /// The address of its metadata in the file system of the image.
  TSK_INUM_T address() const { return address_; }

 private:
  std::shared_ptr<Library> library_;
  TSK_FS_FILE* file_;
  TSK_INUM_T address_;
  std::uint64_t size_;
  platform::FileFacts facts_;
  std::uint64_t offset_ = 0;
  std::string reason_;
};

/// A folder of the image: it reads and lists, and refuses every change.
class ImageFolder : public platform::Folder {
 public:
  ImageFolder(std::shared_ptr<Library> library, std::size_t fs, std::vector<Entry> entries,
              bool deleted)
      : library_(std::move(library)), fs_(fs), entries_(std::move(entries)), deleted_(deleted) {}

  std::unique_ptr<platform::InputFile> open_file(const std::string& name,
                                                 platform::FileFacts* facts,
                                                 platform::OpenFailure* failure) override {
    const Entry* entry = live(name);
    bool from_deleted = false;
    if (entry == nullptr && deleted_ && !live_in_any_case(name)) {
      entry = deleted_match(name);
      from_deleted = entry != nullptr;
    }
    if (entry == nullptr) {
      *failure = {kNoSuchFile, true};
      return nullptr;
    }
    if (entry->kind != platform::FolderEntry::Kind::kFile) {
      *failure = {entry->kind == platform::FolderEntry::Kind::kFolder ? "Is a directory"
                                                                      : "not an ordinary file",
                  false};
      return nullptr;
    }
    std::lock_guard<std::mutex> hold(library_->mutex);
    TSK_FS_INFO* fs = library_->file_systems[fs_];
    if (from_deleted && !recoverable(fs, entry->address, entry->size)) {
      *failure = {kNotRecoverable, false};
      return nullptr;
    }
    TSK_FS_FILE* file = tsk_fs_file_open_meta(fs, nullptr, entry->address);
    if (file == nullptr) {
      *failure = {library_error("the file cannot be read"), false};
      return nullptr;
    }
    facts->size = entry->size;
    facts->modified = entry->modified.seconds;
    facts->modified_nanoseconds = entry->modified.nanoseconds;
    facts->recovered = from_deleted;
    return std::make_unique<ImageFile>(library_, file, entry->address, *facts);
  }

  // Nothing changes in the image: a name stays the file it was opened as.
  bool is_same_file(const std::string& name, const platform::InputFile& file) override {
    const auto* opened = dynamic_cast<const ImageFile*>(&file);
    const Entry* entry = live(name);
    return opened != nullptr && entry != nullptr && opened->address() == entry->address;
  }

  std::unique_ptr<platform::Folder> make_folder(const std::string&, std::string* reason) override {
    *reason = kReadOnly;
    return nullptr;
  }
  std::unique_ptr<platform::OutputFile> create_file(const std::string&,
                                                    std::string* reason) override {
    *reason = kReadOnly;
    return nullptr;
  }
  std::unique_ptr<platform::OutputFile> create_file_like(const std::string&,
                                                         const platform::InputFile&,
                                                         std::string* reason) override {
    *reason = kReadOnly;
    return nullptr;
  }
  platform::NoReplaceResult copy_into_new_file(platform::InputFile&, const std::string&,
                                               platform::CopyKeeps, std::string* reason) override {
    *reason = kReadOnly;
    return platform::NoReplaceResult::kFailed;
  }
  std::unique_ptr<platform::OutputFile> create_file_aside(const std::string&,
                                                          std::string* reason) override {
    *reason = kReadOnly;
    return nullptr;
  }
  std::unique_ptr<platform::OutputFile> copy_aside(platform::InputFile&, const std::string&,
                                                   std::string* reason) override {
    *reason = kReadOnly;
    return nullptr;
  }

  std::unique_ptr<platform::Folder> open_subfolder(const std::string& name,
                                                   std::string* reason) override {
    const Entry* entry = live(name);
    if (entry == nullptr || entry->kind != platform::FolderEntry::Kind::kFolder) {
      *reason = entry == nullptr ? kNoSuchFile : "Not a directory";
      return nullptr;
    }
    std::vector<Entry> entries;
    std::lock_guard<std::mutex> hold(library_->mutex);
    if (!read_entries(library_->file_systems[fs_], entry->address, &entries, reason)) {
      return nullptr;
    }
    return std::make_unique<ImageFolder>(library_, fs_, std::move(entries), deleted_);
  }

  bool list(std::vector<platform::FolderEntry>* entries, std::string*) override {
    entries->clear();
    for (const Entry& entry : entries_) {
      if (!entry.deleted) entries->push_back({entry.name, entry.kind});
    }
    return true;
  }

  bool set_modified_time(platform::OutputFile&, const platform::FileTime&,
                         std::string* reason) override {
    *reason = kReadOnly;
    return false;
  }
  platform::NoReplaceResult rename_file(const std::string&, const std::string&,
                                        std::string* reason) override {
    *reason = kReadOnly;
    return platform::NoReplaceResult::kFailed;
  }
  bool remove_file(const std::string&, std::string* reason) override {
    *reason = kReadOnly;
    return false;
  }

  bool facts_now(const platform::InputFile& file, platform::FileFacts* facts,
                 std::string* reason) override {
    const auto* opened = dynamic_cast<const ImageFile*>(&file);
    if (opened == nullptr) {
      *reason = "not a file of this image";
      return false;
    }
    *facts = opened->facts();
    return true;
  }

  bool list_names_in_any_case(platform::NameLookup* lookup, std::string*) override {
    std::string mixed;
    for (const Entry& entry : entries_) {
      if (!entry.deleted && platform::NameLookup::in_mixed_case(entry.name)) {
        mixed += entry.name;
        mixed += '\0';
      }
    }
    *lookup = platform::NameLookup(std::move(mixed), [this](const std::string& name) {
      return live(name) != nullptr ||
             (deleted_ && !live_in_any_case(name) && deleted_match(name) != nullptr);
    });
    return true;
  }

 private:
  /// The live entry of this very name (or short name), or null.
  const Entry* live(const std::string& name) const {
    for (const Entry& entry : entries_) {
      if (!entry.deleted && (entry.name == name || entry.short_name == name)) return &entry;
    }
    return nullptr;
  }
  bool live_in_any_case(const std::string& name) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
      return !entry.deleted && equal_ignoring_ascii_case(entry.name, name);
    });
  }
  /// The last deleted file entry that is `name` but for its first character
  /// and, in any letter case: the latest deleted is the likeliest whole.
  const Entry* deleted_match(const std::string& name) const {
    const Entry* found = nullptr;
    for (const Entry& entry : entries_) {
      if (entry.deleted && entry.kind == platform::FolderEntry::Kind::kFile &&
          (is_deleted_form_of(entry.name, name) || is_deleted_form_of(entry.short_name, name))) {
        found = &entry;
      }
    }
    return found;
  }

  std::shared_ptr<Library> library_;
  std::size_t fs_;
  std::vector<Entry> entries_;
  bool deleted_;
};

/// Where a found cache lies.
struct CachePlace {
  std::size_t fs = 0;
  TSK_INUM_T folder = 0;
};

std::string file_system_name(TSK_FS_TYPE_ENUM type) {
  const char* name = tsk_fs_type_toname(type);
  std::string text = name != nullptr ? name : "unknown";
  for (char& c : text) {
    if (c >= 'a' && c <= 'z' && text.rfind("ext", 0) != 0) c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

class TskImage : public DiskImage {
 public:
  TskImage(std::shared_ptr<Library> library, bool deleted)
      : library_(std::move(library)), deleted_(deleted) {}

  /// Finds the caches of every file system.
  void find_caches() {
    for (std::size_t fs = 0; fs < library_->file_systems.size(); ++fs) {
      std::set<TSK_INUM_T> seen;
      walk(fs, library_->file_systems[fs]->root_inum, "", false, 0, &seen);
    }
  }

  const std::vector<FoundCache>& caches() const override { return caches_; }

  std::unique_ptr<platform::Folder> open_cache(std::size_t which, std::string* reason) override {
    std::vector<Entry> entries;
    std::lock_guard<std::mutex> hold(library_->mutex);
    const CachePlace& place = places_.at(which);
    if (!read_entries(library_->file_systems[place.fs], place.folder, &entries, reason)) {
      return nullptr;
    }
    return std::make_unique<ImageFolder>(library_, place.fs, std::move(entries), deleted_);
  }

  std::vector<DeletedFile> deleted_files(std::size_t which) override {
    std::vector<DeletedFile> files;
    std::lock_guard<std::mutex> hold(library_->mutex);
    TSK_FS_INFO* fs = library_->file_systems[places_.at(which).fs];
    for (const Entry& entry : deleted_entries(which)) {
      files.push_back(
          {entry.name, entry.size, entry.modified, recoverable(fs, entry.address, entry.size)});
    }
    return files;
  }

  std::unique_ptr<platform::InputFile> open_deleted_file(std::size_t which, std::size_t file,
                                                         platform::FileFacts* facts,
                                                         platform::OpenFailure* failure) override {
    std::lock_guard<std::mutex> hold(library_->mutex);
    const std::vector<Entry> entries = deleted_entries(which);
    TSK_FS_INFO* fs = library_->file_systems[places_.at(which).fs];
    if (file >= entries.size() || !recoverable(fs, entries[file].address, entries[file].size)) {
      *failure = {kNotRecoverable, false};
      return nullptr;
    }
    const Entry& entry = entries[file];
    TSK_FS_FILE* opened = tsk_fs_file_open_meta(fs, nullptr, entry.address);
    if (opened == nullptr) {
      *failure = {library_error("the file cannot be read"), false};
      return nullptr;
    }
    facts->size = entry.size;
    facts->modified = entry.modified.seconds;
    facts->modified_nanoseconds = entry.modified.nanoseconds;
    facts->recovered = true;
    return std::make_unique<ImageFile>(library_, opened, entry.address, *facts);
  }

 private:
  void walk(std::size_t fs, TSK_INUM_T address, const std::string& path, bool folder_deleted,
            int depth, std::set<TSK_INUM_T>* seen) {
    if (depth > kMaxDepth || !seen->insert(address).second) return;
    std::vector<Entry> entries;
    std::string reason;
    if (!read_entries(library_->file_systems[fs], address, &entries, &reason)) return;
    const auto is_index = [](const Entry& entry) {
      return entry.kind == platform::FolderEntry::Kind::kFile &&
             equal_ignoring_ascii_case(entry.name, "index.lst");
    };
    const bool live_index = std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
      return !entry.deleted && is_index(entry);
    });
    const bool deleted_index =
        deleted_ && std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
          return entry.deleted && entry.kind == platform::FolderEntry::Kind::kFile &&
                 is_deleted_form_of(entry.name, "index.lst");
        });
    if (live_index || deleted_index) {
      TSK_FS_INFO* info = library_->file_systems[fs];
      FoundCache found;
      found.partition = library_->partitions[fs];
      found.path = path.empty() ? "/" : path;
      found.file_system = file_system_name(info->ftype);
      found.local_times = TSK_FS_TYPE_ISFAT(info->ftype);
      found.index_deleted = !live_index;
      found.folder_deleted = folder_deleted;
      caches_.push_back(found);
      places_.push_back({fs, address});
    }
    for (const Entry& entry : entries) {
      if (entry.kind != platform::FolderEntry::Kind::kFolder) continue;
      if (entry.deleted && !deleted_) continue;
      walk(fs, entry.address, path + "/" + entry.name, folder_deleted || entry.deleted, depth + 1,
           seen);
    }
  }

  /// The deleted file entries of cache `which`'s folder; the library's
  /// lock is held.
  std::vector<Entry> deleted_entries(std::size_t which) {
    std::vector<Entry> entries;
    std::string reason;
    const CachePlace& place = places_.at(which);
    if (!read_entries(library_->file_systems[place.fs], place.folder, &entries, &reason)) {
      return {};
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry& entry) {
                                   return !entry.deleted ||
                                          entry.kind != platform::FolderEntry::Kind::kFile;
                                 }),
                  entries.end());
    return entries;
  }

  std::shared_ptr<Library> library_;
  bool deleted_;
  std::vector<FoundCache> caches_;
  std::vector<CachePlace> places_;
};

}  // namespace

bool reads_images() { return true; }

const platform::FileFacts* facts_of_image_file(const platform::InputFile& file) {
  const auto* opened = dynamic_cast<const ImageFile*>(&file);
  return opened != nullptr ? &opened->facts() : nullptr;
}

bool is_image_file(const std::string& path) {
  struct stat facts;
  return ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

bool set_local_time_zone(const std::string& zone, std::string* reason) {
  std::string rule;
  if (!local_time_zone_rule(zone, &rule, reason)) return false;
  // The library turns FAT's local times into seconds with mktime(), in the
  // program's zone.
  ::setenv("TZ", rule.c_str(), 1);
  ::tzset();
  return true;
}

namespace {

/// Opens the image as `type` and the file systems in it: those of its
/// partitions, or, with no partition table (a floppy, one partition), the
/// one from its first byte. Null, and why, when none opens.
std::shared_ptr<Library> open_file_systems(const std::string& path, TSK_IMG_TYPE_ENUM type,
                                           std::string* reason) {
  auto library = std::make_shared<Library>();
  tsk_error_reset();
  library->image = tsk_img_open_utf8_sing(path.c_str(), type, 0);
  if (library->image == nullptr) {
    *reason = library_error("not a disk image the library reads");
    return nullptr;
  }
  library->volumes = tsk_vs_open(library->image, 0, TSK_VS_TYPE_DETECT);
  if (library->volumes != nullptr) {
    unsigned number = 0;
    for (TSK_PNUM_T i = 0; i < library->volumes->part_count; ++i) {
      const TSK_VS_PART_INFO* part = tsk_vs_part_get(library->volumes, i);
      if (part == nullptr || (part->flags & TSK_VS_PART_FLAG_ALLOC) == 0) continue;
      ++number;
      TSK_FS_INFO* fs = tsk_fs_open_vol(part, TSK_FS_TYPE_DETECT);
      if (fs == nullptr) {
        tsk_error_reset();
        continue;
      }
      library->file_systems.push_back(fs);
      library->partitions.push_back(std::to_string(number));
    }
  }
  tsk_error_reset();
  if (library->file_systems.empty()) {
    TSK_FS_INFO* fs = tsk_fs_open_img(library->image, 0, TSK_FS_TYPE_DETECT);
    if (fs == nullptr) {
      *reason = library_error("no file system the library reads");
      return nullptr;
    }
    library->file_systems.push_back(fs);
    library->partitions.emplace_back();
  }
  return library;
}

}  // namespace

std::unique_ptr<DiskImage> DiskImage::open(const std::string& path, bool deleted,
                                           std::string* reason) {
  // Most images are raw copies of a disk, read as they are; only one that
  // holds no file system read so is asked of the library's other formats
  // (EWF, VMDK, VHD, ...), whose detection costs more.
  std::shared_ptr<Library> library = open_file_systems(path, TSK_IMG_TYPE_RAW, reason);
  if (!library) {
    std::string other_reason;
    library = open_file_systems(path, TSK_IMG_TYPE_DETECT, &other_reason);
    if (!library) return nullptr;
  }
  auto image = std::make_unique<TskImage>(std::move(library), deleted);
  image->find_caches();
  return image;
}

}  // namespace disk_image
