#include "tree_export/export_run.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/printable_name.h"
#include "tree_export/cache_records.h"
#include "tree_export/link_rewriting.h"
#include "tree_export/link_targets.h"
#include "tree_export/ordered_work.h"
#include "tree_export/start_page.h"
#include "tree_export/tree_layout.h"
#include "tree_export/url.h"
#include "tree_export/warc_export.h"

namespace tree_export {

const char kVersion[] = "0.5.0";

namespace {

// Every message of cachetree. Errors go to standard error as
// "cachetree: PATH: reason"; the summary goes to standard output.
constexpr char kUsage[] =
    "usage: cachetree [-q] CACHE_DIR OUT_DIR\n"
    "       cachetree [-q] --warc FILE CACHE_DIR [OUT_DIR]\n";
constexpr char kHelpText[] =
    "\n"
    "Writes the cache directory of an old web browser (its index.lst and cache\n"
    "files) as a folder tree that mirrors the sites, OUT_DIR/HOST/PATH, with the\n"
    "links of every page made to lead to the documents of the tree, a start page\n"
    "OUT_DIR/@index.html and a manifest OUT_DIR/@manifest.tsv. OUT_DIR must not\n"
    "exist or be empty. CACHE_DIR is only read.\n"
    "\n"
    "  --warc FILE  also (or, without OUT_DIR, only) write the cache as a web\n"
    "               archive, FILE, conventionally NAME.warc.gz; FILE must not exist\n"
    "  -q, --quiet  show no progress\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 when everything was written, 1 when a file could not be read\n"
    "or written, 2 for a command line that cannot be run.\n";
constexpr char kProgramName[] = "cachetree";
constexpr char kIndexName[] = "index.lst";
constexpr char kStandardOutput[] = "standard output";
constexpr char kFolderNotMade[] = "its folder could not be made";

/// What the command line asks for.
struct Options {
  bool quiet = false;
  std::string warc_file;
  std::string cache_dir;
  std::string out_dir;
};

enum class Command { kRun, kHelp, kVersion, kUsageError };

Command parse_command_line(const std::vector<std::string>& arguments, Options* options,
                           std::string* problem) {
  std::vector<std::string> operands;
  bool options_ended = false;
  bool warc_given = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_ended || argument.empty() || argument[0] != '-' || argument == "-") {
      operands.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "-h" || argument == "--help") {
      return Command::kHelp;
    } else if (argument == "--version") {
      return Command::kVersion;
    } else if (argument == "-q" || argument == "--quiet") {
      options->quiet = true;
    } else if (argument == "--warc" && i + 1 < arguments.size()) {
      options->warc_file = arguments[++i];
      warc_given = true;
    } else if (argument.rfind("--warc=", 0) == 0) {
      options->warc_file = argument.substr(7);
      warc_given = true;
    } else {
      *problem = argument == "--warc" ? "option --warc needs a FILE"
                                      : "unknown option " + platform::printable_name(argument);
      return Command::kUsageError;
    }
  }
  if (operands.size() < (warc_given ? 1u : 2u) || operands.size() > 2) {
    *problem = operands.size() > 2 ? "too many arguments" : "missing arguments";
    return Command::kUsageError;
  }
  // An empty path names no file: taken as the current folder or as no
  // operand at all, it would read or write where nobody asked.
  const char* empty = warc_given && options->warc_file.empty()      ? "--warc FILE"
                      : operands[0].empty()                         ? "CACHE_DIR"
                      : operands.size() == 2 && operands[1].empty() ? "OUT_DIR"
                                                                    : nullptr;
  if (empty != nullptr) {
    *problem = std::string("empty path for ") + empty;
    return Command::kUsageError;
  }
  options->cache_dir = operands[0];
  if (operands.size() == 2) options->out_dir = operands[1];
  return Command::kRun;
}

/// A path below a folder given on the command line, for messages.
std::string below(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
}

/// Errors and progress on standard error.
class Console {
 public:
  Console(platform::TreePlatform& system, bool quiet)
      : system_(system), shows_progress_(!quiet && system.error_is_terminal()) {}

  /// "cachetree: PATH: reason"; the run will end with status 1.
  void error(const std::string& path, const std::string& reason) {
    clear_progress();
    system_.write_error(std::string(kProgramName) + ": " + platform::printable_name(path) + ": " +
                        platform::printable_name(reason) + "\n");
    failed_ = true;
  }

  /// Shows how far a step is, at most ten times a second.
  void progress(const char* step, std::size_t done, std::size_t total) {
    if (!shows_progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (done != total && now - last_shown_ < std::chrono::milliseconds(100)) return;
    last_shown_ = now;
    const std::string line = std::string("\r") + kProgramName + ": " + step + " " +
                             std::to_string(done) + "/" + std::to_string(total);
    system_.write_error(line);
    shown_width_ = line.size();
  }

  void clear_progress() {
    if (shown_width_ == 0) return;
    system_.write_error("\r" + std::string(shown_width_, ' ') + "\r");
    shown_width_ = 0;
  }

  bool failed() const { return failed_; }

 private:
  platform::TreePlatform& system_;
  bool shows_progress_;
  std::chrono::steady_clock::time_point last_shown_;
  std::size_t shown_width_ = 0;
  bool failed_ = false;
};

/// The folders of the tree, made as the files that need them come. The files
/// come in the order of their paths, so a folder's files all come while it is
/// open: each folder is made once, and only those on the last path stay open.
class TreeFolders {
 public:
  TreeFolders(platform::Folder& root, const std::string& root_path, Console& console)
      : root_(root), root_path_(root_path), console_(console) {}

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
      std::unique_ptr<platform::Folder> folder = parent.make_folder(std::string(name), &reason);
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
  Console& console_;
  std::vector<OpenFolder> open_;
  std::string failed_path_;
};

/// Writes bytes into a new file `name` of `folder`, known as `path`, handed
/// over by `write_pieces` in pieces; the partial file goes when that fails.
/// A failure is reported under `path`, and its reason kept in `reason`.
bool write_new_file(platform::Folder& folder, const std::string& name, const std::string& path,
                    const std::function<bool(const PieceSink&)>& write_pieces, Console& console,
                    std::string* reason) {
  std::unique_ptr<platform::OutputFile> file = folder.create_file(name, reason);
  if (!file) {
    console.error(path, *reason);
    return false;
  }
  const bool written = write_pieces([&file](std::string_view piece) {
    return file->write(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
  });
  if (file->close() && written) return true;
  *reason = file->failure_reason();
  console.error(path, *reason);
  file.reset();
  std::string removal;
  if (!folder.remove_file(name, &removal)) console.error(path, removal);
  return false;
}

bool write_new_file(platform::Folder& folder, const std::string& name, const std::string& path,
                    const std::string& bytes, Console& console, std::string* reason) {
  return write_new_file(
      folder, name, path, [&bytes](const PieceSink& write) { return write(bytes); }, console,
      reason);
}

/// Writes out standard output and gives the run's exit status: a failure to
/// write standard output is reported on standard error, and one to write
/// standard error ends the run with status 1 too.
int finish_output(platform::TreePlatform& system, Console& console) {
  std::string reason;
  if (!system.flush_output(&reason)) console.error(kStandardOutput, reason);
  return console.failed() || system.error_failed() ? kExitFailure : kExitDone;
}

/// At most this many workers read and rewrite pages beside the thread that
/// writes them: the writing thread, whose work is mostly the system's, keeps
/// up with about so many.
constexpr unsigned kMaxPageWorkers = 6;

/// How many workers rewrite the pages: none on a machine of one processor,
/// where the writing thread rewrites them itself, and never more than pages.
unsigned page_workers(std::size_t pages) {
  const unsigned processors = std::thread::hardware_concurrency();
  if (processors <= 1) return 0;
  return static_cast<unsigned>(std::min<std::size_t>({processors - 1, kMaxPageWorkers, pages}));
}

/// What a worker made of one page.
struct RewrittenPage {
  enum class Outcome { kRewritten, kNotRead };
  Outcome outcome = Outcome::kRewritten;
  std::string reason;  ///< why the cache file could not be opened or read
  std::string bytes;   ///< the page with its links rewritten
  LinkCounts links;
};

/// Everything one run works with.
class ExportRun {
 public:
  ExportRun(const Options& options, platform::TreePlatform& system)
      : options_(options), system_(system), console_(system, options.quiet) {}

  int run() {
    std::string reason;
    std::unique_ptr<platform::Folder> cache = system_.open_folder(options_.cache_dir, &reason);
    if (!cache) {
      console_.error(options_.cache_dir, reason);
      return kExitFailure;
    }
    // A DOS cache copied to a system that tells letter cases apart may hold
    // INDEX.LST and c000001.htm: a name missing as it is given is looked
    // for in other letter cases, with one listing of the folder taken the
    // first time one is.
    platform::ListingOnDemand names([&] {
      platform::NameLookup listing;
      std::string listing_failure;
      if (!cache->list_names_in_any_case(&listing, &listing_failure)) {
        console_.error(options_.cache_dir, listing_failure);
      }
      return listing;
    });
    if (!read_index(*cache, names)) return kExitFailure;
    std::unique_ptr<platform::Folder> out;
    if (!options_.out_dir.empty()) {
      out = system_.make_output_folder(options_.out_dir, &reason);
      if (!out) {
        console_.error(options_.out_dir, reason);
        return kExitFailure;
      }
    }
    // The table of the documents tells duplicates apart; the tree keeps its
    // own, with the local paths.
    find_documents(&records_, *cache, names, [&](const CacheRecord& record) {
      console_.error(below(options_.cache_dir, record.cache_file), record.detail);
    });
    if (out) write_tree(*cache, *out);
    if (!options_.warc_file.empty()) write_archive(*cache);
    if (out) write_top_files(*out);
    console_.clear_progress();
    print_summary();
    return finish_output(system_, console_);
  }

 private:
  bool read_index(platform::Folder& cache, platform::ListingOnDemand& names) {
    platform::FileFacts facts;
    platform::OpenFailure failure;
    NameInFolder found;
    std::unique_ptr<platform::InputFile> index =
        open_in_any_case(cache, names, kIndexName, &found, &facts, &failure);
    if (!found.several.empty()) {
      console_.error(below(options_.cache_dir, kIndexName), several_match(found.several));
      return false;
    }
    const std::string index_path =
        below(options_.cache_dir, found.other_case.empty() ? kIndexName : found.other_case);
    if (!index) {
      console_.error(index_path, failure.reason);
      return false;
    }
    CacheIndex read = read_cache_index(*index);
    // An index whose read failed may have lost its line ends with the rest.
    if (read.read_failed) {
      console_.error(index_path, index->failure_reason());
    } else if (!read.had_line_end) {
      console_.error(index_path, "no CR LF (copied as text?)");
    }
    records_ = std::move(read.records);
    header_line_ = std::move(read.header_line);
    return true;
  }

  // The layout is fixed before the first file is written, and every page is
  // rewritten with it: a document whose file then fails to be written is
  // reported, and the run ends with status 1, but the links to it that
  // pages have stay local. So the pages can be rewritten by workers, ahead
  // of the thread that writes the files in the order of their paths, and
  // every page comes out the same whatever the order of the work.
  void write_tree(platform::Folder& cache, platform::Folder& out) {
    std::vector<std::uint32_t> record_of = lay_out();
    std::vector<std::uint32_t> pages;
    for (std::uint32_t n : record_of) {
      if (records_[n].type->is_html()) pages.push_back(n);
    }
    std::vector<std::pair<std::uint32_t, std::string>> not_written;
    {
      const unsigned workers = page_workers(pages.size());
      std::vector<LinkRewriter> rewriters(std::max(workers, 1u));
      OrderedWork<RewrittenPage> rewritten(
          pages.size(), workers, 4 * kMaxPageWorkers,
          [&](std::size_t page, unsigned worker, RewrittenPage* result) {
            rewrite_page(pages[page], cache, rewriters[worker], result);
          },
          [this](std::function<void()> work) { return system_.start_worker(std::move(work)); });
      TreeFolders folders(out, options_.out_dir, console_);
      std::size_t done = 0;
      for (std::uint32_t n : record_of) {
        console_.progress("writing", ++done, record_of.size());
        std::optional<RewrittenPage> page;
        if (records_[n].type->is_html()) page = rewritten.next();
        const std::string_view local_path = targets_->local_path(n);
        std::string reason;
        if (platform::Folder* folder = folders.folder_of(local_path)) {
          if (write_document(records_[n], local_path, page ? &*page : nullptr, cache, *folder,
                             &reason)) {
            continue;
          }
        } else {
          reason = kFolderNotMade;
        }
        not_written.emplace_back(n, std::move(reason));
      }
    }
    for (auto& [n, reason] : not_written) {
      records_[n].skipped = SkipReason::kNotWritten;
      records_[n].detail = std::move(reason);
    }
  }

  /// Gives every document its local path, all at once, in the link targets
  /// that then take the place of the documents' table; returns the
  /// documents' record numbers in the order of their paths.
  std::vector<std::uint32_t> lay_out() {
    // Document d of the layout is record record_of[d].
    std::vector<std::uint32_t> record_of;
    TreeLayout layout;
    for (std::size_t n = 0; n < records_.size(); ++n) {
      const CacheRecord& record = records_[n];
      if (record.skipped != SkipReason::kNone) continue;
      const std::optional<Url> url = parse_url(record.web_href());
      layout.add({url->scheme, *url->host, url->port, url->path, url->query},
                 {record.type->preferred_extension, record.type->extensions});
      record_of.push_back(static_cast<std::uint32_t>(n));
    }
    // Room for the longest paths, of which only what the paths take is ever
    // touched, so that the paths go straight from the layout to the targets.
    targets_.emplace(records_.size());
    std::size_t bytes = 0;
    for (std::uint32_t n : record_of) bytes += records_[n].web_href().size() + kMaxLocalPathBytes;
    targets_->reserve(record_of.size(), bytes);
    layout.place_all([&](std::size_t d, std::string_view local_path) {
      targets_->add(record_of[d], records_[record_of[d]].web_href(), local_path);
    });
    std::sort(record_of.begin(), record_of.end(), [&](std::uint32_t a, std::uint32_t b) {
      return targets_->local_path(a) < targets_->local_path(b);
    });
    return record_of;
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
    std::string page;
    page.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(facts.size, 64u << 20)) + 1);
    if (!read_whole(*input, &page)) {
      result->outcome = RewrittenPage::Outcome::kNotRead;
      result->reason = input->failure_reason();
      return;
    }
    rewriter.rewrite(page, *parse_url(record.web_href()), targets_->local_path(n), *targets_,
                     &result->links, &result->bytes, record.charset);
  }

  /// Writes one document into its folder: a page as a worker rewrote it,
  /// anything else copied from the cache. False, with the reason, when it
  /// is not written; the message is given then.
  bool write_document(const CacheRecord& record, std::string_view local_path, RewrittenPage* page,
                      platform::Folder& cache, platform::Folder& folder, std::string* reason) {
    const std::string name(local_path.substr(local_path.rfind('/') + 1));
    const std::string out_path = below(options_.out_dir, local_path);
    const std::string cache_path = below(options_.cache_dir, record.cache_file);
    if (page == nullptr) {
      platform::FileFacts facts;
      platform::OpenFailure failure;
      std::unique_ptr<platform::InputFile> input =
          cache.open_file(record.cache_file, &facts, &failure);
      if (!input) {
        console_.error(cache_path, failure.reason);
        *reason = failure.reason;
        return false;
      }
      if (!folder.copy_into_new_file(*input, name, reason)) {
        // A copy that failed to read blames the cache file, one that failed
        // to write the tree's.
        const std::string read_failure = input->failure_reason();
        if (!read_failure.empty()) *reason = read_failure;
        console_.error(read_failure.empty() ? out_path : cache_path, *reason);
        return false;
      }
      ++counts_.documents;
      return true;
    }
    if (page->outcome == RewrittenPage::Outcome::kNotRead) {
      console_.error(cache_path, page->reason);
      *reason = page->reason;
      return false;
    }
    if (!write_new_file(folder, name, out_path, page->bytes, console_, reason)) return false;
    ++counts_.documents;
    ++counts_.pages;
    counts_.local_links += page->links.local;
    counts_.web_links += page->links.web;
    if (const TextEncoding* unread = page->links.unread_encoding) {
      ++counts_.pages_read_as_bytes;
      std::vector<std::string>& names = counts_.unread_encodings;
      if (std::find(names.begin(), names.end(), unread->name()) == names.end()) {
        names.emplace_back(unread->name());
      }
    }
    return true;
  }

  void write_archive(platform::Folder& cache) {
    WarcExport archive = write_warc(
        options_.warc_file, records_, header_line_, cache, options_.cache_dir, system_,
        [&](std::size_t done, std::size_t total) { console_.progress("archiving", done, total); });
    for (const auto& [path, reason] : archive.errors) console_.error(path, reason);
    if (archive.complete) {
      counts_.warc_file = options_.warc_file;
      counts_.warc_records = archive.records;
    }
  }

  void write_top_files(platform::Folder& out) {
    for (const CacheRecord& record : records_) ++counts_.skipped[static_cast<int>(record.skipped)];
    std::string reason;
    write_new_file(
        out, kStartPageName, below(options_.out_dir, kStartPageName),
        [&](const PieceSink& write) {
          return write_start_page(records_, local_path_of_record(), counts_, write);
        },
        console_, &reason);
    write_new_file(
        out, kManifestName, below(options_.out_dir, kManifestName),
        [&](const PieceSink& write) {
          return write_manifest(records_, local_path_of_record(), write);
        },
        console_, &reason);
  }

  /// A record's local path, empty when it has no file.
  LocalPathOfRecord local_path_of_record() const {
    return [this](std::size_t n) -> std::string_view {
      if (records_[n].skipped != SkipReason::kNone) return {};
      return targets_->local_path(static_cast<std::uint32_t>(n));
    };
  }

  void print_summary() {
    // Without a tree, a record is skipped when it is not in the archive: a
    // second capture of an address is.
    if (options_.out_dir.empty()) {
      for (const CacheRecord& record : records_) {
        if (record.skipped != SkipReason::kDuplicate) {
          ++counts_.skipped[static_cast<int>(record.skipped)];
        }
      }
    }
    std::string summary;
    if (!options_.out_dir.empty()) {
      summary += std::to_string(counts_.documents) + " documents written to " +
                 platform::printable_name(options_.out_dir) + ", " + std::to_string(counts_.pages) +
                 " pages rewritten: " + std::to_string(counts_.local_links) +
                 " links made local, " + std::to_string(counts_.web_links) + " left to the web\n";
      if (counts_.pages_read_as_bytes > 0) {
        std::string names;
        for (const std::string& name : counts_.unread_encodings) {
          names += (names.empty() ? "" : ", ") + name;
        }
        summary += std::to_string(counts_.pages_read_as_bytes) + " pages in encodings not read (" +
                   names + "): their links read as bytes\n";
      }
    }
    static const char* const kReasons[kSkipReasons] = {"",
                                                       "no web address",
                                                       "cut short",
                                                       "unsafe cache file name",
                                                       "cache file missing",
                                                       "cache file unreadable",
                                                       "same address as an earlier record",
                                                       "not written"};
    std::string skipped;
    std::size_t skipped_count = 0;
    for (int reason = 1; reason < kSkipReasons; ++reason) {
      if (counts_.skipped[reason] == 0) continue;
      skipped += (skipped.empty() ? "" : ", ") + std::to_string(counts_.skipped[reason]) + " " +
                 kReasons[reason];
      skipped_count += counts_.skipped[reason];
    }
    if (!options_.out_dir.empty() || skipped_count > 0) {
      summary += std::to_string(skipped_count) + " of " + std::to_string(records_.size()) +
                 " records skipped" + (skipped.empty() ? "" : ": " + skipped) + "\n";
    }
    if (!counts_.warc_file.empty()) {
      summary += "web archive " + platform::printable_name(counts_.warc_file) + " written, " +
                 std::to_string(counts_.warc_records) + " records\n";
    }
    system_.write_output(summary);
  }

  const Options& options_;
  platform::TreePlatform& system_;
  Console console_;
  std::vector<CacheRecord> records_;
  std::optional<LinkTargets> targets_;  ///< each document's address and local path, once laid out
  std::string header_line_;
  ExportCounts counts_;
};

}  // namespace

int run_cachetree(const std::vector<std::string>& arguments, platform::TreePlatform& system) {
  Options options;
  std::string problem;
  switch (parse_command_line(arguments, &options, &problem)) {
    case Command::kHelp: {
      Console console(system, true);
      system.write_output(std::string(kUsage) + kHelpText);
      return finish_output(system, console);
    }
    case Command::kVersion: {
      Console console(system, true);
      system.write_output(std::string(kProgramName) + " " + kVersion + "\n");
      return finish_output(system, console);
    }
    case Command::kUsageError:
      system.write_error(std::string(kProgramName) + ": " + problem + "\n" + kUsage);
      return kExitUsage;
    case Command::kRun:
      break;
  }
  return ExportRun(options, system).run();
}

}  // namespace tree_export
