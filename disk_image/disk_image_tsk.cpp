// Disk images read through The Sleuth Kit (libtsk): its image layer opens
// the file read-only, a DOS partition table is read here (the library's
// own refuses the whole table for one bad entry) and other tables by its
// volume layer, and its file system layer reads each partition, deleted
// entries included. Whatever an image's entries claim is checked against
// the image before the library is asked to act on it: a size larger than
// the image, a folder reached through many entries, a partition named
// many times cost no more than the image itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <tsk/libtsk.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "disk_image/disk_image.h"
#include "disk_image/entry_times.h"
#include "disk_image/ext_inode.h"
#include "disk_image/fat_layout.h"
#include "disk_image/image_kind.h"
#include "disk_image/image_source.h"
#include "disk_image/partition_table.h"
#include "disk_image/time_zone.h"

namespace disk_image {
namespace {

constexpr char kReadOnly[] = "a disk image is only read";
constexpr char kNoSuchFile[] = "No such file or directory";
constexpr char kNoFileSystem[] = "no file system the library reads";
constexpr char kOrphanFolder[] = "the library's folder of orphan files is not read";
constexpr char kFolderLargerThanImage[] = "the folder's size is larger than the image";
/// The note on folder entries that lead to a folder read already.
constexpr char kFolderAgain[] = "folder entries lead to a folder read already: it is read once";
/// The end of the note on partitions that start where another does.
constexpr char kPartitionAgain[] = ": its file system is read once";
/// Folders deeper than this are no cache's, and a loop of deleted folders
/// ends there.
constexpr int kMaxDepth = 32;

using Hold = std::lock_guard<std::recursive_mutex>;

/// What the library says of its last failure, or `otherwise`.
std::string library_error(const char* otherwise) {
  const char* said = tsk_error_get();
  std::string reason = said != nullptr && *said != '\0' ? said : otherwise;
  tsk_error_reset();
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  // The image libraries' reasons run over several lines, one for each
  // call that failed; a message is one line.
  for (std::size_t at = reason.find('\n'); at != std::string::npos; at = reason.find('\n', at)) {
    reason.replace(at, 1, "; ");
  }
  return reason;
}

struct Library;

/// A file system of the image while something reads it: opened when a walk
/// or a cache's folder needs it, closed when the last of them is done, so
/// that an image of many partitions holds one open at a time.
struct FileSystem {
  std::shared_ptr<Library> library;
  std::size_t volume = 0;  ///< its place in Library::volumes
  TSK_FS_INFO* info = nullptr;
  ~FileSystem();
};

/// The clusters a deleted entry of FAT claims: from its first, as many as
/// its size needs.
struct Claim {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

/// A file system of the image, known by the byte where it starts.
struct Volume {
  std::uint64_t offset = 0;
  std::string partition;  ///< its number in the partition table; empty for none
  /// The numbers of the later partitions that start where it does.
  std::vector<std::string> aliases;
  std::weak_ptr<FileSystem> open;
  // What the recovery of FAT's deleted files needs, kept across openings.
  bool layout_read = false;
  bool has_layout = false;
  FatLayout layout;
  /// Of each cluster from 2, how many clusters before it are allocated
  /// (one more at the end); empty until a deleted file is asked for.
  std::vector<std::uint32_t> allocated_before;
  std::vector<Claim> claims;  ///< the deleted entries' claims while the walk gathers them
  /// The spans of clusters that more than one deleted entry claims, in
  /// order: none of those entries is taken.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> contested;
  /// On NTFS, the claims of the records not in use are in `contested`.
  bool record_claims_read = false;
};

/// Most handles of the library that read files of one image beside the
/// shared one: a worker each, and the thread that writes.
constexpr std::size_t kMaxReaders = 8;

/// The library's handles of the file systems of one reader at a time. The
/// library keeps state in a file system's handle as it reads (its caches,
/// the runs of the file last loaded), so no two threads share one; its
/// handle of the image guards its own cache with a lock of its own, and
/// is shared. Each live file a worker opens takes a free reader for its
/// life, and opens and reads beside the others.
struct Reader {
  std::vector<TSK_FS_INFO*> file_systems;  ///< by volume; null until asked for
  bool busy = false;

  ~Reader() {
    for (TSK_FS_INFO* info : file_systems) {
      if (info != nullptr) tsk_fs_close(info);
    }
  }
};

/// The library's handles of one image, shared by the image and every
/// folder and file opened from it; its calls are made one at a time (a
/// file system is closed under the lock that a caller may hold already).
struct Library : std::enable_shared_from_this<Library> {
  TSK_IMG_INFO* image = nullptr;
  std::vector<Volume> volumes;
  std::vector<std::string> notes;
  std::recursive_mutex mutex;
  std::mutex readers_mutex;  ///< over readers and their busy marks
  std::vector<std::unique_ptr<Reader>> readers;
  /// The image file opened once more where the library reads it as it is
  /// (a raw image), or -1: the bytes of a live FAT file are read from it
  /// straight, by many threads at once, once the library has told where
  /// they lie and that they are whole.
  int raw_file = -1;

  ~Library() {
    readers.clear();
    if (raw_file >= 0) ::close(raw_file);
    if (image != nullptr) tsk_img_close(image);
  }

  std::uint64_t image_size() const {
    return static_cast<std::uint64_t>(std::max<TSK_OFF_T>(image->size, 0));
  }

  /// The file system of volume `which`, opened unless it is; null, and
  /// why, when the library reads none there. The lock is held.
  std::shared_ptr<FileSystem> file_system(std::size_t which, std::string* reason) {
    if (std::shared_ptr<FileSystem> open = volumes[which].open.lock()) return open;
    tsk_error_reset();
    TSK_FS_INFO* info = tsk_fs_open_img(image, static_cast<TSK_OFF_T>(volumes[which].offset),
                                        TSK_FS_TYPE_DETECT);
    if (info == nullptr) {
      *reason = library_error(kNoFileSystem);
      return nullptr;
    }
    auto opened = std::make_shared<FileSystem>();
    opened->library = shared_from_this();
    opened->volume = which;
    opened->info = info;
    volumes[which].open = opened;
    return opened;
  }

  /// A reader no other file holds, a new one when none is free and there
  /// are fewer than kMaxReaders; null when every one is taken.
  Reader* take_reader() {
    std::lock_guard<std::mutex> hold(readers_mutex);
    for (const std::unique_ptr<Reader>& reader : readers) {
      if (!reader->busy) {
        reader->busy = true;
        return reader.get();
      }
    }
    if (readers.size() >= kMaxReaders) return nullptr;
    readers.push_back(std::make_unique<Reader>());
    readers.back()->busy = true;
    return readers.back().get();
  }

  void give_back(Reader* reader) {
    std::lock_guard<std::mutex> hold(readers_mutex);
    reader->busy = false;
  }

  /// The file system of volume `which` on `reader`, which the caller holds,
  /// opened unless it is; null when it does not open there as `shared`,
  /// the shared handle's, did.
  TSK_FS_INFO* reader_file_system(Reader* reader, std::size_t which, const TSK_FS_INFO& shared) {
    if (reader->file_systems.size() <= which) reader->file_systems.resize(which + 1, nullptr);
    TSK_FS_INFO*& info = reader->file_systems[which];
    if (info == nullptr) {
      info = tsk_fs_open_img(image, static_cast<TSK_OFF_T>(volumes[which].offset), shared.ftype);
      tsk_error_reset();
    }
    if (info == nullptr || info->ftype != shared.ftype || info->block_size != shared.block_size ||
        info->last_inum != shared.last_inum) {
      return nullptr;
    }
    return info;
  }

  /// Closes the file systems of volume `which` on the readers no file
  /// holds, when its shared one closes.
  void close_readers_of(std::size_t which) {
    std::lock_guard<std::mutex> hold(readers_mutex);
    for (const std::unique_ptr<Reader>& reader : readers) {
      if (reader->busy || reader->file_systems.size() <= which) continue;
      if (reader->file_systems[which] != nullptr) tsk_fs_close(reader->file_systems[which]);
      reader->file_systems[which] = nullptr;
    }
  }
};

FileSystem::~FileSystem() {
  Hold hold(library->mutex);
  tsk_fs_close(info);
  library->close_readers_of(volume);
}

/// How a note names a volume: "partition 2: ", or nothing for the image.
std::string volume_title(const Volume& volume) {
  return volume.partition.empty() ? "" : "partition " + volume.partition + ": ";
}

/// One entry of a folder of the image.
struct Entry {
  std::string name;
  std::string short_name;  ///< FAT's 8.3 name beside a long one, or empty
  TSK_INUM_T address = 0;
  platform::FolderEntry::Kind kind = platform::FolderEntry::Kind::kOther;
  bool deleted = false;
  std::uint64_t size = 0;
  platform::FileTime modified;
  std::uint64_t cluster = 0;  ///< on FAT, the first cluster the entry names
  /// On NTFS, a deleted name whose record is no longer its file's: the
  /// record is in use again, or holds another name.
  bool record_lost = false;
  /// Why the library is not asked to load its metadata, or empty.
  std::string refused;
};

/// What keeps the library from loading inode `address` of `fs`, as the
/// image's bytes give it (on ext2/3/4; elsewhere nothing); `inode` gets
/// what they hold of it.
ExtFault inode_fault(TSK_FS_INFO* fs, TSK_INUM_T address, ExtInode* inode) {
  if (!TSK_FS_TYPE_ISEXT(fs->ftype)) return ExtFault::kNone;
  const ByteReader read = [fs](std::uint64_t offset, unsigned char* bytes, std::size_t size) {
    return tsk_fs_read(fs, static_cast<TSK_OFF_T>(offset), reinterpret_cast<char*>(bytes),
                       size) == static_cast<ssize_t>(size);
  };
  const bool read_whole = read_ext_inode(read, address, inode);
  tsk_error_reset();
  if (!read_whole) return ExtFault::kNone;
  const auto image = static_cast<std::uint64_t>(std::max<TSK_OFF_T>(fs->img_info->size, 0));
  const auto offset = static_cast<std::uint64_t>(std::max<TSK_OFF_T>(fs->offset, 0));
  return ext_inode_fault(*inode, image > offset ? image - offset : 0);
}

/// Whether `name` is an entry of its folder, not "." or ".." or one the
/// library makes up.
bool is_entry_name(const TSK_FS_NAME& name) {
  return name.name != nullptr && std::string(name.name) != "." && std::string(name.name) != ".." &&
         name.type != TSK_FS_NAME_TYPE_VIRT && name.type != TSK_FS_NAME_TYPE_VIRT_DIR;
}

/// The entry of `name` whose inode the library is not asked to load, for
/// `fault`: its facts are the inode's bytes.
Entry refused_entry(const TSK_FS_NAME& name, const ExtInode& inode, ExtFault fault) {
  Entry entry;
  entry.name = name.name;
  entry.address = name.meta_addr;
  entry.deleted = (name.flags & TSK_FS_NAME_FLAG_UNALLOC) != 0;
  const bool is_folder = name.type == TSK_FS_NAME_TYPE_DIR ||
                         (name.type == TSK_FS_NAME_TYPE_UNDEF && inode.is_folder());
  const bool is_file = name.type == TSK_FS_NAME_TYPE_REG ||
                       (name.type == TSK_FS_NAME_TYPE_UNDEF && inode.is_file());
  entry.kind = is_folder ? platform::FolderEntry::Kind::kFolder
               : is_file ? platform::FolderEntry::Kind::kFile
                         : platform::FolderEntry::Kind::kOther;
  entry.size = inode.size;
  entry.refused = fault == ExtFault::kTooLarge ? kLargerThanImage : kInlineLargerThanInode;
  return entry;
}

/// The first cluster a FAT entry names (the library keeps it first in the
/// metadata's content), or 0.
std::uint64_t first_cluster(const TSK_FS_INFO* fs, const TSK_FS_META* meta) {
  if (!TSK_FS_TYPE_ISFAT(fs->ftype) || meta == nullptr || meta->content_ptr == nullptr ||
      meta->content_len < sizeof(TSK_DADDR_T)) {
    return 0;
  }
  return static_cast<const TSK_DADDR_T*>(meta->content_ptr)[0];
}

/// Folders larger than this keep the times the library gives their files:
/// they are read whole for their entries' own.
constexpr std::uint64_t kMaxTimedFolderBytes = 16 << 20;
/// A file that more entry sets of its name than this could be keeps the
/// time the library gives it: no folder holds so many deleted ones alike,
/// and a crafted one costs no more than this for each of its files.
constexpr std::size_t kMaxAlike = 8;

/// A date of ISO 9660 records, known as the library knows it: by the
/// extent and size of the file and the time it makes of the date.
struct RecordTime {
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
  std::int64_t library = 0;  ///< the time the library makes of the date
  std::int64_t utc = 0;      ///< the date in UTC
  bool ambiguous = false;    ///< records alike in all that but their UTC dates
  bool operator<(const RecordTime& other) const {
    return std::tie(extent, size, library) < std::tie(other.extent, other.size, other.library);
  }
};

/// The time the library makes of `date`: mktime() of its local time,
/// daylight saving time taken as not in force, its zone offset left out.
std::int64_t library_time(const RecordDate& date) {
  std::tm local{};
  local.tm_year = date.years_since_1900;
  local.tm_mon = date.month - 1;
  local.tm_mday = date.day;
  local.tm_hour = date.hour;
  local.tm_min = date.minute;
  local.tm_sec = date.second;
  return std::mktime(&local);
}

/// The dates of the files among `records` in order, records alike once:
/// every copy of an extent and size that a record holds, so that the copy
/// the library reads is among them.
std::vector<RecordTime> record_times(const std::vector<DirectoryRecord>& records) {
  std::vector<RecordTime> times;
  for (const DirectoryRecord& record : records) {
    if (record.folder) continue;
    const std::int64_t library = library_time(record.date);
    const std::int64_t utc = utc_seconds(record.date);
    for (std::uint32_t extent : {record.extent_be, record.extent_le}) {
      for (std::uint32_t size : {record.size_be, record.size_le}) {
        times.push_back({extent, size, library, utc, false});
      }
    }
  }
  std::sort(times.begin(), times.end());
  std::vector<RecordTime> merged;
  for (const RecordTime& time : times) {
    if (!merged.empty() && !(merged.back() < time)) {
      merged.back().ambiguous = merged.back().ambiguous || merged.back().utc != time.utc;
    } else {
      merged.push_back(time);
    }
  }
  return merged;
}

/// What a folder's own bytes say of its files' times where the library
/// reads them short (ISO 9660, exFAT); empty elsewhere. Each kind is kept
/// sorted, so that a file's own is found at once.
struct FolderTimes {
  std::vector<RecordTime> records;
  std::vector<ExfatFile> exfat;  ///< in the order of their names
};

/// Reads the times of the files of folder `itself` from its bytes.
FolderTimes folder_times(TSK_FS_INFO* fs, TSK_FS_FILE* itself) {
  FolderTimes times;
  const bool iso = fs->ftype == TSK_FS_TYPE_ISO9660;
  const bool exfat = fs->ftype == TSK_FS_TYPE_EXFAT;
  if ((!iso && !exfat) || itself->meta == nullptr || itself->meta->size <= 0 ||
      static_cast<std::uint64_t>(itself->meta->size) > kMaxTimedFolderBytes) {
    return times;
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(itself->meta->size));
  const ssize_t got = tsk_fs_file_read(itself, 0, reinterpret_cast<char*>(bytes.data()),
                                       bytes.size(), TSK_FS_FILE_READ_FLAG_NONE);
  tsk_error_reset();
  if (got <= 0) return times;
  bytes.resize(static_cast<std::size_t>(got));
  if (iso) times.records = record_times(read_directory_records(bytes.data(), bytes.size()));
  if (exfat) {
    times.exfat = read_exfat_files(bytes.data(), bytes.size());
    std::sort(times.exfat.begin(), times.exfat.end(),
              [](const ExfatFile& a, const ExfatFile& b) { return a.name < b.name; });
  }
  return times;
}

/// The recording date of ISO 9660 file `meta` in UTC, from its folder's
/// record of the same extent and size whose date the library read as it
/// did, or the library's own reading when no record, or records that differ
/// in their dates, are it. The library keeps the date as the creation time,
/// made with mktime() from the record's local time, its zone offset left
/// out.
std::int64_t recorded_time(const std::vector<RecordTime>& times, const TSK_FS_META* meta) {
  if (meta->content_ptr == nullptr || meta->content_len < sizeof(TSK_DADDR_T)) return meta->crtime;
  const TSK_DADDR_T extent = static_cast<const TSK_DADDR_T*>(meta->content_ptr)[0];
  const auto size = static_cast<std::uint64_t>(std::max<TSK_OFF_T>(meta->size, 0));
  if (extent > UINT32_MAX || size > UINT32_MAX) return meta->crtime;
  RecordTime wanted;
  wanted.extent = static_cast<std::uint32_t>(extent);
  wanted.size = static_cast<std::uint32_t>(size);
  wanted.library = meta->crtime;
  const auto found = std::lower_bound(times.begin(), times.end(), wanted);
  if (found == times.end() || wanted < *found || found->ambiguous) return meta->crtime;
  return found->utc;
}

/// The entry set of exFAT file `entry` among `files`, or null when none or
/// sets alike in all but their increments could be it.
const ExfatFile* own_entry_set(const std::vector<ExfatFile>& files, const Entry& entry) {
  const auto from = std::lower_bound(
      files.begin(), files.end(), entry.name,
      [](const ExfatFile& file, const std::string& name) { return file.name < name; });
  const ExfatFile* own = nullptr;
  std::size_t alike = 0;
  for (auto at = from; at != files.end() && at->name == entry.name; ++at) {
    if (++alike > kMaxAlike) return nullptr;
    if (at->first_cluster != entry.cluster || at->size != entry.size ||
        at->deleted != entry.deleted) {
      continue;
    }
    if (own != nullptr && own->modified_10ms != at->modified_10ms) return nullptr;
    own = &*at;
  }
  return own;
}

/// Takes the time of `entry` from what its folder's bytes say, where the
/// library reads it short.
void correct_time(const TSK_FS_INFO* fs, const FolderTimes& times, const TSK_FS_META* meta,
                  Entry* entry) {
  if (fs->ftype == TSK_FS_TYPE_ISO9660) {
    entry->modified.seconds = recorded_time(times.records, meta);
    entry->modified.nanoseconds = 0;
    return;
  }
  if (fs->ftype != TSK_FS_TYPE_EXFAT) return;
  const ExfatFile* own = own_entry_set(times.exfat, *entry);
  if (own == nullptr) return;
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  add_exfat_increment(*own, meta->mtime, &seconds, &nanoseconds);
  entry->modified.seconds = seconds;
  entry->modified.nanoseconds = nanoseconds;
}

/// Whether NTFS record `meta` is still the deleted file or folder of name
/// `name` in the folder at `folder`: not in use, and one of its own
/// $FILE_NAME attributes that name in that folder.
bool is_own_record(const TSK_FS_META* meta, const char* name, TSK_INUM_T folder) {
  if (meta == nullptr || (meta->flags & TSK_FS_META_FLAG_UNALLOC) == 0 ||
      (meta->type != TSK_FS_META_TYPE_REG && meta->type != TSK_FS_META_TYPE_DIR)) {
    return false;
  }
  for (const TSK_FS_META_NAME_LIST* own = meta->name2; own != nullptr; own = own->next) {
    if (own->par_inode == folder && std::string(own->name) == name) return true;
  }
  return false;
}

/// Takes deleted NTFS `entry` from its own record. The library gives such
/// a name without its metadata, since the record's sequence number moved
/// on when the file was deleted; the record reads as it was until another
/// file takes it, which its own name and its state tell.
void take_own_record(TSK_FS_INFO* fs, TSK_INUM_T folder, const TSK_FS_NAME* name, Entry* entry) {
  // A name whose record is lost is taken as a file's, as the name's own
  // kind says unless it says a folder's.
  entry->record_lost = true;
  if (name->type != TSK_FS_NAME_TYPE_DIR) entry->kind = platform::FolderEntry::Kind::kFile;
  TSK_FS_FILE* record = tsk_fs_file_open_meta(fs, nullptr, name->meta_addr);
  tsk_error_reset();
  if (record == nullptr) return;
  if (is_own_record(record->meta, name->name, folder)) {
    entry->record_lost = false;
    entry->kind = record->meta->type == TSK_FS_META_TYPE_DIR ? platform::FolderEntry::Kind::kFolder
                                                             : platform::FolderEntry::Kind::kFile;
    entry->size = static_cast<std::uint64_t>(std::max<TSK_OFF_T>(record->meta->size, 0));
    entry->modified.seconds = record->meta->mtime;
    entry->modified.nanoseconds = record->meta->mtime_nano;
  }
  tsk_fs_file_close(record);
}

/// Reads the entries of the folder at `address`; false, and why, when the
/// library cannot.
bool read_entries(TSK_FS_INFO* fs, std::uint64_t image_size, TSK_INUM_T address,
                  std::vector<Entry>* entries, std::string* reason) {
  // The library makes a folder of the orphan files by walking the whole
  // file system from its root while it holds a lock; asked for it within
  // that walk (a root at the very address, as an ISO 9660 image with a
  // broken path table gives) it waits on itself for ever. No cache is in it.
  if (address == TSK_FS_ORPHANDIR_INUM(fs)) {
    *reason = kOrphanFolder;
    return false;
  }
  ExtInode inode;
  const ExtFault fault = inode_fault(fs, address, &inode);
  if (fault != ExtFault::kNone) {
    *reason =
        fault == ExtFault::kTooLarge ? kFolderLargerThanImage : kFolderInlineLargerThanInode;
    return false;
  }
  TSK_FS_FILE* itself = tsk_fs_file_open_meta(fs, nullptr, address);
  if (itself == nullptr) {
    *reason = library_error("the folder cannot be read");
    return false;
  }
  const bool too_large = itself->meta != nullptr &&
                         static_cast<std::uint64_t>(std::max<TSK_OFF_T>(itself->meta->size, 0)) >
                             image_size;
  const FolderTimes times = too_large ? FolderTimes{} : folder_times(fs, itself);
  tsk_fs_file_close(itself);
  if (too_large) {
    *reason = kFolderLargerThanImage;
    return false;
  }
  TSK_FS_DIR* folder = tsk_fs_dir_open_meta(fs, address);
  if (folder == nullptr) {
    *reason = library_error("the folder cannot be read");
    return false;
  }
  const std::size_t count = tsk_fs_dir_getsize(folder);
  // A folder's entries are kept for as long as it is open: no more room
  // than they take.
  entries->reserve(entries->size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    // An entry whose inode the library must not load is taken from its
    // name and the inode's bytes.
    const TSK_FS_NAME* listed = tsk_fs_dir_get_name(folder, i);
    if (listed == nullptr) continue;
    const ExtFault entry_fault = inode_fault(fs, listed->meta_addr, &inode);
    if (entry_fault != ExtFault::kNone) {
      if (is_entry_name(*listed)) entries->push_back(refused_entry(*listed, inode, entry_fault));
      continue;
    }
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
        entry.cluster = first_cluster(fs, file->meta);
        correct_time(fs, times, file->meta, &entry);
      }
      if (entry.deleted && fs->ftype == TSK_FS_TYPE_NTFS) {
        entry.size = 0;
        entry.modified = {};
        take_own_record(fs, address, name, &entry);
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
/// A run of a file's bytes where they lie in the image file.
struct ByteRun {
  std::uint64_t at = 0;  ///< its first byte in the image file
  std::uint64_t length = 0;
};

struct BlockWalk {
  std::uint64_t covered = 0;
  bool reused = false;
  std::vector<Claim>* runs = nullptr;  ///< where its runs of blocks go, if anywhere
  /// Where each block lies in the image file, when asked for (not null);
  /// false once a block holds no bytes of the image as they are (sparse,
  /// compressed, kept in the metadata).
  std::vector<ByteRun>* raw_runs = nullptr;
  bool plain = true;
};

/// Adds the block at `address` of `fs`, `length` bytes of it, to the raw
/// runs of the walk.
void add_raw_run(BlockWalk* walk, const TSK_FS_INFO* fs, TSK_DADDR_T address,
                 std::size_t length) {
  const std::uint64_t at = static_cast<std::uint64_t>(fs->offset) + address * fs->block_size;
  std::vector<ByteRun>& runs = *walk->raw_runs;
  if (!runs.empty() && runs.back().at + runs.back().length == at) {
    runs.back().length += length;
  } else {
    runs.push_back({at, length});
  }
}

TSK_WALK_RET_ENUM walk_block(TSK_FS_FILE* file, TSK_OFF_T, TSK_DADDR_T address, char*,
                             size_t length, TSK_FS_BLOCK_FLAG_ENUM flags, void* data) {
  BlockWalk* walk = static_cast<BlockWalk*>(data);
  if (walk->runs != nullptr && (flags & (TSK_FS_BLOCK_FLAG_RES | TSK_FS_BLOCK_FLAG_SPARSE)) == 0) {
    std::vector<Claim>& runs = *walk->runs;
    if (!runs.empty() && runs.back().first + runs.back().count == address) {
      ++runs.back().count;
    } else {
      runs.push_back({address, 1});
    }
  }
  // A hole of a sparse file holds nothing; compressed data stands for its
  // whole length.
  if ((flags & TSK_FS_BLOCK_FLAG_SPARSE) == 0 || (flags & TSK_FS_BLOCK_FLAG_COMP) != 0) {
    walk->covered += length;
  }
  // NTFS's resident data lies in the file's own record, no cluster.
  if ((flags & TSK_FS_BLOCK_FLAG_ALLOC) != 0 && (flags & TSK_FS_BLOCK_FLAG_RES) == 0) {
    walk->reused = true;
  }
  if (walk->raw_runs != nullptr && walk->plain) {
    walk->plain = (flags & (TSK_FS_BLOCK_FLAG_SPARSE | TSK_FS_BLOCK_FLAG_COMP |
                            TSK_FS_BLOCK_FLAG_RES)) == 0 &&
                  (flags & TSK_FS_BLOCK_FLAG_RAW) != 0 && length <= file->fs_info->block_size;
    if (walk->plain) add_raw_run(walk, file->fs_info, address, length);
  }
  return TSK_WALK_CONT;
}

/// Walks the blocks of `file`; false when the library cannot.
bool walk_blocks(TSK_FS_FILE* file, BlockWalk* walk) {
  const bool walked = tsk_fs_file_walk(file, TSK_FS_FILE_WALK_FLAG_AONLY, walk_block, walk) == 0;
  tsk_error_reset();
  return walked;
}

/// Whether the deleted file at `address` can be taken as it was: its data
/// reads whole, from blocks no live file holds (where the file system keeps
/// a deleted file's blocks, not FAT).
bool recoverable(TSK_FS_INFO* fs, TSK_INUM_T address, std::uint64_t size) {
  TSK_FS_FILE* file = tsk_fs_file_open_meta(fs, nullptr, address);
  if (file == nullptr) {
    tsk_error_reset();
    return false;
  }
  BlockWalk walk;
  const bool walked = walk_blocks(file, &walk);
  tsk_fs_file_close(file);
  return walked && !walk.reused && walk.covered >= size;
}

/// Reads the layout of FAT volume `volume` once.
bool has_fat_layout(Volume* volume, TSK_FS_INFO* fs) {
  if (volume->layout_read) return volume->has_layout;
  volume->layout_read = true;
  unsigned char boot[kBootSectorSize];
  volume->has_layout = TSK_FS_TYPE_ISFAT(fs->ftype) &&
                       tsk_fs_read(fs, 0, reinterpret_cast<char*>(boot), sizeof boot) ==
                           static_cast<ssize_t>(sizeof boot) &&
                       read_fat_layout(boot, &volume->layout) &&
                       volume->layout.sector_size == fs->block_size;
  tsk_error_reset();
  return volume->has_layout;
}

/// The clusters a deleted FAT entry of `size` bytes claims.
std::uint64_t clusters_of(const FatLayout& layout, std::uint64_t size) {
  return (size + layout.cluster_size() - 1) / layout.cluster_size();
}

/// Counts the allocated clusters of the volume once, so that whether a run
/// of them is free is known at once, however many deleted entries ask.
void count_allocated(Volume* volume, TSK_FS_INFO* fs) {
  if (!volume->allocated_before.empty()) return;
  const FatLayout& layout = volume->layout;
  std::vector<std::uint32_t>& before = volume->allocated_before;
  before.resize(layout.clusters + 1);
  std::uint32_t allocated = 0;
  for (std::uint64_t i = 0; i < layout.clusters; ++i) {
    before[i] = allocated;
    const TSK_DADDR_T sector = layout.first_cluster_sector + i * layout.cluster_sectors;
    const bool in_use = fs->block_getflags == nullptr || sector > fs->last_block ||
                        (fs->block_getflags(fs, sector) & TSK_FS_BLOCK_FLAG_ALLOC) != 0;
    if (in_use) ++allocated;
  }
  before[layout.clusters] = allocated;
  tsk_error_reset();
}

/// Turns the claims the walk gathered into the spans that more than one
/// deleted entry claims: claims sorted by their first cluster, each run of
/// claims that overlap one another is one span.
void find_contested(Volume* volume) {
  std::vector<Claim>& claims = volume->claims;
  std::sort(claims.begin(), claims.end(),
            [](const Claim& a, const Claim& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < claims.size();) {
    std::uint64_t end = claims[i].first + claims[i].count;
    std::size_t j = i + 1;
    for (; j < claims.size() && claims[j].first < end; ++j) {
      end = std::max(end, claims[j].first + claims[j].count);
    }
    if (j - i > 1) volume->contested.emplace_back(claims[i].first, end);
    i = j;
  }
  claims = {};
}

/// Whether clusters `first` .. `first + count - 1` lie in a contested span.
bool is_contested(const Volume& volume, std::uint64_t first, std::uint64_t count) {
  const auto& spans = volume.contested;
  auto after = std::upper_bound(
      spans.begin(), spans.end(), first,
      [](std::uint64_t cluster, const std::pair<std::uint64_t, std::uint64_t>& span) {
        return cluster < span.first;
      });
  if (after != spans.end() && after->first < first + count) return true;
  return after != spans.begin() && std::prev(after)->second > first;
}

/// Whether a deleted FAT entry can be taken as it was. FAT keeps no chain
/// of a deleted file: only where its whole run of clusters, from its first
/// as many as its size needs, is free, and no other deleted entry claims
/// any of them, are they its own bytes and nobody else's. (The library
/// would skip the clusters a live file holds and take the free ones after
/// them: other files' bytes.)
bool fat_recoverable(Volume* volume, TSK_FS_INFO* fs, const Entry& entry) {
  if (!has_fat_layout(volume, fs)) return false;
  if (entry.size == 0) return true;
  const FatLayout& layout = volume->layout;
  const std::uint64_t count = clusters_of(layout, entry.size);
  if (entry.cluster < 2 || entry.cluster - 2 >= layout.clusters ||
      count > layout.clusters - (entry.cluster - 2)) {
    return false;
  }
  count_allocated(volume, fs);
  const std::vector<std::uint32_t>& before = volume->allocated_before;
  if (before[entry.cluster - 2 + count] != before[entry.cluster - 2]) return false;
  return !is_contested(*volume, entry.cluster, count);
}

TSK_WALK_RET_ENUM claim_record(TSK_FS_FILE* file, void* data) {
  if (file->meta == nullptr || file->meta->type != TSK_FS_META_TYPE_REG) return TSK_WALK_CONT;
  BlockWalk walk;
  walk.runs = static_cast<std::vector<Claim>*>(data);
  walk_blocks(file, &walk);
  return TSK_WALK_CONT;
}

/// Finds, once, the clusters that more than one NTFS record not in use
/// claims: a cluster that the runs of two deleted files name holds the
/// bytes of one of them at most, and nothing tells which. Every such
/// record counts, named in a folder or not any more.
void find_record_claims(Volume* volume, TSK_FS_INFO* fs) {
  if (volume->record_claims_read) return;
  volume->record_claims_read = true;
  tsk_fs_meta_walk(fs, fs->first_inum, fs->last_inum,
                   static_cast<TSK_FS_META_FLAG_ENUM>(TSK_FS_META_FLAG_UNALLOC |
                                                      TSK_FS_META_FLAG_USED),
                   claim_record, &volume->claims);
  tsk_error_reset();
  find_contested(volume);
}

/// Whether deleted NTFS file `entry` can be taken as it was: its record is
/// still its own, and its data reads whole from clusters that no live file
/// holds and no other deleted file claims.
bool ntfs_recoverable(Volume* volume, TSK_FS_INFO* fs, const Entry& entry) {
  if (entry.record_lost) return false;
  find_record_claims(volume, fs);
  TSK_FS_FILE* file = tsk_fs_file_open_meta(fs, nullptr, entry.address);
  if (file == nullptr) {
    tsk_error_reset();
    return false;
  }
  std::vector<Claim> runs;
  BlockWalk walk;
  walk.runs = &runs;
  const bool walked = walk_blocks(file, &walk);
  tsk_fs_file_close(file);
  if (!walked || walk.reused || walk.covered < entry.size) return false;
  return std::none_of(runs.begin(), runs.end(), [&](const Claim& run) {
    return is_contested(*volume, run.first, run.count);
  });
}

/// Whether deleted `entry` of `fs` can be taken as it was.
bool deleted_recoverable(FileSystem& fs, const Entry& entry) {
  Volume& volume = fs.library->volumes[fs.volume];
  if (entry.size > fs.library->image_size() || !entry.refused.empty()) return false;
  if (TSK_FS_TYPE_ISFAT(fs.info->ftype)) return fat_recoverable(&volume, fs.info, entry);
  if (fs.info->ftype == TSK_FS_TYPE_NTFS) return ntfs_recoverable(&volume, fs.info, entry);
  return recoverable(fs.info, entry.address, entry.size);
}

/// Where a file of the image reads from.
struct FileSource {
  TSK_FS_FILE* file = nullptr;  ///< null for a run read straight
  /// The reader the file is open on, which it holds alone; null for the
  /// shared handle, read under the library's lock.
  Reader* reader = nullptr;
  std::uint64_t run = 0;  ///< where the run begins in the file system
  /// Where its bytes lie in the raw image file, read there without the
  /// library; empty for a file the library reads.
  std::vector<ByteRun> raw_runs;
};

/// A file of the image, opened for reading: through the library, or, for
/// a deleted file of FAT, straight from its run of clusters.
class ImageFile : public platform::InputFile {
 public:
  ImageFile(std::shared_ptr<FileSystem> fs, FileSource source, TSK_INUM_T address,
            const platform::FileFacts& facts)
      : fs_(std::move(fs)),
        source_(std::move(source)),
        address_(address),
        size_(facts.size),
        facts_(facts) {}
  ~ImageFile() override {
    std::unique_lock<std::recursive_mutex> hold = shared_lock();
    if (source_.file != nullptr) tsk_fs_file_close(source_.file);
    if (source_.reader != nullptr) fs_->library->give_back(source_.reader);
  }

  long read(unsigned char* buffer, std::size_t size) override {
    const std::uint64_t left = size_ - offset_;
    if (left == 0 || size == 0) return 0;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, size));
    if (!source_.raw_runs.empty()) return read_raw(buffer, wanted);
    std::unique_lock<std::recursive_mutex> hold = shared_lock();
    char* into = reinterpret_cast<char*>(buffer);
    const ssize_t got =
        source_.file != nullptr
            ? tsk_fs_file_read(source_.file, static_cast<TSK_OFF_T>(offset_), into, wanted,
                               TSK_FS_FILE_READ_FLAG_NONE)
            : tsk_fs_read(fs_->info, static_cast<TSK_OFF_T>(source_.run + offset_), into, wanted);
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
  /// Reads up to `wanted` bytes from the run that holds the next byte.
  long read_raw(unsigned char* buffer, std::size_t wanted) {
    while (run_ < source_.raw_runs.size() && in_run_ == source_.raw_runs[run_].length) {
      ++run_;
      in_run_ = 0;
    }
    if (run_ == source_.raw_runs.size()) {
      reason_ = "the file ends before its size";
      return -1;
    }
    const ByteRun& run = source_.raw_runs[run_];
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(wanted, run.length - in_run_));
    const ssize_t got = ::pread(fs_->library->raw_file, buffer, count,
                                static_cast<off_t>(run.at + in_run_));
    if (got <= 0) {
      reason_ = got < 0 ? std::strerror(errno) : "the file ends before its size";
      return -1;
    }
    in_run_ += static_cast<std::uint64_t>(got);
    offset_ += static_cast<std::uint64_t>(got);
    return static_cast<long>(got);
  }

  /// The library's lock, taken unless the file reads on a reader of its own.
  std::unique_lock<std::recursive_mutex> shared_lock() const {
    if (source_.reader != nullptr) return {};
    return std::unique_lock<std::recursive_mutex>(fs_->library->mutex);
  }

  std::shared_ptr<FileSystem> fs_;
  FileSource source_;
  TSK_INUM_T address_;
  std::uint64_t size_;
  platform::FileFacts facts_;
  std::uint64_t offset_ = 0;
  std::size_t run_ = 0;        ///< the raw run that holds the next byte
  std::uint64_t in_run_ = 0;   ///< how much of it was read
  std::string reason_;
};

/// Why a live file cannot be read as its size says (its blocks hold less),
/// or empty.
/// Where its blocks lie are kept in `runs`, when not null, and left empty
/// unless every block holds its bytes as they are.
std::string data_fault(TSK_FS_FILE* file, std::uint64_t size, std::vector<ByteRun>* runs) {
  BlockWalk walk;
  walk.raw_runs = runs;
  if (!walk_blocks(file, &walk) || walk.covered < size) return kDataShort;
  if (runs != nullptr && !walk.plain) runs->clear();
  return "";
}

/// The facts of file `entry`, taken from a deleted entry when `deleted`.
platform::FileFacts entry_facts(const Entry& entry, bool deleted) {
  platform::FileFacts facts;
  facts.size = entry.size;
  facts.modified = entry.modified.seconds;
  facts.modified_nanoseconds = entry.modified.nanoseconds;
  facts.recovered = deleted;
  return facts;
}

/// Opens the live file at `entry` of `info` when its data covers its
/// size; null, and why, when not. Where its bytes lie goes into `runs`
/// when not null (see data_fault()).
TSK_FS_FILE* open_whole(TSK_FS_INFO* info, const Entry& entry, platform::OpenFailure* failure,
                        std::vector<ByteRun>* runs = nullptr) {
  TSK_FS_FILE* file = tsk_fs_file_open_meta(info, nullptr, entry.address);
  if (file == nullptr) {
    *failure = {library_error("the file cannot be read"), false};
    return nullptr;
  }
  const std::string fault = data_fault(file, entry.size, runs);
  if (!fault.empty()) {
    tsk_fs_file_close(file);
    *failure = {fault, false};
    return nullptr;
  }
  return file;
}

/// Whether `entry` is refused on what its entry says alone, before the
/// library loads the data's runs (which for a sparse size of gigabytes
/// takes minutes): a size larger than the image, or an inode that claims
/// more than it can hold; `failure` says why.
bool refuses(const Library& library, const Entry& entry, platform::OpenFailure* failure) {
  if (entry.size > library.image_size()) {
    *failure = {kLargerThanImage, false};
    return true;
  }
  if (!entry.refused.empty()) {
    *failure = {entry.refused, false};
    return true;
  }
  return false;
}

/// Opens file `entry` of `fs`, a deleted one when `deleted`; null, and why,
/// when its size is more than the image holds or its data is not whole.
/// The lock is held.
std::unique_ptr<ImageFile> open_entry(const std::shared_ptr<FileSystem>& fs, const Entry& entry,
                                      bool deleted, platform::FileFacts* facts,
                                      platform::OpenFailure* failure) {
  if (refuses(*fs->library, entry, failure)) return nullptr;
  if (deleted && !deleted_recoverable(*fs, entry)) {
    *failure = {kNotRecoverable, false};
    return nullptr;
  }
  *facts = entry_facts(entry, deleted);
  FileSource source;
  if (deleted && TSK_FS_TYPE_ISFAT(fs->info->ftype)) {
    const Volume& volume = fs->library->volumes[fs->volume];
    source.run = entry.cluster >= 2 ? volume.layout.cluster_offset(entry.cluster) : 0;
    return std::make_unique<ImageFile>(fs, source, entry.address, *facts);
  }
  if (deleted) {
    source.file = tsk_fs_file_open_meta(fs->info, nullptr, entry.address);
    if (source.file == nullptr) *failure = {library_error("the file cannot be read"), false};
  } else {
    source.file = open_whole(fs->info, entry, failure);
  }
  if (source.file == nullptr) return nullptr;
  return std::make_unique<ImageFile>(fs, source, entry.address, *facts);
}

/// Opens live file `entry` of `fs` as open_entry() does, on a reader of its
/// own, so that it opens and reads beside the files of other threads; on
/// the shared handle, under the lock, when every reader is taken.
std::unique_ptr<ImageFile> open_live(const std::shared_ptr<FileSystem>& fs, const Entry& entry,
                                     platform::FileFacts* facts, platform::OpenFailure* failure) {
  Library& library = *fs->library;
  if (refuses(library, entry, failure)) return nullptr;
  FileSource source;
  source.reader = library.take_reader();
  TSK_FS_INFO* info = source.reader != nullptr
                          ? library.reader_file_system(source.reader, fs->volume, *fs->info)
                          : nullptr;
  if (info == nullptr) {
    if (source.reader != nullptr) library.give_back(source.reader);
    Hold hold(library.mutex);
    return open_entry(fs, entry, false, facts, failure);
  }
  // FAT keeps a file's bytes as they are: once the library has walked its
  // clusters, they are read from the raw image without it.
  const bool raw = library.raw_file >= 0 && TSK_FS_TYPE_ISFAT(info->ftype) && entry.size > 0;
  source.file = open_whole(info, entry, failure, raw ? &source.raw_runs : nullptr);
  if (source.file == nullptr) {
    library.give_back(source.reader);
    return nullptr;
  }
  if (!source.raw_runs.empty()) {
    tsk_fs_file_close(source.file);
    library.give_back(source.reader);
    source.file = nullptr;
    source.reader = nullptr;
  }
  *facts = entry_facts(entry, false);
  return std::make_unique<ImageFile>(fs, std::move(source), entry.address, *facts);
}

/// The deleted files among `entries`, as deleted_files() hands them out.
std::vector<DeletedFile> deleted_files_of(const std::vector<Entry>& entries,
                                          std::vector<std::size_t>* at) {
  std::vector<DeletedFile> files;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (!entry.deleted || entry.kind != platform::FolderEntry::Kind::kFile) continue;
    files.push_back({entry.name, entry.short_name, entry.size, entry.modified, false});
    at->push_back(i);
  }
  return files;
}
/// A hash of a name's bytes (FNV-1a), with its ASCII letters lowered when
/// `folded`, so that names equal in any case hash alike.
std::uint64_t name_hash(std::string_view name, bool folded) {
  std::uint64_t hash = 14695981039346656037u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(folded ? text::ascii_lower(c) : c);
    hash *= 1099511628211u;
  }
  return hash;
}

/// Entry numbers found by the hash of a name, in one flat table of open
/// addressing sized once: each lookup costs the same however many entries a
/// folder holds. A hash may be given many times; each of its numbers is
/// visited in the order given.
class NameTable {
 public:
  explicit NameTable(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, Slot{});
  }

  void insert(std::uint64_t hash, std::uint32_t number) {
    std::size_t at = static_cast<std::size_t>(hash) & (slots_.size() - 1);
    while (slots_[at].number != kEmpty) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = {static_cast<std::uint32_t>(hash >> 32), number};
  }

  /// Calls `take(number)` for each number given with `hash` until it
  /// returns true; whether one did.
  template <typename Take>
  bool find(std::uint64_t hash, const Take& take) const {
    const auto high = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t at = static_cast<std::size_t>(hash) & (slots_.size() - 1);
         slots_[at].number != kEmpty; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at].high == high && take(slots_[at].number)) return true;
    }
    return false;
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::uint32_t high = 0;  ///< the hash's upper half, which most other names miss
    std::uint32_t number = kEmpty;
  };
  std::vector<Slot> slots_;
};

/// The names of a folder's entries, hashed once when the folder is read:
/// each live entry by its name and its short name in any ASCII case (a
/// name as it is is among the names in any case), each deleted file by its
/// names but their first character, in any case (what match_deleted()
/// compares).
class EntryNames {
 public:
  EntryNames(const std::vector<Entry>& entries, const std::vector<DeletedFile>& deleted)
      : entries_(entries),
        deleted_(deleted),
        live_(live_names(entries)),
        deleted_tails_(2 * deleted.size()) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& entry = entries[i];
      if (entry.deleted) continue;
      const auto number = static_cast<std::uint32_t>(i);
      live_.insert(name_hash(entry.name, true), number);
      if (has_other_short_name(entry)) live_.insert(name_hash(entry.short_name, true), number);
    }
    for (std::size_t i = 0; i < deleted.size(); ++i) {
      const auto number = static_cast<std::uint32_t>(i);
      for (const std::string* name : {&deleted[i].name, &deleted[i].short_name}) {
        if (!name->empty()) deleted_tails_.insert(tail_hash(*name), number);
      }
    }
  }

  /// The first live entry of this very name (or short name), or null.
  const Entry* live(const std::string& name) const {
    const Entry* found = nullptr;
    live_.find(name_hash(name, true), [&](std::uint32_t number) {
      const Entry& entry = entries_[number];
      if (entry.name != name && entry.short_name != name) return false;
      found = &entry;
      return true;
    });
    return found;
  }

  /// Whether a live entry is `name` in any ASCII case.
  bool live_in_any_case(const std::string& name) const {
    return live_.find(name_hash(name, true), [&](std::uint32_t number) {
      return text::same_ignoring_ascii_case(entries_[number].name, name);
    });
  }

  /// What match_deleted() finds for `name` among the deleted files.
  DeletedMatch match_deleted(const std::string& name) const {
    DeletedMatch match;
    if (name.empty()) return match;
    deleted_tails_.find(tail_hash(name), [&](std::uint32_t number) {
      const DeletedFile& file = deleted_[number];
      const bool is_it =
          is_deleted_form_of(file.name, name) || is_deleted_form_of(file.short_name, name);
      if (!is_it || (match.found && match.which == number)) return false;
      if (match.found || match.several) {
        match.found = false;
        match.several = true;
        return true;
      }
      match.found = true;
      match.which = number;
      return false;
    });
    return match;
  }

 private:
  /// Whether the entry's short name is no form of its name in any case,
  /// so that it is hashed apart.
  static bool has_other_short_name(const Entry& entry) {
    return !entry.short_name.empty() &&
           !text::same_ignoring_ascii_case(entry.short_name, entry.name);
  }

  static std::size_t live_names(const std::vector<Entry>& entries) {
    return static_cast<std::size_t>(std::count_if(
        entries.begin(), entries.end(), [](const Entry& entry) { return !entry.deleted; })) +
           static_cast<std::size_t>(std::count_if(
               entries.begin(), entries.end(),
               [](const Entry& entry) { return !entry.deleted && has_other_short_name(entry); }));
  }

  /// The hash of a name but its first character, in any case, and its length.
  static std::uint64_t tail_hash(std::string_view name) {
    return name_hash(name.substr(1), true) ^ (name.size() * 0x9E3779B97F4A7C15u);
  }

  const std::vector<Entry>& entries_;
  const std::vector<DeletedFile>& deleted_;
  NameTable live_;
  NameTable deleted_tails_;
};

/// A folder of the image: it reads and lists, and refuses every change.
class ImageFolder : public platform::Folder {
 public:
  ImageFolder(std::shared_ptr<FileSystem> fs, std::vector<Entry> entries, bool deleted)
      : fs_(std::move(fs)),
        entries_(std::move(entries)),
        deleted_(deleted),
        deleted_files_(deleted_files_of(entries_, &deleted_at_)),
        names_(entries_, deleted_files_) {}

  std::unique_ptr<platform::InputFile> open_file(const std::string& name,
                                                 platform::FileFacts* facts,
                                                 platform::OpenFailure* failure) override {
    const Entry* entry = names_.live(name);
    bool from_deleted = false;
    if (entry == nullptr && deleted_ && !names_.live_in_any_case(name)) {
      const DeletedMatch match = names_.match_deleted(name);
      if (match.several) {
        *failure = {kSeveralDeleted, false};
        return nullptr;
      }
      if (match.found) entry = &entries_[deleted_at_[match.which]];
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
    if (!from_deleted) return open_live(fs_, *entry, facts, failure);
    Hold hold(fs_->library->mutex);
    return open_entry(fs_, *entry, true, facts, failure);
  }

  // Nothing changes in the image: a name stays the file it was opened as.
  bool is_same_file(const std::string& name, const platform::InputFile& file) override {
    const auto* opened = dynamic_cast<const ImageFile*>(&file);
    const Entry* entry = names_.live(name);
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
    const Entry* entry = names_.live(name);
    if (entry == nullptr || entry->kind != platform::FolderEntry::Kind::kFolder) {
      *reason = entry == nullptr ? kNoSuchFile : "Not a directory";
      return nullptr;
    }
    std::vector<Entry> entries;
    Hold hold(fs_->library->mutex);
    if (!read_entries(fs_->info, fs_->library->image_size(), entry->address, &entries, reason)) {
      return nullptr;
    }
    return std::make_unique<ImageFolder>(fs_, std::move(entries), deleted_);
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
      return names_.live(name) != nullptr ||
             (deleted_ && !names_.live_in_any_case(name) && names_.match_deleted(name).found);
    });
    return true;
  }

 private:
  std::shared_ptr<FileSystem> fs_;
  std::vector<Entry> entries_;
  bool deleted_;
  std::vector<std::size_t> deleted_at_;     ///< where each deleted file is in entries_
  std::vector<DeletedFile> deleted_files_;  ///< its deleted files, as match_deleted() takes them
  EntryNames names_;  ///< over entries_ and deleted_files_, which stay as they are
};

/// Where a found cache lies.
struct CachePlace {
  std::size_t volume = 0;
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

/// The state of the walk over one file system.
struct Walk {
  FileSystem* fs = nullptr;
  std::uint64_t root = 0;         ///< the root's key
  std::set<std::uint64_t> seen;   ///< the keys of the folders read
  std::size_t again = 0;          ///< entries that led to a folder read already
};

/// What a folder is, whatever entry leads to it. On FAT an entry names no
/// more than a first cluster, and any number of entries may name one: the
/// cluster is the folder (0, the root's by custom, and the root itself the
/// root's key). Elsewhere the metadata record is the folder.
std::uint64_t folder_key(const Walk& walk, const Entry& entry) {
  if (!TSK_FS_TYPE_ISFAT(walk.fs->info->ftype)) return entry.address;
  return entry.cluster == 0 || entry.address == walk.fs->info->root_inum ? walk.root
                                                                         : entry.cluster;
}

class TskImage : public DiskImage {
 public:
  TskImage(std::shared_ptr<Library> library, bool deleted)
      : library_(std::move(library)), deleted_(deleted) {}

  /// Finds the caches of every file system, each opened for its walk and
  /// closed after it; with none that opens, the one from the image's first
  /// byte. False, and why, when the library reads no file system at all.
  bool find_caches(std::string* reason) {
    Hold hold(library_->mutex);
    bool any = false;
    for (std::size_t volume = 0; volume < library_->volumes.size(); ++volume) {
      any = walk_volume(volume, reason) || any;
    }
    const bool whole = std::any_of(library_->volumes.begin(), library_->volumes.end(),
                                   [](const Volume& volume) { return volume.offset == 0; });
    if (!any && !whole) {
      library_->volumes.emplace_back();
      any = walk_volume(library_->volumes.size() - 1, reason);
    }
    if (!any && reason->empty()) *reason = kNoFileSystem;
    return any;
  }

  const std::vector<FoundCache>& caches() const override { return caches_; }
  const std::vector<std::string>& notes() const override { return library_->notes; }

  std::unique_ptr<platform::Folder> open_cache(std::size_t which, std::string* reason) override {
    std::vector<Entry> entries;
    Hold hold(library_->mutex);
    const CachePlace& place = places_.at(which);
    std::shared_ptr<FileSystem> fs = library_->file_system(place.volume, reason);
    if (!fs || !read_entries(fs->info, library_->image_size(), place.folder, &entries, reason)) {
      return nullptr;
    }
    return std::make_unique<ImageFolder>(fs, std::move(entries), deleted_);
  }

  std::vector<DeletedFile> deleted_files(std::size_t which) override {
    Hold hold(library_->mutex);
    std::string reason;
    std::shared_ptr<FileSystem> fs = library_->file_system(places_.at(which).volume, &reason);
    if (!fs) return {};
    const std::vector<Entry> entries = folder_entries(*fs, which);
    std::vector<std::size_t> at;
    std::vector<DeletedFile> files = deleted_files_of(entries, &at);
    for (std::size_t i = 0; i < files.size(); ++i) {
      files[i].recoverable = deleted_recoverable(*fs, entries[at[i]]);
    }
    return files;
  }

  std::unique_ptr<platform::InputFile> open_deleted_file(std::size_t which, std::size_t file,
                                                         platform::FileFacts* facts,
                                                         platform::OpenFailure* failure) override {
    Hold hold(library_->mutex);
    std::string reason;
    std::shared_ptr<FileSystem> fs = library_->file_system(places_.at(which).volume, &reason);
    if (!fs) {
      *failure = {reason, false};
      return nullptr;
    }
    const std::vector<Entry> entries = folder_entries(*fs, which);
    std::vector<std::size_t> at;
    deleted_files_of(entries, &at);
    if (file >= at.size()) {
      *failure = {kNotRecoverable, false};
      return nullptr;
    }
    return open_entry(fs, entries[at[file]], true, facts, failure);
  }

 private:
  /// Walks the file system of `volume` for caches; false, and why, when it
  /// does not open. The lock is held.
  bool walk_volume(std::size_t volume, std::string* reason) {
    std::shared_ptr<FileSystem> fs = library_->file_system(volume, reason);
    if (!fs) return false;
    Walk walk;
    walk.fs = fs.get();
    const TSK_INUM_T root = fs->info->root_inum;
    walk.root = root;
    if (TSK_FS_TYPE_ISFAT(fs->info->ftype)) {
      TSK_FS_FILE* itself = tsk_fs_file_open_meta(fs->info, nullptr, root);
      walk.root = itself != nullptr ? first_cluster(fs->info, itself->meta) : 0;
      if (itself != nullptr) tsk_fs_file_close(itself);
      tsk_error_reset();
    }
    descend(&walk, root, walk.root, "", false, 0);
    Volume& place = library_->volumes[volume];
    if (walk.again > 0) {
      library_->notes.push_back(volume_title(place) + std::to_string(walk.again) + " " +
                                kFolderAgain);
    }
    find_contested(&place);
    return true;
  }

  void descend(Walk* walk, TSK_INUM_T address, std::uint64_t key, const std::string& path,
               bool folder_deleted, int depth) {
    if (depth > kMaxDepth) return;
    if (!walk->seen.insert(key).second) {
      ++walk->again;
      return;
    }
    std::vector<Entry> entries;
    std::string reason;
    TSK_FS_INFO* info = walk->fs->info;
    if (!read_entries(info, library_->image_size(), address, &entries, &reason)) return;
    if (deleted_) claim_clusters(walk, entries);
    const auto is_index = [](const Entry& entry) {
      return entry.kind == platform::FolderEntry::Kind::kFile &&
             text::same_ignoring_ascii_case(entry.name, "index.lst");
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
      FoundCache found;
      found.partition = library_->volumes[walk->fs->volume].partition;
      found.path = path.empty() ? "/" : path;
      found.file_system = file_system_name(info->ftype);
      found.local_times = TSK_FS_TYPE_ISFAT(info->ftype);
      found.index_deleted = !live_index;
      found.folder_deleted = folder_deleted;
      caches_.push_back(found);
      places_.push_back({walk->fs->volume, address});
    }
    for (const Entry& entry : entries) {
      if (entry.kind != platform::FolderEntry::Kind::kFolder) continue;
      if (entry.deleted && !deleted_) continue;
      descend(walk, entry.address, folder_key(*walk, entry), path + "/" + entry.name,
              folder_deleted || entry.deleted, depth + 1);
    }
  }

  /// Keeps the clusters each deleted entry of a FAT folder claims, so that
  /// a cluster two of them claim is taken for neither.
  void claim_clusters(Walk* walk, const std::vector<Entry>& entries) {
    Volume& volume = library_->volumes[walk->fs->volume];
    if (!TSK_FS_TYPE_ISFAT(walk->fs->info->ftype) || !has_fat_layout(&volume, walk->fs->info)) {
      return;
    }
    const FatLayout& layout = volume.layout;
    for (const Entry& entry : entries) {
      if (!entry.deleted || entry.cluster < 2 || entry.cluster - 2 >= layout.clusters) continue;
      const bool folder = entry.kind == platform::FolderEntry::Kind::kFolder;
      if (!folder && (entry.kind != platform::FolderEntry::Kind::kFile || entry.size == 0)) {
        continue;
      }
      const std::uint64_t left = layout.clusters - (entry.cluster - 2);
      volume.claims.push_back(
          {entry.cluster, folder ? 1 : std::min(clusters_of(layout, entry.size), left)});
    }
  }

  /// The entries of cache `which`'s folder; the lock is held.
  std::vector<Entry> folder_entries(FileSystem& fs, std::size_t which) {
    std::vector<Entry> entries;
    std::string reason;
    if (!read_entries(fs.info, library_->image_size(), places_.at(which).folder, &entries,
                      &reason)) {
      return {};
    }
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

/// Takes a file system starting at byte `offset` as partition `number`,
/// unless one starts there already: it is read once, as the first.
void add_volume(Library* library, std::uint64_t offset, const std::string& number) {
  for (Volume& volume : library->volumes) {
    if (volume.offset == offset) {
      volume.aliases.push_back(number);
      return;
    }
  }
  Volume volume;
  volume.offset = offset;
  volume.partition = number;
  library->volumes.push_back(std::move(volume));
}

/// Takes the partitions of a table other than DOS's (GUID, BSD, Apple,
/// Sun) as the library's volume layer reads it, each by the number of its
/// slot.
void add_other_table(Library* library) {
  TSK_VS_INFO* table = tsk_vs_open(library->image, 0, TSK_VS_TYPE_DETECT);
  if (table == nullptr) return;
  // A DOS table the library takes is not one by the rules read here.
  std::size_t taken = 0;
  for (TSK_PNUM_T i = 0; table->vstype != TSK_VS_TYPE_DOS && i < table->part_count; ++i) {
    const TSK_VS_PART_INFO* part = tsk_vs_part_get(table, i);
    if (part == nullptr || (part->flags & TSK_VS_PART_FLAG_ALLOC) == 0) continue;
    if (taken++ == kMaxPartitions) {
      library->notes.push_back(kTooManyPartitions);
      break;
    }
    add_volume(library,
               static_cast<std::uint64_t>(table->offset) + part->start * table->block_size,
               std::to_string(static_cast<unsigned>(part->slot_num) + 1));
  }
  tsk_vs_close(table);
}

/// The notes on the partitions that start where another does, one for
/// each file system so reached: "partition 3 starts where partition 1
/// does: ...", or, for several, "4 partitions start where partition 1 does
/// (2 to 9): ...".
void note_aliases(Library* library) {
  for (const Volume& volume : library->volumes) {
    const std::vector<std::string>& aliases = volume.aliases;
    if (aliases.empty()) continue;
    const std::string where = " where partition " + volume.partition + " does";
    library->notes.push_back(
        aliases.size() == 1
            ? "partition " + aliases[0] + " starts" + where + kPartitionAgain
            : std::to_string(aliases.size()) + " partitions start" + where + " (" +
                  aliases.front() + " to " + aliases.back() + ")" + kPartitionAgain);
  }
}

/// Finds the file systems the partition table of the image names.
void find_volumes(Library* library) {
  const SectorReader read = [library](std::uint64_t sector, unsigned char* bytes) {
    return tsk_img_read(library->image, static_cast<TSK_OFF_T>(sector * kTableSectorSize),
                        reinterpret_cast<char*>(bytes),
                        kTableSectorSize) == static_cast<ssize_t>(kTableSectorSize);
  };
  std::vector<DosPartition> partitions;
  const DosTable table = read_dos_table(read, library->image_size() / kTableSectorSize,
                                        &partitions, &library->notes);
  tsk_error_reset();
  if (table == DosTable::kRead) {
    for (const DosPartition& partition : partitions) {
      add_volume(library, partition.start * kTableSectorSize, std::to_string(partition.number));
    }
  } else {
    add_other_table(library);
  }
  note_aliases(library);
  tsk_error_reset();
}

/// Opens the image file once more for the raw reads of FAT files, when the
/// library reads it as it is and it is still the file the library opened.
void open_raw_file(Library* library, const std::string& path) {
  if (library->image->itype != TSK_IMG_TYPE_RAW) return;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat facts;
  if (file >= 0 && ::fstat(file, &facts) == 0 && S_ISREG(facts.st_mode) &&
      facts.st_size == library->image->size) {
    library->raw_file = file;
  } else if (file >= 0) {
    ::close(file);
  }
}

/// Finds the caches of `opened`, the library's image of the file at
/// `path` or null when it opened none. Null, and why, when no file system
/// of it opens.
std::unique_ptr<TskImage> find_image_caches(TSK_IMG_INFO* opened, const std::string& path,
                                            bool deleted, std::string* reason) {
  auto library = std::make_shared<Library>();
  library->image = opened;
  if (library->image == nullptr) {
    *reason = library_error("not a disk image the library reads");
    return nullptr;
  }
  open_raw_file(library.get(), path);
  find_volumes(library.get());
  auto image = std::make_unique<TskImage>(std::move(library), deleted);
  reason->clear();
  if (!image->find_caches(reason)) return nullptr;
  return image;
}

/// Opens the image as `type` and finds its caches. Null, and why, when no
/// file system of it opens.
std::unique_ptr<TskImage> open_image(const std::string& path, TSK_IMG_TYPE_ENUM type,
                                     bool deleted, std::string* reason) {
  tsk_error_reset();
  return find_image_caches(tsk_img_open_utf8_sing(path.c_str(), type, 0), path, deleted, reason);
}

/// The library's format of images of `kind`, raw for any it does not read
/// by its format.
TSK_IMG_TYPE_ENUM library_image_type(ImageKind kind) {
  switch (kind) {
    case ImageKind::kVmdk: return TSK_IMG_TYPE_VMDK_VMDK;
    case ImageKind::kVhd:
    case ImageKind::kVhdx: return TSK_IMG_TYPE_VHD_VHD;
    case ImageKind::kEwf: return TSK_IMG_TYPE_EWF_EWF;
    case ImageKind::kAff: return TSK_IMG_TYPE_AFF_ANY;
    default: return TSK_IMG_TYPE_RAW;
  }
}

}  // namespace

std::unique_ptr<DiskImage> DiskImage::open(const std::string& path, bool deleted,
                                           std::string* reason) {
  // What the file is, by its first bytes: qcow2 and the floppy archives are
  // read through libraries of their own; a file that holds no file system
  // is refused with what it seems to be rather than the library's word.
  ImageHead head;
  if (!read_image_head(path, &head, reason)) return nullptr;
  if (read_through_own_library(head.kind)) {
    TSK_IMG_INFO* opened = open_own_library_image(path, head, reason);
    if (opened == nullptr) return nullptr;
    std::unique_ptr<TskImage> image = find_image_caches(opened, path, deleted, reason);
    if (!image) *reason = refusal(head.kind, path, *reason, *reason);
    return image;
  }
  // A container the library reads is opened as its kind, anything else as
  // a raw copy of a disk: the library's own detection of its formats is
  // not asked, as each of its readers that refuses a file leaks.
  const TSK_IMG_TYPE_ENUM type = library_image_type(head.kind);
  std::unique_ptr<TskImage> image = open_image(path, type, deleted, reason);
  if (!image && type != TSK_IMG_TYPE_RAW) {
    std::string raw_reason;
    image = open_image(path, TSK_IMG_TYPE_RAW, deleted, &raw_reason);
    if (!image) *reason = refusal(head.kind, path, raw_reason, *reason);
  } else if (!image) {
    *reason = refusal(head.kind, path, *reason, *reason);
  }
  return image;
}

}  // namespace disk_image
