#include "tree_export/export_run.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "archive/base32.h"
#include "archive/digest.h"
#include "platform/exit_status.h"
#include "platform/whole_file.h"
#include "text/printable_name.h"
#include "tree_export/cache_folder.h"
#include "tree_export/cache_records.h"
#include "tree_export/export_console.h"
#include "tree_export/export_summary.h"
#include "tree_export/link_rewriting.h"
#include "tree_export/link_targets.h"
#include "tree_export/ordered_work.h"
#include "tree_export/portable_name.h"
#include "tree_export/start_page.h"
#include "tree_export/tree_files.h"
#include "tree_export/tree_layout.h"
#include "tree_export/unfinished_export.h"
#include "tree_export/warc_export.h"
#include "web/page_text.h"
#include "web/url.h"

namespace tree_export {
namespace {

// Every message of the run. Errors go to standard error as
// "cachetree: PATH: reason"; the summary goes to standard output.
constexpr char kCacheIndexName[] = "index.lst";
constexpr char kFolderNotMade[] = "its folder could not be made";
constexpr char kEmptyIndex[] = "empty file, no record to export";
constexpr char kNoRecord[] = "holds no record: no cache index, or the index of an empty cache";
/// What is said when CACHE_DIR holds no index.lst, and folders below it do.
constexpr char kCacheBelow[] = "no index.lst in ";
constexpr char kCacheBelowRead[] = ": the cache below it is read, ";
constexpr char kSeveralBelow[] = "holds no index.lst, and several folders below it do: ";
constexpr char kGiveOne[] = ": give one of them as CACHE_DIR";

/// The note for a cache whose cache files have their document names.
std::string renamed_note(const std::string& cache_dir, const QuilbexRenaming& renaming) {
  return text::printable_name(cache_dir) + " looks converted by quilbex R (" +
         text::printable_name(renaming.document_name) + " is there, " +
         text::printable_name(renaming.cache_file) +
         " is not): cachetree needs the cache as the browser left it";
}

/// The folders of the tree, made as the files that need them come, or opened
/// where an unfinished export made them already. The files come in the
/// order of their paths, so a folder's files all come while it is open:
/// each folder is made once, and only those on the last path stay open.
class TreeFolders {
 public:
  TreeFolders(platform::Folder& root, const std::string& root_path,
              const UnfinishedExport& unfinished, Console& console)
      : root_(root), root_path_(root_path), unfinished_(unfinished), console_(console) {}

  /// The folder of a file's local path, made where needed; null when one of
  /// its folders could not be made (reported once).
  platform::Folder* folder_of(std::string_view local_path) {
    std::size_t common = 0;
    std::size_t start = 0;
    for (std::size_t slash; (slash = local_path.find('/', start)) != std::string_view::npos;
         start = slash + 1) {
      const std::string_view name = local_path.substr(start, slash - start);
      if (common < open_.size() && open_[common].name == name) {
        ++common;
        continue;
      }
      open_.resize(common);
      platform::Folder& parent = open_.empty() ? root_ : *open_.back().folder;
      const std::string path = below(root_path_, local_path.substr(0, slash));
      if (path == failed_path_) return nullptr;
      std::string reason;
      std::unique_ptr<platform::Folder> folder =
          unfinished_.left_folder(local_path.substr(0, slash))
              ? parent.open_subfolder(std::string(name), &reason)
              : parent.make_folder(std::string(name), &reason);
      if (!folder) {
        console_.error(path, reason);
        failed_path_ = path;
        return nullptr;
      }
      open_.push_back({std::string(name), std::move(folder)});
      ++common;
    }
    open_.resize(common);
    return open_.empty() ? &root_ : open_.back().folder.get();
  }

 private:
  struct OpenFolder {
    std::string name;
    std::unique_ptr<platform::Folder> folder;
  };

  platform::Folder& root_;
  std::string root_path_;
  const UnfinishedExport& unfinished_;
  Console& console_;
  std::vector<OpenFolder> open_;
  std::string failed_path_;
};

/// Reads a file through, taking the digest of its bytes as they pass.
class DigestingInput : public platform::InputFile {
 public:
  explicit DigestingInput(platform::InputFile& file) : file_(file) {}

  long read(unsigned char* buffer, std::size_t size) override {
    const long count = file_.read(buffer, size);
    if (count > 0) {
      sha1_.update(buffer, static_cast<std::size_t>(count));
      size_ += static_cast<std::uint64_t>(count);
    }
    return count;
  }

  std::string failure_reason() const override { return file_.failure_reason(); }

  /// The size and digest of what was read: "1234 bytes, SHA-1 BASE32".
  std::string facts() {
    const archive::Sha1Digest digest = sha1_.finish();
    return std::to_string(size_) + " bytes, SHA-1 " + archive::base32(digest.data(), digest.size());
  }

 private:
  platform::InputFile& file_;
  archive::Sha1 sha1_;
  std::uint64_t size_ = 0;
};

/// At most this many workers read and rewrite pages beside the thread that
/// writes them: the writing thread, whose work is mostly the system's, keeps
/// up with about so many.
constexpr unsigned kMaxPageWorkers = 6;

/// What a worker made of one page.
struct RewrittenPage {
  enum class Outcome { kRewritten, kNotRead };
  Outcome outcome = Outcome::kRewritten;
  std::string reason;           ///< why the cache file could not be opened or read
  std::string bytes;            ///< the page with its links rewritten
  platform::FileTime modified;  ///< the cache file's, when it was opened
  /// The page's title, read as the page was read for its links.
  std::string title;
  LinkCounts links;
};

/// What became of one document of the tree.
enum class DocumentOutcome {
  kWritten,     ///< written, or found whole where an unfinished export left it
  kNotRead,     ///< its cache file could not be read: a fact of the cache
  kNotWritten,  ///< its file could not be written, or what stands there is not it
};

/// Everything one run works with.
class ExportRun {
 public:
  ExportRun(const ExportOptions& options, platform::System& system)
      : options_(options),
        system_(system),
        console_(system, options.quiet),
        unfinished_(options.out_dir, console_) {}

  int run() {
    std::string reason;
    std::unique_ptr<platform::Folder> cache = system_.open_folder(options_.cache_dir, &reason);
    if (!cache) {
      console_.error(options_.cache_dir, reason);
      return platform::kExitFailure;
    }
    platform::ListingOnDemand names = names_in_any_case(*cache);
    if (!read_index(*cache, names)) return platform::kExitFailure;
    std::unique_ptr<platform::Folder> out;
    if (!options_.out_dir.empty()) {
      out = unfinished_.open(system_, {options_.cache_dir, index_facts_, shaping_options(options_)},
                             options_.may_be_finished);
      if (!out) return platform::kExitFailure;
    }
    find_documents_in(*cache, names);
    if (out && !write_tree(*cache, *out)) return platform::kExitFailure;
    system_.release_freed_memory();
    // An archive refused at its start, with no tree, is a run that did
    // nothing: it has no summary.
    const bool archive_begun =
        (options_.warc_file.empty() && options_.wacz_file.empty()) || write_archive(*cache);
    if (out) finish_tree(*out);
    console_.clear_progress();
    if (out || archive_begun) print_summary();
    return finish_output(system_, console_);
  }

  /// Whether OUT_DIR holds the whole tree and no mark.
  bool finished() const { return finished_; }
  /// The one folder below the cache folder that holds an index, when the
  /// cache folder holds none: the cache, which the run then did not read.
  const std::string& cache_below() const { return cache_below_; }

 private:
  /// The names of the cache folder in any letter case. A DOS cache copied
  /// to a system that tells letter cases apart may hold INDEX.LST and
  /// c000001.htm: a name missing as it is given is looked for in other
  /// letter cases, with one listing of the folder taken the first time one
  /// is.
  platform::ListingOnDemand names_in_any_case(platform::Folder& cache) {
    return platform::ListingOnDemand([this, &cache] {
      platform::NameLookup listing;
      std::string listing_failure;
      if (!cache.list_names_in_any_case(&listing, &listing_failure)) {
        console_.error(options_.cache_dir, listing_failure);
      }
      return listing;
    });
  }

  /// Reads the index; false, said on standard error, when it cannot be
  /// read or holds no record, and then nothing is made.
  bool read_index(platform::Folder& cache, platform::ListingOnDemand& names) {
    platform::FileFacts facts;
    platform::OpenFailure failure;
    NameInFolder found;
    std::unique_ptr<platform::InputFile> index =
        open_in_any_case(cache, names, kCacheIndexName, &found, &facts, &failure);
    if (!found.several.empty()) {
      console_.error(below(options_.cache_dir, kCacheIndexName), several_match(found.several));
      return false;
    }
    const std::string index_path =
        below(options_.cache_dir, found.other_case.empty() ? kCacheIndexName : found.other_case);
    if (!index) {
      if (failure.missing && find_cache_below(cache)) return false;
      console_.error(index_path, failure.reason);
      return false;
    }
    DigestingInput digesting(*index);
    CacheIndex read = read_cache_index(digesting);
    index_facts_ = digesting.facts();
    if (read.holds_no_record()) {
      console_.error(index_path, read.read_failed      ? index->failure_reason()
                                 : read.held_nothing() ? std::string(kEmptyIndex)
                                                       : std::string(kNoRecord));
      return false;
    }
    // The records read before a read failed are exported all the same.
    if (read.read_failed) console_.error(index_path, index->failure_reason());
    const std::string note = line_end_note(read.line_ends);
    if (!note.empty()) summary_.counts.notes.push_back(note);
    records_ = std::move(read.records);
    header_line_ = std::move(read.header_line);
    return true;
  }

  /// For a cache folder that holds no index: whether folders below it hold
  /// one, the cache when one does, said when several do.
  bool find_cache_below(platform::Folder& cache) {
    const std::vector<std::string> caches = caches_below(cache);
    if (caches.size() == 1) cache_below_ = caches[0];
    if (caches.size() <= 1) return caches.size() == 1;
    std::string folders;
    for (const std::string& folder : caches) {
      folders += (folders.empty() ? "" : ", ") + text::printable_name(folder);
    }
    console_.error(options_.cache_dir, kSeveralBelow + folders + kGiveOne);
    return true;
  }

  /// Finds each record's cache file, its size, time and type, and the notes
  /// on the cache, for the summary and the start page. The table of the
  /// documents tells duplicates apart, then becomes the tree's table of
  /// link targets.
  void find_documents_in(platform::Folder& cache, platform::ListingOnDemand& names) {
    documents_ = find_documents(&records_, cache, names, [&](const CacheRecord& record) {
      console_.error(below(options_.cache_dir, record.cache_file), record.detail.str());
    });
    std::vector<std::string>& notes = summary_.counts.notes;
    if (const std::optional<QuilbexRenaming> renaming = find_quilbex_renaming(records_, cache)) {
      notes.push_back(renamed_note(options_.cache_dir, *renaming));
    }
    if (const std::optional<std::int64_t> time = one_time_of_all(records_)) {
      notes.push_back(one_time_note(*time));
    }
    notes.insert(notes.end(), options_.source_notes.begin(), options_.source_notes.end());
  }

  // The layout is fixed before the first file is written, and every page is
  // rewritten with it: a document whose file then fails to be written is
  // reported, and the run ends with status 1, but the links to it that
  // pages have stay local. So the pages can be rewritten by workers, ahead
  // of the thread that writes the files in the order of their paths, and
  // every page comes out the same whatever the order of the work. False
  // when the folder of an unfinished export holds what the run would not
  // write, and nothing was written.
  bool write_tree(platform::Folder& cache, platform::Folder& out) {
    facts_ = DocumentFacts(records_.size());
    const std::vector<std::uint32_t> record_of = lay_out(cache);
    system_.release_freed_memory();
    for (const std::string& name : recovered_names(recovered_source_names())) {
      recovered_paths_.push_back(below(kRecoveredFolder, name));
    }
    if (unfinished_.resuming() && !survey(out)) return false;
    // A finished part of an unfinished export of several caches is marked
    // again once it is known to hold only what the run writes.
    if (!unfinished_.marked() && !unfinished_.write_mark(out)) return false;
    NotWritten not_written = write_documents(record_of, cache, out);
    write_recovered(out);
    // No link is looked up any more, and no picture: what stays to the end
    // is each record's path, for the start page and the manifest.
    decltype(picture_of_path_)().swap(picture_of_path_);
    system_.release_freed_memory();
    targets_->keep_only_paths();
    for (auto& [n, reason] : not_written) {
      records_[n].skipped = SkipReason::kNotWritten;
      records_[n].detail = std::move(reason);
    }
    return true;
  }

  /// The documents not written, by record number, each with the reason.
  using NotWritten = std::vector<std::pair<std::uint32_t, std::string>>;

  /// Writes the documents of `record_of` in its order, that of their paths,
  /// each page as a worker rewrote it a few pages ahead; returns those not
  /// written. The workers are done when it returns.
  NotWritten write_documents(const std::vector<std::uint32_t>& record_of, platform::Folder& cache,
                             platform::Folder& out) {
    std::vector<std::uint32_t> pages;
    for (std::uint32_t n : record_of) {
      if (records_[n].type->is_html()) pages.push_back(n);
      if (is_picture(records_[n])) picture_of_path_.emplace(targets_->local_path(n), n);
    }
    const unsigned workers = worker_count(pages.size(), kMaxPageWorkers);
    std::vector<LinkRewriter> rewriters(std::max(workers, 1u));
    OrderedWork<RewrittenPage> rewritten(
        pages.size(), workers, 4 * kMaxPageWorkers,
        [&](std::size_t page, unsigned worker, RewrittenPage* result) {
          rewrite_page(pages[page], cache, rewriters[worker], result);
        },
        [this](std::function<void()> work) {
          return system_.console().start_worker(std::move(work));
        });
    TreeFolders folders(out, options_.out_dir, unfinished_, console_);
    NotWritten not_written;
    std::size_t done = 0;
    for (std::uint32_t n : record_of) {
      console_.progress("writing", ++done, record_of.size());
      std::optional<RewrittenPage> page;
      if (records_[n].type->is_html()) page = rewritten.next();
      std::string reason = kFolderNotMade;
      platform::Folder* folder = folders.folder_of(targets_->local_path(n));
      const DocumentOutcome outcome =
          folder ? write_document(n, page ? &*page : nullptr, cache, *folder, &reason)
                 : DocumentOutcome::kNotWritten;
      if (outcome == DocumentOutcome::kWritten) {
        if (page) note_page(n, *page);
        continue;
      }
      if (outcome == DocumentOutcome::kNotWritten) ++unwritten_;
      not_written.emplace_back(n, std::move(reason));
    }
    return not_written;
  }

  std::vector<std::string> recovered_source_names() const {
    std::vector<std::string> names;
    for (const RecoveredFile& file : options_.recovered_files) names.push_back(file.name);
    return names;
  }

  /// Writes the files no record names into OUT_DIR/@recovered, as documents
  /// are written: each with its time, kept where an unfinished export left
  /// it whole, and one not written leaves the export unfinished.
  void write_recovered(platform::Folder& out) {
    if (recovered_paths_.empty()) return;
    std::string reason;
    std::unique_ptr<platform::Folder> folder = unfinished_.left_folder(kRecoveredFolder)
                                                   ? out.open_subfolder(kRecoveredFolder, &reason)
                                                   : out.make_folder(kRecoveredFolder, &reason);
    if (!folder) {
      console_.error(below(options_.out_dir, kRecoveredFolder), reason);
      unwritten_ += recovered_paths_.size();
      return;
    }
    for (std::size_t i = 0; i < recovered_paths_.size(); ++i) {
      const RecoveredFile& file = options_.recovered_files[i];
      const FilePlace to = place(*folder, recovered_paths_[i]);
      platform::FileFacts facts;
      platform::OpenFailure failure;
      std::unique_ptr<platform::InputFile> input = file.open(&facts, &failure);
      const std::string source_path = below(options_.cache_dir, file.name);
      const DocumentOutcome outcome = input ? copy_file({*input, facts, source_path}, to, &reason)
                                            : not_read(source_path, failure.reason, to, &reason);
      if (outcome == DocumentOutcome::kNotWritten) ++unwritten_;
    }
  }

  /// Keeps what the start page and the pictures page tell of a page written:
  /// its title, and which pictures it shows. The pages come in the order of
  /// their paths, so the first page kept for a picture is the first in it.
  void note_page(std::uint32_t n, const RewrittenPage& page) {
    facts_.set_title(n, page.title);
    for (std::string_view path : page.links.pictures) {
      const auto picture = picture_of_path_.find(path);
      if (picture != picture_of_path_.end()) facts_.add_showing(picture->second, n);
    }
  }

  /// Gives every document its local path, all at once, in the link targets
  /// that then take the place of the documents' table; returns the
  /// documents' record numbers in the order of their paths, each file's
  /// once.
  std::vector<std::uint32_t> lay_out(platform::Folder& cache) {
    const std::vector<std::uint32_t> twin_of = find_folder_index_twins(cache);
    // Document d of the layout is record record_of[d].
    std::vector<std::uint32_t> record_of;
    TreeLayout layout;
    std::size_t bytes = 0;
    for (std::size_t n = 0; n < records_.size(); ++n) {
      const CacheRecord& record = records_[n];
      if (record.skipped != SkipReason::kNone) continue;
      // Room for the longest paths, of which only what the paths take is
      // ever touched, so that the paths go straight from the layout to the
      // targets.
      bytes += record.web_href().size() + kMaxLocalPathBytes;
      if (twin_of[n] != AddressTable::kNone) continue;
      web::Url url = record.web_url();
      layout.add({std::move(url.scheme), url.host.value_or(std::string()), url.port,
                  std::move(url.path), std::move(url.query)},
                 {record.type->preferred_extension, record.type->extensions});
      record_of.push_back(static_cast<std::uint32_t>(n));
    }
    targets_.emplace(records_.size(), std::move(documents_));
    targets_->reserve(record_of.size(), bytes);
    layout.place_all([&](std::size_t d, std::string_view local_path) {
      targets_->add(record_of[d], records_[record_of[d]].web_href(), local_path);
    });
    for (std::size_t n = 0; n < records_.size(); ++n) {
      if (twin_of[n] == AddressTable::kNone) continue;
      const std::string local_path(targets_->local_path(twin_of[n]));
      targets_->add(static_cast<std::uint32_t>(n), records_[n].web_href(), local_path);
    }
    targets_->finish_adding();
    std::sort(record_of.begin(), record_of.end(), [&](std::uint32_t a, std::uint32_t b) {
      return targets_->local_path(a) < targets_->local_path(b);
    });
    return record_of;
  }

  /// For each record whose document is an earlier record's too, that
  /// record; AddressTable::kNone for every other. A folder's address
  /// (http://host/dir/) and its index.html (http://host/dir/index.html) of
  /// one type and the same bytes are one document: a browser that asked for
  /// either was given the folder's index page. The earlier record's path is
  /// the file of both; other bytes keep two files.
  std::vector<std::uint32_t> find_folder_index_twins(platform::Folder& cache) const {
    constexpr std::string_view kIndexPageName = "index.html";
    std::vector<std::uint32_t> twin_of(records_.size(), AddressTable::kNone);
    std::unordered_map<std::string_view, std::uint32_t> folders;
    for (std::size_t n = 0; n < records_.size(); ++n) {
      const std::string_view href = records_[n].web_href();
      if (records_[n].skipped == SkipReason::kNone && !href.empty() && href.back() == '/' &&
          href.find('?') == std::string_view::npos) {
        folders.emplace(href, static_cast<std::uint32_t>(n));
      }
    }
    if (folders.empty()) return twin_of;
    for (std::size_t n = 0; n < records_.size(); ++n) {
      const std::string_view href = records_[n].web_href();
      if (records_[n].skipped != SkipReason::kNone || href.size() <= kIndexPageName.size() ||
          href.substr(href.size() - kIndexPageName.size()) != kIndexPageName ||
          href.find('?') != std::string_view::npos) {
        continue;
      }
      const auto folder = folders.find(href.substr(0, href.size() - kIndexPageName.size()));
      if (folder == folders.end()) continue;
      const CacheRecord& a = records_[folder->second];
      const CacheRecord& b = records_[n];
      if (a.type != b.type || a.size != b.size || !same_bytes(cache, a, b)) continue;
      twin_of[std::max<std::size_t>(folder->second, n)] =
          static_cast<std::uint32_t>(std::min<std::size_t>(folder->second, n));
    }
    return twin_of;
  }

  /// Whether the cache files of two records hold the same bytes; false when
  /// either cannot be read (its turn to be written reports it).
  static bool same_bytes(platform::Folder& cache, const CacheRecord& a, const CacheRecord& b) {
    std::string bytes[2];
    const CacheRecord* records[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
      platform::FileFacts facts;
      platform::OpenFailure failure;
      std::unique_ptr<platform::InputFile> file =
          cache.open_file(records[i]->cache_file, &facts, &failure);
      try {
        if (!file || !read_whole(*file, &bytes[i])) return false;
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    return bytes[0] == bytes[1];
  }

  /// Goes through the folder of an unfinished export before anything is
  /// written to it: each file must be one that this run writes (a
  /// document's, a recovered file, the start page, the manifest, the mark),
  /// in a folder it makes.
  bool survey(platform::Folder& out) {
    PathSet files;
    for (std::size_t n = 0; n < records_.size(); ++n) {
      const std::string_view path = targets_->local_path(static_cast<std::uint32_t>(n));
      if (!path.empty()) files.insert(path);
    }
    for (const std::string& path : recovered_paths_) files.insert(path);
    return unfinished_.survey(out, files);
  }

  /// A worker's part of a page: reads it and rewrites its links with that
  /// worker's rewriter. Only reads what the run holds.
  void rewrite_page(std::uint32_t n, platform::Folder& cache, LinkRewriter& rewriter,
                    RewrittenPage* result) const {
    const CacheRecord& record = records_[n];
    platform::FileFacts facts;
    platform::OpenFailure failure;
    std::unique_ptr<platform::InputFile> input =
        cache.open_file(record.cache_file, &facts, &failure);
    if (!input) {
      result->outcome = RewrittenPage::Outcome::kNotRead;
      result->reason = std::move(failure.reason);
      return;
    }
    result->modified = {facts.modified, facts.modified_nanoseconds};
    // A page too big for the memory left is that page's failure, not the
    // run's: it is reported as a cache file that cannot be read.
    try {
      std::string page;
      page.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(facts.size, 64u << 20)) + 1);
      if (!read_whole(*input, &page)) {
        result->outcome = RewrittenPage::Outcome::kNotRead;
        result->reason = input->failure_reason();
        return;
      }
      const web::TextEncoding& encoding =
          document_encoding(record, page, *options_.default_charset);
      rewriter.rewrite(page, record.web_url(), targets_->local_path(n), *targets_, &result->links,
                       &result->bytes, encoding.name());
      // The page is read here once, for its links and its title; only the
      // title is kept.
      result->title = web::read_page_text(page, encoding).title;
    } catch (const std::bad_alloc&) {
      std::string().swap(result->bytes);
      result->links = {};
      result->outcome = RewrittenPage::Outcome::kNotRead;
      result->reason = platform::kNoMemory;
    }
  }

  /// Writes one document into its folder, with its cache file's time: a
  /// page as a worker rewrote it, anything else copied from the cache; or
  /// keeps the file an unfinished export left there when it is that file.
  /// The reason when it is not written; the message is given then.
  DocumentOutcome write_document(std::uint32_t n, const RewrittenPage* page,
                                 platform::Folder& cache, platform::Folder& folder,
                                 std::string* reason) {
    const FilePlace to = place(folder, targets_->local_path(n));
    const DocumentOutcome outcome = page ? write_page(records_[n], *page, to, reason)
                                         : copy_document(records_[n], cache, to, reason);
    if (outcome == DocumentOutcome::kWritten) count_document(page);
    return outcome;
  }

  /// The place in `folder` of the file at `local_path`.
  FilePlace place(platform::Folder& folder, std::string_view local_path) const {
    return {folder, std::string(local_path.substr(local_path.rfind('/') + 1)),
            std::string(local_path), below(options_.out_dir, local_path)};
  }

  /// Copies a document's cache file to `to`.
  DocumentOutcome copy_document(const CacheRecord& record, platform::Folder& cache,
                                const FilePlace& to, std::string* reason) {
    const std::string cache_path = below(options_.cache_dir, record.cache_file);
    platform::FileFacts facts;
    platform::OpenFailure failure;
    std::unique_ptr<platform::InputFile> input =
        cache.open_file(record.cache_file, &facts, &failure);
    if (!input) return not_read(cache_path, failure.reason, to, reason);
    return copy_file({*input, facts, cache_path}, to, reason);
  }

  /// Writes a page to `to` as a worker rewrote it.
  DocumentOutcome write_page(const CacheRecord& record, const RewrittenPage& page,
                             const FilePlace& to, std::string* reason) {
    if (page.outcome == RewrittenPage::Outcome::kNotRead) {
      return not_read(below(options_.cache_dir, record.cache_file), page.reason, to, reason);
    }
    if (unfinished_.left_file(to.local_path)) {
      return keep_left(to, ExpectedFile::bytes_of(page.bytes, &page.modified), reason);
    }
    return write_new_file(to, page.bytes, &page.modified, console_, reason)
               ? DocumentOutcome::kWritten
               : DocumentOutcome::kNotWritten;
  }

  /// A file of the source, open with its facts, and its path for messages.
  struct SourceFile {
    platform::InputFile& input;
    const platform::FileFacts& facts;
    const std::string& path;
  };

  /// Copies `from` to `to`, with its time; or keeps the file an unfinished
  /// export left there when it is that copy.
  DocumentOutcome copy_file(const SourceFile& from, const FilePlace& to, std::string* reason) {
    if (unfinished_.left_file(to.local_path)) {
      return keep_left(to, ExpectedFile::copy_of(from.input, from.facts, from.path), reason);
    }
    std::unique_ptr<platform::OutputFile> file = to.folder.copy_aside(from.input, to.name, reason);
    if (file && file->close()) return DocumentOutcome::kWritten;
    if (file) *reason = file->failure_reason();
    // A copy that failed to read blames the source file, one that failed to
    // write the tree's.
    const std::string read_failure = from.input.failure_reason();
    if (!read_failure.empty()) *reason = read_failure;
    console_.error(read_failure.empty() ? to.path : from.path, *reason);
    return read_failure.empty() ? DocumentOutcome::kNotWritten : DocumentOutcome::kNotRead;
  }

  /// A source file that could not be read, `failure` saying why: reported,
  /// and so is a file that an unfinished export left at `to`, which stays
  /// as it is.
  DocumentOutcome not_read(const std::string& source_path, const std::string& failure,
                           const FilePlace& to, std::string* reason) {
    console_.error(source_path, failure);
    *reason = failure;
    if (!unfinished_.left_file(to.local_path)) return DocumentOutcome::kNotRead;
    unfinished_.not_compared(to);
    return DocumentOutcome::kNotWritten;
  }

  /// Keeps the file an unfinished export left at `to` when it is
  /// `expected`, and counts it as kept.
  DocumentOutcome keep_left(const FilePlace& to, const ExpectedFile& expected,
                            std::string* reason) {
    if (!unfinished_.holds(to, expected, reason)) return DocumentOutcome::kNotWritten;
    ++summary_.kept;
    return DocumentOutcome::kWritten;
  }

  /// Counts a document written, and a page's links.
  void count_document(const RewrittenPage* page) {
    ++summary_.counts.documents;
    if (page == nullptr) return;
    ++summary_.counts.pages;
    summary_.counts.local_links += page->links.local;
    summary_.counts.web_links += page->links.web;
    if (const web::TextEncoding* unread = page->links.unread_encoding) {
      ++summary_.counts.pages_read_as_bytes;
      std::vector<std::string>& names = summary_.counts.unread_encodings;
      if (std::find(names.begin(), names.end(), unread->name()) == names.end()) {
        names.emplace_back(unread->name());
      }
    }
  }

  /// Writes the archive; false when it was refused before it was begun.
  bool write_archive(platform::Folder& cache) {
    const ArchiveOutcome archive = tree_export::write_archive(
        {{options_.warc_file, options_.wacz_file},
         records_,
         header_line_,
         cache,
         options_.cache_dir,
         *options_.default_charset,
         std::nullopt},
        system_, console_,
        [&](std::size_t done, std::size_t total) { console_.progress("archiving", done, total); });
    if (archive.warc_written) {
      summary_.counts.warc_file = options_.warc_file;
      summary_.counts.warc_records = archive.records;
    }
    if (archive.wacz_written) {
      summary_.wacz_file = options_.wacz_file;
      summary_.wacz_records = archive.records;
      summary_.wacz_pages = archive.pages;
    }
    return archive.begun;
  }

  /// Writes the start page and the manifest last, and then takes the mark
  /// of an unfinished export away, when every document was written; else
  /// the export stays unfinished, for the same command to finish.
  void finish_tree(platform::Folder& out) {
    if (unwritten_ > 0) return;
    const LocalPathOfRecord local_path = local_path_of_record();
    bool has_pictures = false;
    for (std::size_t n = 0; n < records_.size() && !has_pictures; ++n) {
      has_pictures = is_picture(records_[n]) && !local_path(n).empty();
    }
    const bool top_files_written =
        (!has_pictures || write_top_file(out, kPicturesPageName,
                                         [&](const PieceSink& write) {
                                           return write_pictures_page(records_, local_path, facts_,
                                                                      write);
                                         })) &&
        write_top_file(out, kStartPageName,
                       [&](const PieceSink& write) {
                         return write_start_page(records_, local_path, facts_, summary_.counts,
                                                 write);
                       }) &&
        write_top_file(out, kManifestName, [&](const PieceSink& write) {
          return write_manifest(records_, local_path_of_record(), write);
        });
    if (top_files_written) finished_ = unfinished_.remove_mark(out);
  }

  /// Writes a file at the top of the tree in pieces; where an unfinished
  /// export left it already, checks that it holds those bytes.
  bool write_top_file(platform::Folder& out, const char* name,
                      const std::function<bool(const PieceSink&)>& write_pieces) {
    const FilePlace to = place(out, name);
    std::string reason;
    if (!unfinished_.left_file(name)) {
      return write_new_file(to, write_pieces, nullptr, console_, &reason);
    }
    std::string bytes;
    write_pieces([&bytes](std::string_view piece) {
      bytes.append(piece);
      return true;
    });
    return unfinished_.holds(to, ExpectedFile::bytes_of(bytes, nullptr), &reason);
  }

  /// A record's local path, empty when it has no file.
  LocalPathOfRecord local_path_of_record() const {
    return [this](std::size_t n) -> std::string_view {
      if (records_[n].skipped != SkipReason::kNone) return {};
      return targets_->local_path(static_cast<std::uint32_t>(n));
    };
  }

  /// Counts the records skipped, and prints the summary.
  void print_summary() {
    for (const CacheRecord& record : records_) {
      if (counted_as_skipped(record, !options_.out_dir.empty())) {
        ++summary_.counts.skipped[static_cast<int>(record.skipped)];
      }
    }
    summary_.out_dir = options_.out_dir;
    summary_.records = records_.size();
    summary_.resumed = unfinished_.resuming();
    summary_.finished = finished_;
    system_.console().write_output(export_summary(summary_));
  }

  const ExportOptions& options_;
  platform::System& system_;
  Console console_;
  UnfinishedExport unfinished_;
  std::vector<CacheRecord> records_;
  AddressTable documents_;  ///< the documents' record numbers by address, until laid out
  std::optional<LinkTargets> targets_;  ///< each document's address and local path, once laid out
  std::string header_line_;
  std::string index_facts_;  ///< the size and digest of index.lst
  SummaryFacts summary_;     ///< the counts of the summary and the start page, as the run goes
  DocumentFacts facts_;      ///< the pages' titles and the pictures they show, once written
  /// The pictures' records by their local paths, views of the targets' text.
  std::unordered_map<std::string_view, std::uint32_t> picture_of_path_;
  /// The paths below OUT_DIR of the recovered files, one for each.
  std::vector<std::string> recovered_paths_;
  std::size_t unwritten_ = 0;  ///< documents not written, but for a cache file not read
  bool finished_ = false;      ///< the start page and manifest stand, and the mark is gone
  std::string cache_below_;    ///< the cache below CACHE_DIR, when it holds no index
};

}  // namespace

std::vector<std::string> recovered_names(const std::vector<std::string>& names) {
  const std::size_t budget = kMaxLocalPathBytes - std::strlen(kRecoveredFolder) - 1;
  std::set<std::string> taken;
  const auto claim = [&taken](const std::string& name) {
    std::string key;
    append_case_key(name, &key);
    return taken.insert(std::move(key)).second;
  };
  std::vector<std::string> chosen;
  for (const std::string& source : names) {
    // The name read as an address's piece in which every '%' means itself.
    std::string encoded;
    for (char c : source) {
      if (c == '%') {
        encoded += "%25";
      } else {
        encoded += c;
      }
    }
    std::string name;
    append_readable_name(encoded, &name);
    make_portable(&name);
    const std::size_t extension_at = extension_start(name);
    const std::string base = name.substr(0, extension_at);
    const std::string extension = name.substr(extension_at);
    if (name.size() > budget) name = fit_name(base, hash_mark(name), extension, budget);
    const std::string mark = hash_mark(source);
    for (unsigned counter = 1; !claim(name); ++counter) {
      name = fit_name(base, counter == 1 ? mark : mark + "~" + std::to_string(counter), extension,
                      budget);
    }
    chosen.push_back(std::move(name));
  }
  return chosen;
}

std::string shaping_options(const ExportOptions& options) {
  std::string text;
  for (const std::string& option : options.source_options) {
    text += (text.empty() ? "" : " ") + option;
  }
  if (options.default_charset != &web::TextEncoding::windows_1252()) {
    text += std::string(text.empty() ? "" : " ") + "--default-charset " +
            std::string(options.default_charset->name());
  }
  return text;
}

int export_cache(const ExportOptions& options, platform::System& system, bool* finished) {
  ExportRun run(options, system);
  const int status = run.run();
  if (!run.cache_below().empty()) {
    ExportOptions below_it = options;
    below_it.cache_dir = below(options.cache_dir, run.cache_below());
    below_it.source_notes.push_back(kCacheBelow + text::printable_name(options.cache_dir) +
                                    kCacheBelowRead + text::printable_name(below_it.cache_dir));
    return export_cache(below_it, system, finished);
  }
  if (finished != nullptr) *finished = run.finished();
  return status;
}

}  // namespace tree_export
