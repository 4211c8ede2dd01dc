#include "tree_export/warc_export.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "archive/wacz.h"
#include "archive/warc_writer.h"
#include "archive/zip_writer.h"
#include "platform/whole_file.h"
#include "text/printable_name.h"
#include "tree_export/export_console.h"
#include "web/page_text.h"
#include "web/text_encoding.h"
#include "tree_export/ordered_work.h"

namespace tree_export {
namespace {

// The messages of the archive that are no system's reason.
constexpr char kChangedReadAgain[] = "changed while it was read, read again";
constexpr char kChangedNotArchived[] = "changed while it was read again, left out of the archive";
constexpr char kNotCompressed[] = "the archive could not be compressed";
constexpr char kFileExists[] = "file exists";
constexpr char kRefused[] = "cannot be archived under its address or time";
constexpr char kOutgrown[] = "the archive grew past the size it was begun for";

/// What the overflow file's name adds to the archive's.
constexpr char kOverflowSuffix[] = ".record.partial";

/// The folder and the name of a path given on the command line.
std::pair<std::string, std::string> split_path(const std::string& path) {
  const std::string::size_type slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

bool allowed_in_uri(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || std::strchr("-._~:/?#@!$&'()*+,;=%", byte) != nullptr;
}

/// The failures of one page that a worker read, for the writing thread to
/// report in the order of the pages.
using Errors = std::vector<std::pair<std::string, std::string>>;

/// Where the compressed bytes of a record larger than the writer's buffer
/// wait: a file beside the archive, made when a record first needs it,
/// read back into the archive behind the record's header and removed; it is
/// never closed before, since it is only its bytes that count. Its failures
/// are reported under its own path.
class OverflowFile : public archive::RecordOverflow {
 public:
  OverflowFile(platform::Folder& folder, std::string name, std::string path, Console& console)
      : folder_(folder), name_(std::move(name)), path_(std::move(path)), console_(console) {}
  ~OverflowFile() override { drop(); }
  OverflowFile(const OverflowFile&) = delete;
  OverflowFile& operator=(const OverflowFile&) = delete;

  bool keep(const unsigned char* data, std::size_t size) override {
    std::string reason;
    if (!output_) {
      output_ = folder_.create_file(name_, &reason);
      if (!output_) return fail(reason);
      exists_ = true;
    }
    if (!output_->write(data, size)) return fail(output_->failure_reason());
    return true;
  }

  bool hand_over(const archive::ByteSink& sink) override {
    if (!output_) return true;
    // Read through a second handle while the file is still open for
    // writing, so that a signal in the meantime still removes it.
    platform::FileFacts facts;
    platform::OpenFailure failure;
    std::unique_ptr<platform::InputFile> input = folder_.open_file(name_, &facts, &failure);
    if (!input) {
      drop();
      return fail(failure.reason);
    }
    bool handed = true;
    block_.resize(kBlockSize);
    for (;;) {
      const long count = input->read(block_.data(), block_.size());
      if (count == 0) break;
      if (count < 0) {
        handed = fail(input->failure_reason());
        break;
      }
      if (!sink(block_.data(), static_cast<std::size_t>(count))) {
        handed = false;
        break;
      }
    }
    input.reset();
    drop();
    return handed;
  }

  void drop() override {
    output_.reset();
    if (!exists_) return;
    exists_ = false;
    std::string reason;
    if (!folder_.remove_file(name_, &reason)) console_.error(path_, reason);
  }

  /// Whether keeping or reading back the bytes failed, and was reported.
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kBlockSize = 128 * 1024;

  bool fail(const std::string& reason) {
    console_.error(path_, reason);
    failed_ = true;
    return false;
  }

  platform::Folder& folder_;
  std::string name_;
  std::string path_;
  Console& console_;
  std::unique_ptr<platform::OutputFile> output_;
  std::vector<unsigned char> block_;
  bool exists_ = false;
  bool failed_ = false;
};

/// Whether a file's size or time is not what it was when it was opened.
bool changed_since(const platform::FileFacts& before, const platform::FileFacts& now) {
  return now.size != before.size || now.modified != before.modified ||
         now.modified_nanoseconds != before.modified_nanoseconds;
}

/// How archiving one cache file ended.
enum class Archived { kDone, kChanged, kLost };

/// Reads the first bytes of `file` into `head`: kPrescanBytes, or all when
/// it is shorter. False when a read fails.
bool read_head(platform::InputFile& file, std::string* head) {
  return platform::read_up_to(file, web::kPrescanBytes, head);
}

/// Cache files are read in blocks of this size.
constexpr std::size_t kReadBlock = 64 * 1024;
/// At most this many records are read and compressed ahead of the thread
/// that writes them, and at most this many bytes of theirs held, read and
/// compressed together, so that a cache of large files takes no more memory
/// than one of small ones.
constexpr std::size_t kRecordsAhead = 128;
constexpr std::size_t kBytesAhead = std::size_t{16} << 20;
/// At most this many workers compress records beside the writing thread:
/// on the 20,000 documents of bench/run, 14 workers took the WARC from
/// 0.78 s with 7 to 0.47 s, each with a zlib stream of some 300 KiB; past
/// about so many the writing thread is the slower side.
constexpr unsigned kMaxArchiveWorkers = 15;

/// The resource record of a cache file opened with these facts, of this
/// content type.
archive::WarcResource resource_of(const CacheRecord& record, const platform::FileFacts& facts,
                                  std::string content_type) {
  return {target_uri(record.web_href()), facts.modified, std::move(content_type)};
}

/// The content type a record names: a text document's with the charset it
/// is read in, which its first bytes may declare.
std::string record_content_type(const CacheRecord& record, std::string_view first_bytes,
                                const web::TextEncoding& fallback) {
  std::string content_type = record.type->mime;
  if (is_text_type(*record.type)) {
    content_type += "; charset=";
    content_type +=
        document_encoding(record, first_bytes.substr(0, web::kPrescanBytes), fallback).name();
  }
  return content_type;
}

/// What a worker made of one cache file: opened, read, and, when it fits the
/// writer's buffer, its record made whole. Whether it changed while it was
/// read is for the writing thread to ask, as only it asks the system about
/// a file; so the file stays open until then.
struct ReadAhead {
  std::unique_ptr<platform::InputFile> file;  ///< null when it did not open
  platform::FileFacts before;                 ///< when it was opened
  std::string reason;                         ///< why it did not open, or its read failed
  bool refused = false;                       ///< its address or time cannot be archived
  bool read_failed = false;
  /// Read to its end within the writer's buffer, `size` bytes: `member` is
  /// its record; else `bytes` holds its first bytes, the buffer's worth and
  /// more, for the writing thread to go on from.
  bool whole = false;
  std::uint64_t size = 0;
  std::vector<unsigned char> bytes;
  archive::WarcWriteStatus made = archive::WarcWriteStatus::kWritten;
  std::vector<unsigned char> member;
  std::string payload_digest;  ///< of the record made
};

/// The most bytes a record's ReadAhead holds: its bytes read and its member.
std::size_t read_ahead_cost(const CacheRecord& record, std::size_t buffer_size) {
  const std::size_t read =
      static_cast<std::size_t>(std::min<std::uint64_t>(record.size, buffer_size));
  return 2 * read + 2 * kReadBlock;
}

/// A file written as "PATH.partial" and named PATH only when whole, never
/// over anything: the road of every archive file. Its failures are
/// reported under their paths.
class PartialFile {
 public:
  explicit PartialFile(Console& console) : console_(console) {}

  /// Opens the folder of `path`, finds nothing of that name there and
  /// creates the partial file; false, the failure reported, when
  /// any of it fails.
  bool begin(platform::System& system, const std::string& path) {
    path_ = path;
    std::string folder_path;
    std::tie(folder_path, name_) = split_path(path);
    partial_ = name_ + ".partial";
    partial_path_ = path + ".partial";
    std::string reason;
    folder_ = system.open_folder(folder_path, &reason);
    if (!folder_) {
      console_.error(folder_path, reason);
      return false;
    }
    // An existing archive is never replaced; finding it first saves the
    // work. What cannot be opened and is not missing is something else of
    // that name, or a name the system cannot look up: its reason says
    // which.
    platform::FileFacts facts;
    platform::OpenFailure failure;
    if (folder_->open_file(name_, &facts, &failure) || !failure.missing) {
      console_.error(path, failure.reason.empty() ? kFileExists : failure.reason);
      return false;
    }
    output_ = folder_->create_file(partial_, &reason);
    if (!output_) {
      console_.error(partial_path_, reason);
      return false;
    }
    return true;
  }

  /// Whether it was begun and still takes bytes.
  bool active() const { return output_ != nullptr && !lost_; }
  /// Writes bytes; false, and the file is lost, when they could not be.
  bool write(const unsigned char* data, std::size_t size) {
    if (!active()) return false;
    if (!output_->write(data, size)) lost_ = true;
    return !lost_;
  }
  /// Gives the file up for `reason`, which no system call gave; null when
  /// the failure was named already.
  void lose(const char* reason) {
    if (!active()) return;
    if (reason != nullptr) console_.error(partial_path_, reason);
    lost_ = true;
  }
  /// Closes the file and names it; or, when it was lost or its close
  /// failed, removes it. True when it stands under its name, whole.
  bool finish() {
    if (!output_) return false;
    const bool closed = output_->close();
    std::string reason;
    if (lost_ || !closed) {
      const std::string written_reason = output_->failure_reason();
      if (!written_reason.empty()) console_.error(partial_path_, written_reason);
      output_.reset();
      if (!folder_->remove_file(partial_, &reason)) console_.error(partial_path_, reason);
      return false;
    }
    output_.reset();
    const platform::NoReplaceResult placed = folder_->rename_file(partial_, name_, &reason);
    if (placed != platform::NoReplaceResult::kDone) {
      console_.error(path_, placed == platform::NoReplaceResult::kTargetExists
                                      ? std::string(kFileExists)
                                      : reason);
      std::string removal;
      if (!folder_->remove_file(partial_, &removal)) console_.error(partial_path_, removal);
      return false;
    }
    return true;
  }

  platform::Folder& folder() { return *folder_; }
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }

 private:
  Console& console_;
  std::unique_ptr<platform::Folder> folder_;
  std::unique_ptr<platform::OutputFile> output_;
  std::string path_;
  std::string name_;
  std::string partial_;
  std::string partial_path_;
  bool lost_ = false;
};

/// The path of a cache file, for messages.
std::string below_cache(const std::string& cache_dir, const std::string& name) {
  return cache_dir + (cache_dir.empty() || cache_dir.back() == '/' ? "" : "/") + name;
}

/// The time of a record that did not go into the archive.
constexpr std::int64_t kNotArchived = INT64_MIN;

/// The most bytes the WARC of these records can take: the zip entry that
/// holds it needs to know before the first whether its sizes may outgrow
/// 32 bits. Compressed bytes are at most a little more than the bytes in;
/// a file may grow before it is read, so twice as many are allowed.
std::uint64_t warc_size_bound(const std::vector<CacheRecord>& records,
                              const std::vector<std::size_t>& archived,
                              const std::string& index_header_line) {
  constexpr std::uint64_t kHeaderBytes = 4096;
  std::uint64_t bound = kHeaderBytes + 3 * index_header_line.size();
  for (std::size_t n : archived) {
    bound += 2 * records[n].size + kHeaderBytes + 3 * records[n].web_href().size();
  }
  return bound;
}

/// The most of a page that is read for its title and text: its first
/// 8 MiB, and no more than twice what it held when it was found, so that
/// the list of pages keeps within the bound it was begun for.
std::uint64_t page_text_limit(const CacheRecord& record) {
  constexpr std::uint64_t kPageTextBytes = 8 << 20;
  return std::min(2 * record.size + 4096, kPageTextBytes);
}

/// Where the records of the package's WARC stand in it, for the index,
/// whose lines are made only as it is written: a line takes some 275
/// bytes, too many to hold for every record while the archive is written.
struct ArchiveIndex {
  struct Entry {
    std::uint32_t record;       ///< its number among the records
    std::uint32_t digest_size;  ///< of its payload digest, in `digests`
    std::uint64_t digest_at;
    std::uint64_t offset;  ///< where its gzip member starts in the WARC
    std::uint64_t length;  ///< the bytes of that member
  };
  std::vector<Entry> entries;  ///< in the order of the WARC
  std::string digests;         ///< the payload digests, one after the other

  void add(std::size_t record, std::string_view digest, std::uint64_t offset,
           std::uint64_t length) {
    // The digests are of one kind, and so of one length: the first tells
    // the room of all.
    if (digests.empty()) digests.reserve(entries.capacity() * digest.size());
    entries.push_back({static_cast<std::uint32_t>(record),
                       static_cast<std::uint32_t>(digest.size()), digests.size(), offset, length});
    digests.append(digest);
  }
};

/// Whether a record is a page of the package's list: an HTML document the
/// tree keeps, in the archive.
bool listed_page(const CacheRecord& record, std::int64_t archived_time) {
  return archived_time != kNotArchived && record.type != nullptr && record.type->is_html() &&
         (record.skipped == SkipReason::kNone || record.skipped == SkipReason::kNotWritten);
}

/// Starts the run's workers as the system starts them, out of the way of
/// the signals.
ThreadStarter worker_starter(platform::System& system) {
  return [&system](std::function<void()> work) {
    return system.console().start_worker(std::move(work));
  };
}

/// The writing of one archive: its files begun, then the records, then,
/// for the package, the list of its pages, its index and its description;
/// every failure is reported under its path.
class ArchiveRun {
 public:
  ArchiveRun(const ArchiveJob& job, platform::System& system, Console& console,
             const ArchiveProgress& progress)
      : job_(job),
        system_(system),
        progress_(progress),
        console_(console),
        warc_(console),
        wacz_(console),
        start_worker_(worker_starter(system)) {}

  ArchiveOutcome run() {
    if (!begin()) return std::move(outcome_);
    archive_records();
    // The workers' buffers are gone.
    system_.release_freed_memory();
    if (zip_taking_ && wacz_.active()) {
      // What follows the WARC in the package, its entry ended first; a
      // failure leaves the package unfinished.
      if (zip_->end_entry() && write_page_list() && write_index()) write_description();
    }
    if (!zip_taking_ || (wacz_.active() && !zip_->finished())) wacz_.lose(kOutgrown);
    outcome_.warc_written = warc_begun_ && warc_.finish();
    outcome_.wacz_written = wacz_begun_ && wacz_.finish();
    if (!outcome_.warc_written && !outcome_.wacz_written) outcome_.records = 0;
    return std::move(outcome_);
  }

 private:
  /// Begins the files asked for, and the package's entry of the WARC;
  /// false when neither file could be begun.
  bool begin() {
    warc_begun_ = !job_.paths.warc.empty() && warc_.begin(system_, job_.paths.warc);
    wacz_begun_ = !job_.paths.wacz.empty() && wacz_.begin(system_, job_.paths.wacz);
    if (!warc_begun_ && !wacz_begun_) return false;
    outcome_.begun = true;
    now_ = static_cast<std::int64_t>(std::time(nullptr));
    archived_ = archive_order(job_.records);
    archived_time_.assign(job_.records.size(), kNotArchived);
    threads_ = job_.workers ? *job_.workers : worker_count(archived_.size(), kMaxArchiveWorkers);
    // With workers, the package's digests are computed on a thread of their
    // own too, beside the writing.
    zip_ = std::make_unique<archive::ZipWriter>(
        [this](const unsigned char* data, std::size_t size) { return wacz_.write(data, size); },
        now_, wacz_begun_ && threads_ > 0 ? start_worker_ : nullptr);
    zip_taking_ = wacz_begun_ && zip_->begin_entry(archive::kWaczWarcName,
                                                   warc_size_bound(job_.records, archived_,
                                                                   job_.index_header_line));
    if (zip_taking_) index_.entries.reserve(archived_.size());
    return true;
  }

  /// Writes the warcinfo record and a record of each cache file, in the
  /// order of archive_order(), to both files.
  void archive_records() {
    PartialFile& beside = warc_begun_ ? warc_ : wacz_;
    OverflowFile overflow(beside.folder(), beside.name() + kOverflowSuffix,
                          beside.path() + kOverflowSuffix, console_);
    writer_options_.overflow = &overflow;
    // One WARC, its bytes to both files: a file whose write failed drops
    // out, and the writer goes on while one takes them.
    archive::WarcWriter writer(
        [this](const unsigned char* data, std::size_t size) {
          const bool to_warc = warc_.active() && warc_.write(data, size);
          zip_taking_ = zip_taking_ && zip_->write(data, size);
          return to_warc || zip_taking_;
        },
        writer_options_);
    bool output_lost =
        writer.write_warcinfo({software_, text::printable_line(job_.index_header_line), now_}) !=
        archive::WarcWriteStatus::kWritten;
    // Workers read and compress the records ahead, in the order they are
    // written; the writing thread asks whether each file changed, and
    // writes it, or writes a file larger than the buffer as it reads on.
    std::vector<std::unique_ptr<archive::RecordMaker>> makers;
    for (unsigned n = 0; n < std::max(threads_, 1u); ++n) {
      makers.push_back(std::make_unique<archive::RecordMaker>(writer_options_));
    }
    const std::string warcinfo_id = writer.warcinfo_id();
    OrderedWork<ReadAhead> read(
        output_lost ? 0 : archived_.size(), threads_, kRecordsAhead,
        [&](std::size_t item, unsigned worker, ReadAhead* ahead) {
          read_ahead(job_.records[archived_[item]], *makers[worker], warcinfo_id, ahead);
        },
        start_worker_,
        [&](std::size_t item) {
          return read_ahead_cost(job_.records[archived_[item]], writer_options_.buffer_size);
        },
        kBytesAhead);
    std::size_t done = 0;
    for (std::size_t n : archived_) {
      if (output_lost) break;
      progress_(++done, archived_.size());
      ReadAhead ahead = read.next();
      output_lost = !archive_record(n, writer, ahead);
    }
    if (output_lost) {
      // The files still taking bytes end in a partial record too: the
      // overflow file named its failure, or else zlib itself failed.
      const char* reason = overflow.failed() ? nullptr : kNotCompressed;
      warc_.lose(reason);
      wacz_.lose(reason);
    }
    outcome_.records = writer.records_written();
  }

  /// Writes record `n` from what a worker read of it; false when the
  /// output is lost. A file that another program is writing is read once
  /// more, when it may have come to rest; one that changes again is left
  /// out.
  bool archive_record(std::size_t n, archive::WarcWriter& writer, ReadAhead& ahead) {
    const CacheRecord& record = job_.records[n];
    const std::uint64_t start = writer.bytes_written();
    std::optional<std::int64_t> written;
    Archived archived = archive_read_ahead(record, writer, ahead, &written);
    if (archived == Archived::kChanged) {
      error(record, kChangedReadAgain);
      archived = archive_file(record, writer, &written);
      if (archived == Archived::kChanged) error(record, kChangedNotArchived);
    }
    if (written && zip_taking_) {
      archived_time_[n] = *written;
      index_.add(n, writer.payload_digest(), start, writer.bytes_written() - start);
    }
    return archived != Archived::kLost;
  }

  /// A worker's part of one record: opens and reads the cache file, and
  /// makes its record when the whole file fits in the writer's buffer.
  void read_ahead(const CacheRecord& record, archive::RecordMaker& maker,
                  const std::string& warcinfo_id, ReadAhead* ahead) const {
    platform::OpenFailure open_failure;
    ahead->file = job_.cache.open_file(record.cache_file, &ahead->before, &open_failure);
    if (!ahead->file) {
      ahead->reason = open_failure.reason;
      return;
    }
    archive::WarcResource resource = resource_of(record, ahead->before, record.type->mime);
    if (archive::RecordMaker::refuses(resource)) {
      ahead->refused = true;
      return;
    }
    const std::size_t buffer_size = writer_options_.buffer_size;
    std::vector<unsigned char>& bytes = ahead->bytes;
    // A record that the memory left cannot hold is that file's read failure,
    // not the run's.
    try {
      bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(record.size, buffer_size)) +
                    kReadBlock);
      // A file that does not fit is read a block past the buffer, for the
      // writing thread to go on from.
      if (!platform::read_up_to(*ahead->file, buffer_size + kReadBlock, &bytes)) {
        ahead->read_failed = true;
        ahead->reason = ahead->file->failure_reason();
        return;
      }
      if (bytes.size() > buffer_size) return;
      ahead->whole = true;
      ahead->size = bytes.size();
      resource.content_type = record_content_type(
          record, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
          job_.fallback);
      ahead->made = maker.make_resource(resource, bytes.data(), bytes.size(), warcinfo_id,
                                        &ahead->member, &ahead->payload_digest);
    } catch (const std::bad_alloc&) {
      std::vector<unsigned char>().swap(ahead->member);
      ahead->whole = false;
      ahead->read_failed = true;
      ahead->reason = platform::kNoMemory;
    }
    std::vector<unsigned char>().swap(bytes);
  }

  /// Writes the record a worker read ahead, as archive_file() would have
  /// written it, with the same errors.
  Archived archive_read_ahead(const CacheRecord& record, archive::WarcWriter& writer,
                              ReadAhead& ahead, std::optional<std::int64_t>* written) {
    if (!ahead.file || ahead.read_failed) {
      error(record, ahead.reason);
      return Archived::kDone;
    }
    if (ahead.refused) {
      error(record, kRefused);
      return Archived::kDone;
    }
    if (!ahead.whole) return archive_file(record, writer, written, &ahead);
    platform::FileFacts after;
    std::string reason;
    if (!job_.cache.facts_now(*ahead.file, &after, &reason)) {
      error(record, reason);
      return Archived::kDone;
    }
    if (ahead.size != ahead.before.size || changed_since(ahead.before, after)) {
      return Archived::kChanged;
    }
    if (ahead.made != archive::WarcWriteStatus::kWritten) return Archived::kLost;
    if (writer.write_made(ahead.member, std::move(ahead.payload_digest)) !=
        archive::WarcWriteStatus::kWritten) {
      return Archived::kLost;
    }
    *written = ahead.before.modified;
    return Archived::kDone;
  }

  /// Writes the record of one cache file, reading it once: the bytes read
  /// are its block, its length and its digests; a text document's first
  /// bytes also tell the charset its record names. A file whose size or
  /// time is not at the end of the read what it was at the open, or whose
  /// length is not that size, changed while it was read: its bytes are
  /// dropped and kChanged returned. kLost when the output is lost.
  /// `*written` is the record's time when it was written. The file is
  /// opened here, or goes on from where `begun` left it.
  Archived archive_file(const CacheRecord& record, archive::WarcWriter& writer,
                        std::optional<std::int64_t>* written, ReadAhead* begun = nullptr) {
    platform::FileFacts before;
    std::unique_ptr<platform::InputFile> file;
    std::vector<unsigned char> first;
    if (begun != nullptr) {
      before = begun->before;
      file = std::move(begun->file);
      first.swap(begun->bytes);
    } else {
      platform::OpenFailure open_failure;
      file = job_.cache.open_file(record.cache_file, &before, &open_failure);
      if (!file) {
        error(record, open_failure.reason);
        return Archived::kDone;
      }
    }
    // A file a worker began holds its first bytes already; another is read
    // for them here when its type needs them.
    std::string head;
    if (first.empty() && is_text_type(*record.type) && !read_head(*file, &head)) {
      error(record, file->failure_reason());
      return Archived::kDone;
    }
    const std::string content_type = record_content_type(
        record,
        first.empty() ? std::string_view(head)
                      : std::string_view(reinterpret_cast<const char*>(first.data()), first.size()),
        job_.fallback);
    std::string reason;
    bool changed = false;
    const archive::PayloadSource payload = [&](const archive::ByteSink& sink) {
      std::uint64_t size = head.size() + first.size();
      if (!head.empty() &&
          !sink(reinterpret_cast<const unsigned char*>(head.data()), head.size())) {
        return false;
      }
      if (!first.empty() && !sink(first.data(), first.size())) return false;
      std::vector<unsigned char>().swap(first);
      unsigned char block[kReadBlock];
      for (;;) {
        const long count = file->read(block, sizeof block);
        if (count == 0) break;
        if (count < 0) {
          reason = file->failure_reason();
          return false;
        }
        size += static_cast<std::uint64_t>(count);
        if (!sink(block, static_cast<std::size_t>(count))) return false;
      }
      platform::FileFacts after;
      if (!job_.cache.facts_now(*file, &after, &reason)) return false;
      changed = size != before.size || changed_since(before, after);
      return !changed;
    };
    switch (writer.write_resource(resource_of(record, before, content_type), payload)) {
      case archive::WarcWriteStatus::kWritten:
        *written = before.modified;
        break;
      case archive::WarcWriteStatus::kRefused:
        error(record, kRefused);
        break;
      case archive::WarcWriteStatus::kPayloadFailed:
        if (changed) return Archived::kChanged;
        error(record, reason);
        break;
      case archive::WarcWriteStatus::kOverflowFailed:
        break;  // the overflow file named its failure
      case archive::WarcWriteStatus::kOutputFailed:
        return Archived::kLost;
    }
    return Archived::kDone;
  }

  /// Writes the package's list of pages, each page's title and text read
  /// once more from its cache file by the workers.
  bool write_page_list() {
    // Each character read may take up to six bytes of JSON, in the title and
    // again in the text.
    std::uint64_t pages_bound = 256;
    std::vector<std::size_t> listed;
    for (std::size_t n = 0; n < job_.records.size(); ++n) {
      const CacheRecord& record = job_.records[n];
      if (!listed_page(record, archived_time_[n])) continue;
      pages_bound += 256 + 18 * record.web_href().size() + 12 * page_text_limit(record);
      listed.push_back(n);
    }
    const std::string header = archive::pages_header_line();
    if (!zip_->begin_entry(archive::kWaczPagesName, pages_bound) ||
        !zip_->write(reinterpret_cast<const unsigned char*>(header.data()), header.size())) {
      return false;
    }
    // Workers read the pages and their text ahead, as they read the
    // records, and make their lines, each with its own failures, handed
    // back in the order of the list.
    struct ReadPage {
      std::string line;
      Errors errors;
    };
    {  // the workers, and what they hold, end with this block
      OrderedWork<ReadPage> read(
          listed.size(), job_.workers ? *job_.workers : worker_count(listed.size(), kMaxArchiveWorkers),
          kRecordsAhead,
          [&](std::size_t item, unsigned, ReadPage* page) {
            const std::size_t n = listed[item];
            const CacheRecord& record = job_.records[n];
            const web::PageText text = text_of_page(record, &page->errors);
            page->line = archive::page_line(target_uri(record.web_href()), archived_time_[n],
                                            text.title, text.text);
          },
          start_worker_,
          [&](std::size_t item) {
            return static_cast<std::size_t>(page_text_limit(job_.records[listed[item]]));
          },
          kBytesAhead);
      for (std::size_t n = 0; n < listed.size(); ++n) {
        const ReadPage page = read.next();
        for (const auto& [path, reason] : page.errors) console_.error(path, reason);
        if (!zip_->write(reinterpret_cast<const unsigned char*>(page.line.data()),
                         page.line.size())) {
          return false;
        }
        ++outcome_.pages;
      }
    }
    // The pages' texts are gone, and the index is sorted next.
    system_.release_freed_memory();
    return zip_->end_entry();
  }

  /// The title and text of a page the archive holds, read once more from
  /// its cache file, its first page_text_limit() bytes; nothing, with the
  /// failure in `errors`, when it cannot be read.
  web::PageText text_of_page(const CacheRecord& record, Errors* errors) const {
    platform::FileFacts facts;
    platform::OpenFailure failure;
    std::unique_ptr<platform::InputFile> file =
        job_.cache.open_file(record.cache_file, &facts, &failure);
    if (!file) {
      errors->emplace_back(cache_path(record), failure.reason);
      return {};
    }
    const std::size_t limit =
        static_cast<std::size_t>(std::min(facts.size, page_text_limit(record)));
    // A page that the memory left cannot hold is that page's read failure.
    try {
      std::string page;
      page.reserve(limit);
      if (!platform::read_up_to(*file, limit, &page)) {
        errors->emplace_back(cache_path(record), file->failure_reason());
        return {};
      }
      return web::read_page_text(page, document_encoding(record, page, job_.fallback));
    } catch (const std::bad_alloc&) {
      errors->emplace_back(cache_path(record), platform::kNoMemory);
      return {};
    }
  }

  /// Writes the package's index, sorted, its lines made only as it is
  /// written.
  bool write_index() {
    const auto index_record = [&](std::size_t i) {
      const ArchiveIndex::Entry& entry = index_.entries[i];
      const CacheRecord& record = job_.records[entry.record];
      return archive::CdxjRecord{target_uri(record.web_href()),
                                 archived_time_[entry.record],
                                 record.type->mime,
                                 index_.digests.substr(entry.digest_at, entry.digest_size),
                                 entry.offset,
                                 entry.length};
    };
    std::uint64_t index_size = 0;
    const std::vector<std::uint32_t> order =
        archive::cdxj_order(index_.entries.size(), index_record, &index_size);
    if (!zip_->begin_entry(archive::kWaczIndexName, index_size)) return false;
    for (std::uint32_t i : order) {
      const std::string line = archive::cdxj_line(index_record(i)) + '\n';
      if (!zip_->write(reinterpret_cast<const unsigned char*>(line.data()), line.size())) {
        return false;
      }
    }
    return zip_->end_entry();
  }

  /// Writes the package's description and its digest, and ends the ZIP
  /// file with its central directory.
  bool write_description() {
    const std::string package = archive::datapackage_json(zip_->entries(), now_, software_);
    return zip_->add(archive::kWaczPackageName, package) &&
           zip_->add(archive::kWaczDigestName, archive::datapackage_digest_json(package)) &&
           zip_->finish();
  }

  std::string cache_path(const CacheRecord& record) const {
    return below_cache(job_.cache_dir, record.cache_file);
  }
  void error(const CacheRecord& record, const std::string& reason) {
    console_.error(cache_path(record), reason);
  }

  const ArchiveJob& job_;
  platform::System& system_;
  const ArchiveProgress& progress_;
  Console& console_;
  ArchiveOutcome outcome_;
  PartialFile warc_, wacz_;
  bool warc_begun_ = false, wacz_begun_ = false;
  const std::string software_ = std::string("cachetree ") + PROJECT_VERSION_TEXT;
  std::int64_t now_ = 0;
  /// The records to archive, by number, in the order they are written.
  std::vector<std::size_t> archived_;
  /// Each record's time in the package, kNotArchived for one not in it.
  std::vector<std::int64_t> archived_time_;
  unsigned threads_ = 0;
  ThreadStarter start_worker_;
  archive::WarcWriterOptions writer_options_;
  std::unique_ptr<archive::ZipWriter> zip_;
  bool zip_taking_ = false;  ///< the package still takes the WARC's bytes
  ArchiveIndex index_;
};

}  // namespace

// A replay tool orders the captures of an address by their time to the
// second and, of two with the same second, shows the one written later.
// Moving the tree's capture is enough: no time is changed, no capture left
// out.
std::vector<std::size_t> archive_order(const std::vector<CacheRecord>& records) {
  std::vector<std::size_t> order;
  std::unordered_set<std::string_view> captured_again;
  for (std::size_t n = 0; n < records.size(); ++n) {
    const CacheRecord& record = records[n];
    if (record.web_href().empty() || record.type == nullptr) continue;
    order.push_back(n);
    if (record.skipped == SkipReason::kDuplicate) captured_again.insert(record.web_href());
  }
  if (captured_again.empty()) return order;
  // Of each address captured again, the tree's capture, and the last later
  // capture of its second, after which it is written.
  std::unordered_map<std::string_view, std::size_t> tree_capture;
  std::unordered_map<std::size_t, std::size_t> written_after;
  std::unordered_map<std::size_t, std::size_t> last_tie;
  for (std::size_t n : order) {
    const std::string_view href = records[n].web_href();
    if (captured_again.count(href) == 0) continue;
    const auto [first, is_first] = tree_capture.emplace(href, n);
    if (!is_first && records[n].modified == records[first->second].modified) {
      last_tie[first->second] = n;
    }
  }
  for (const auto& [kept, tie] : last_tie) written_after[tie] = kept;
  std::vector<std::size_t> reordered;
  reordered.reserve(order.size());
  for (std::size_t n : order) {
    if (last_tie.count(n) != 0) continue;
    reordered.push_back(n);
    const auto kept = written_after.find(n);
    if (kept != written_after.end()) reordered.push_back(kept->second);
  }
  return reordered;
}

std::string target_uri(std::string_view href) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string_view::size_type authority = href.find("//");
  const std::string_view::size_type host_end =
      authority == std::string_view::npos ? 0 : href.find('/', authority + 2);
  std::string uri;
  for (std::size_t i = 0; i < href.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(href[i]);
    const bool in_host = authority != std::string_view::npos && i > authority && i < host_end;
    if (allowed_in_uri(byte) || (in_host && (byte == '[' || byte == ']'))) {
      uri += static_cast<char>(byte);
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
}

ArchiveOutcome write_archive(const ArchiveJob& job, platform::System& system, Console& console,
                             const ArchiveProgress& progress) {
  return ArchiveRun(job, system, console, progress).run();
}

}  // namespace tree_export
