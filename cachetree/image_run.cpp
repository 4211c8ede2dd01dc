#include "cachetree/image_run.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "archive/warc_writer.h"
#include "cachetree/cachetree_run.h"
#include "cachetree/image_platform.h"
#include "disk_image/disk_image.h"
#include "platform/exit_status.h"
#include "platform/whole_file.h"
#include "text/ascii.h"
#include "text/printable_name.h"
#include "tree_export/cache_folder.h"
#include "tree_export/cache_records.h"
#include "tree_export/export_console.h"
#include "tree_export/export_run.h"
#include "tree_export/portable_name.h"
#include "tree_export/start_page.h"
#include "tree_export/tree_files.h"
#include "tree_export/unfinished_export.h"
#include "web/content_type.h"

namespace cachetree {
namespace {

// The messages of cachetree on a disk image; the others are the run's.
constexpr char kNoCache[] = "no folder of the image holds an index.lst";
constexpr char kUnnamedNote[] = "recovered without an address, named by no record: ";
/// Between a deleted name and the file it is written as, where they differ.
constexpr char kWrittenAs[] = " as ";
/// The mark of an unfinished export of several caches of an image: its
/// first lines, by which a rerun knows it, then the image, a line for each
/// cache and the options.
constexpr char kCachesFirstLine[] =
    "This folder is an export by cachetree of the caches of a disk image that has not "
    "finished.\n";
constexpr char kCachesHow[] = "Run the same command again to finish it.\n";
constexpr char kImageLine[] = "image: ";
constexpr char kCacheLine[] = "cache: ";
constexpr char kOptionsLine[] = "options:";
/// Room in a mark for other options than this run's.
constexpr std::size_t kMaxOptionsBytes = 4096;
constexpr char kOtherCaches[] =
    "an unfinished export of other caches: finish it with their disk image, or export into "
    "another folder";
constexpr char kCachesUnfinishedStart[] = "the export of the caches to ";
constexpr char kCachesUnfinishedNote[] =
    " is unfinished: run the same command again to finish it\n";

/// "1997-06-01 18:00:17 UTC".
std::string utc_time(std::int64_t seconds) {
  const std::string text = tree_export::display_time(seconds);
  return text.empty() ? "?" : text + " UTC";
}

/// How a found cache is named in messages: "partition 1, /WTALK/CACHE".
std::string cache_title(const disk_image::FoundCache& cache) {
  return (cache.partition.empty() ? "" : "partition " + cache.partition + ", ") + cache.path;
}

/// A folder name of the caches' OUT_DIR is no longer than the tree's.
constexpr std::size_t kMaxCacheFolderBytes = 48;

/// The folder of OUT_DIR a cache goes into when the image holds several:
/// "p1_WTALK_CACHE", of letters, digits, '.', '-' and '_', portable as the
/// tree's names are (no dot at its end, no device name, no more than 48
/// bytes) and never hidden: a name that would begin with a dot keeps the
/// '_' of the path's first '/'.
std::string cache_folder_name(const disk_image::FoundCache& cache) {
  std::string name = cache.partition.empty() ? "" : "p" + cache.partition;
  std::string path = cache.path == "/" ? "/root" : cache.path;
  for (char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-';
    name += plain ? c : '_';
  }
  if (name.size() > 1 && name[0] == '_' && name[1] != '.') name.erase(0, 1);
  tree_export::make_portable(&name);
  if (name.size() > kMaxCacheFolderBytes) {
    name = tree_export::fit_name(name, tree_export::hash_mark(name), {}, kMaxCacheFolderBytes);
  }
  return name;
}

/// The folders of OUT_DIR for the caches, in their order: unique by their
/// case keys, a later one "-2", "-3", ....
std::vector<std::string> cache_folder_names(const std::vector<disk_image::FoundCache>& caches) {
  std::vector<std::string> folders;
  std::vector<std::string> keys;
  for (const disk_image::FoundCache& cache : caches) {
    const std::string base = cache_folder_name(cache);
    std::string name = base;
    std::string key;
    for (int n = 2;; ++n) {
      key.clear();
      tree_export::append_case_key(name, &key);
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) break;
      name = base + "-" + std::to_string(n);
    }
    keys.push_back(key);
    folders.push_back(name);
  }
  return folders;
}

/// The note on FAT's local times, as the summary and the start page give it.
std::string time_note(const disk_image::FoundCache& cache, const std::string& zone) {
  if (!cache.local_times) return "";
  return cache.file_system + " keeps local times without a zone: " +
         (zone.empty() ? "taken as UTC (give the zone with --timezone)"
                       : "taken as " + zone + " (--timezone)");
}

/// A deleted file that no record names, and reads whole.
struct UnnamedFile {
  std::string name;  ///< as its entry holds it
  std::string type;  ///< by its content
  std::size_t entry = 0;  ///< its index among the folder's deleted files
};

/// What the deleted entries of a cache's folder hold for its index.
struct DeletedFacts {
  std::vector<std::string> recovered;  ///< records' cache files taken from deleted entries
  /// Records' cache files whose entries do not read whole.
  std::vector<std::string> not_recoverable;
  std::size_t found = 0;  ///< deleted files in the folder
  /// The deleted files no record names (nor the index), each that reads
  /// whole with its type by its content.
  std::vector<UnnamedFile> unnamed;
  std::vector<std::string> unnamed_lost;  ///< those that do not read whole
};

/// The type of deleted file `entry` of cache `which` by its first bytes, or
/// empty when it cannot be read.
std::string type_by_content(disk_image::DiskImage& image, std::size_t which, std::size_t entry) {
  platform::FileFacts facts;
  platform::OpenFailure failure;
  std::unique_ptr<platform::InputFile> file =
      image.open_deleted_file(which, entry, &facts, &failure);
  if (!file) return "";
  std::string bytes;
  if (!platform::read_up_to(*file, web::kSniffedBytes, &bytes)) return "";
  return web::content_type_of("", bytes).mime;
}

/// The cache's index and what of it is in the folder.
struct CacheSurvey {
  std::size_t records = 0;
  std::int64_t first = 0, last = 0;  ///< the range of its cache files' times
  bool dated = false;
  DeletedFacts deleted;
};

CacheSurvey survey(disk_image::DiskImage& image, std::size_t which, bool read_deleted) {
  CacheSurvey result;
  std::string reason;
  std::unique_ptr<platform::Folder> folder = image.open_cache(which, &reason);
  if (!folder) return result;
  std::vector<platform::FolderEntry> live;
  folder->list(&live, &reason);
  const std::vector<disk_image::DeletedFile> deleted = image.deleted_files(which);
  result.deleted.found = deleted.size();
  platform::ListingOnDemand names([&] {
    platform::NameLookup lookup;
    std::string unlisted;
    folder->list_names_in_any_case(&lookup, &unlisted);
    return lookup;
  });
  tree_export::NameInFolder found;
  platform::FileFacts facts;
  platform::OpenFailure failure;
  std::unique_ptr<platform::InputFile> index =
      tree_export::open_in_any_case(*folder, names, "index.lst", &found, &facts, &failure);
  if (!index) return result;
  const tree_export::CacheIndex read = tree_export::read_cache_index(*index);
  // Each record asks: the names are hashed once, in any case.
  std::unordered_set<std::string> live_names;
  for (const platform::FolderEntry& entry : live) live_names.insert(text::ascii_lowered(entry.name));
  const auto is_live = [&](const std::string& name) {
    return live_names.count(text::ascii_lowered(name)) != 0;
  };
  for (const tree_export::CacheRecord& record : read.records) {
    if (record.skipped == tree_export::SkipReason::kCutShort) continue;
    ++result.records;
    if (record.cache_file.empty() || is_live(record.cache_file)) {
      platform::FileFacts file;
      platform::OpenFailure missing;
      if (tree_export::open_in_any_case(*folder, names, record.cache_file, &found, &file,
                                        &missing)) {
        result.first = result.dated ? std::min(result.first, file.modified) : file.modified;
        result.last = result.dated ? std::max(result.last, file.modified) : file.modified;
        result.dated = true;
      }
      continue;
    }
    // The one deleted entry that could be the name, as the folder takes it.
    const disk_image::DeletedMatch match = disk_image::match_deleted(deleted, record.cache_file);
    if (!match.found && !match.several) continue;
    (match.found && deleted[match.which].recoverable && read_deleted
         ? result.deleted.recovered
         : result.deleted.not_recoverable)
        .push_back(record.cache_file);
  }
  if (!read_deleted) return result;
  for (std::size_t n = 0; n < deleted.size(); ++n) {
    const disk_image::DeletedFile& file = deleted[n];
    const bool named = disk_image::is_deleted_form_of(file.name, "index.lst") ||
                       std::any_of(read.records.begin(), read.records.end(),
                                   [&](const tree_export::CacheRecord& r) {
                                     return disk_image::is_deleted_form_of(file.name, r.cache_file);
                                   });
    if (named) continue;
    const std::string type = file.recoverable ? type_by_content(image, which, n) : "";
    if (type.empty()) {
      result.deleted.unnamed_lost.push_back(file.name);
    } else {
      result.deleted.unnamed.push_back({file.name, type, n});
    }
  }
  return result;
}

/// The notes on a cache's deleted files, for the summary and the start page.
std::vector<std::string> deleted_notes(const DeletedFacts& facts, bool read_deleted) {
  std::vector<std::string> notes;
  if (facts.found == 0) return notes;
  notes.push_back(tree_export::counted(facts.found, "deleted file", "deleted files") +
                  " found in the cache folder" +
                  (read_deleted ? "" : " (read them with --deleted)"));
  const auto joined = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
      text += (text.empty() ? "" : ", ") + text::printable_name(name);
    return text;
  };
  if (read_deleted && !facts.recovered.empty()) {
    notes.push_back("recovered from deleted entries: " + joined(facts.recovered));
  }
  if (read_deleted && !facts.not_recoverable.empty()) {
    notes.push_back(std::string(disk_image::kNotRecoverable) + ": " +
                    joined(facts.not_recoverable));
  }
  if (!facts.unnamed.empty()) {
    std::vector<std::string> names;
    for (const UnnamedFile& file : facts.unnamed) names.push_back(file.name);
    const std::vector<std::string> written = tree_export::recovered_names(names);
    std::string files;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string path = std::string(tree_export::kRecoveredFolder) + "/" + written[i];
      files +=
          (files.empty() ? "" : ", ") +
          (written[i] == names[i] ? path : text::printable_name(names[i]) + kWrittenAs + path) +
          " (" + facts.unnamed[i].type + ")";
    }
    notes.push_back(kUnnamedNote + files);
  }
  if (!facts.unnamed_lost.empty()) {
    notes.push_back(std::string(disk_image::kNotRecoverable) +
                    ", named by no record: " + joined(facts.unnamed_lost));
  }
  return notes;
}

/// Reports the failure of `path` on `console`; the exit status it gives.
int failure(tree_export::Console& console, const std::string& path, const std::string& reason) {
  console.error(path, reason);
  return platform::kExitFailure;
}

/// Writes out standard output; the exit status of a run that came to
/// `status` and reported on `console`.
int finish(platform::System& system, tree_export::Console& console, int status) {
  return std::max(status, tree_export::finish_output(system, console));
}

/// Prints each cache of the image: partition, path, records, dates.
int list_caches(platform::System& system, tree_export::Console& console,
                disk_image::DiskImage& image, const ImageOptions& options) {
  const std::vector<disk_image::FoundCache>& caches = image.caches();
  for (std::size_t i = 0; i < caches.size(); ++i) {
    const disk_image::FoundCache& cache = caches[i];
    const CacheSurvey found = survey(image, i, options.deleted);
    std::string line = text::printable_name(cache_title(cache)) + " (" + cache.file_system +
                       (cache.folder_deleted ? ", deleted folder" : "") +
                       (cache.index_deleted ? ", deleted index" : "") +
                       "): " + tree_export::counted(found.records, "record", "records");
    if (found.dated) line += ", " + utc_time(found.first) + " to " + utc_time(found.last);
    if (found.deleted.found > 0) {
      line += ", " + tree_export::counted(found.deleted.found, "deleted file", "deleted files");
    }
    system.console().write_output(line + "\n");
  }
  // In which zone the times of each file system that keeps local ones
  // were taken, once for each kind; then what of the image was passed
  // over, and why.
  std::vector<std::string> zones;
  for (const disk_image::FoundCache& cache : caches) {
    const std::string note = time_note(cache, options.zone.value_or(""));
    if (!note.empty() && std::find(zones.begin(), zones.end(), note) == zones.end()) {
      zones.push_back(note);
      system.console().write_output(note + "\n");
    }
  }
  for (const std::string& note : image.notes()) {
    system.console().write_output(text::printable_name(note) + "\n");
  }
  return finish(system, console, platform::kExitNormal);
}

/// The options of the image that shape the files written, for the mark of
/// an unfinished export.
std::vector<std::string> source_options(const ImageOptions& options) {
  std::vector<std::string> shaping;
  if (options.zone) shaping.push_back("--timezone " + *options.zone);
  if (options.deleted) shaping.push_back("--deleted");
  return shaping;
}

/// The export of an image's caches, one or several.
class ImageExport {
 public:
  ImageExport(platform::System& system, tree_export::Console& console, const CommandLine& line,
              DiskImages images, disk_image::DiskImage& image)
      : system_(system),
        console_(console),
        line_(line),
        images_(images),
        image_(image),
        image_path_(line.operands[0]),
        through_(system, image, image_path_) {}

  /// Exports cache `which` into `out_dir` (none when empty), as the run on a
  /// cache folder does; `part`: it is one of several of an unfinished
  /// export, and `finished` then says whether its folder is whole.
  int export_one(std::size_t which, const std::string& out_dir, bool part, bool* finished) {
    const disk_image::FoundCache& cache = image_.caches()[which];
    std::vector<std::string> operands = {cache_source(image_path_, cache)};
    if (!out_dir.empty()) operands.push_back(out_dir);
    tree_export::ExportOptions run = line_.options;
    std::string problem;
    if (!take_folders(line_, operands, &run, &problem)) {
      return refuse_command_line(problem, images_, system_);
    }
    run.source_notes = image_.notes();
    const std::string note = time_note(cache, zone());
    if (!note.empty()) run.source_notes.push_back(note);
    CacheSurvey found = survey(image_, which, line_.image.deleted);
    // The files no record names go into the tree alone.
    if (out_dir.empty()) found.deleted.unnamed.clear();
    for (const std::string& text : deleted_notes(found.deleted, line_.image.deleted)) {
      run.source_notes.push_back(text);
    }
    run.source_options = source_options(line_.image);
    disk_image::DiskImage& image = image_;
    for (const UnnamedFile& file : found.deleted.unnamed) {
      const std::size_t entry = file.entry;
      run.recovered_files.push_back(
          {file.name, [&image, which, entry](platform::FileFacts* facts,
                                             platform::OpenFailure* failure) {
             return image.open_deleted_file(which, entry, facts, failure);
           }});
    }
    run.may_be_finished = part;
    return tree_export::export_cache(run, through_, finished);
  }

  /// Exports every cache into its folder of `out_dir`, under one start
  /// page. OUT_DIR is marked until every cache's folder is whole and the
  /// page is written; the same command finishes an export so marked.
  int export_all(const std::string& out_dir) {
    const std::vector<disk_image::FoundCache>& caches = image_.caches();
    const std::vector<std::string> folders = cache_folder_names(caches);
    const std::string mark = caches_mark(folders);
    std::string reason;
    bool holds_anything = false;
    std::unique_ptr<platform::Folder> out =
        system_.open_output_folder(out_dir, &holds_anything, &reason);
    if (!out) return failure(console_, out_dir, reason);
    const tree_export::FilePlace mark_place = top_file(*out, out_dir, tree_export::kUnfinishedName);
    if (!holds_anything &&
        !tree_export::write_new_file(mark_place, mark, nullptr, console_, &reason)) {
      return platform::kExitFailure;
    }
    if (holds_anything && !can_finish(*out, out_dir, mark, folders)) {
      return platform::kExitFailure;
    }
    int status = platform::kExitNormal;
    bool all_finished = true;
    for (std::size_t i = 0; i < caches.size(); ++i) {
      bool finished = false;
      status = std::max(status, export_one(i, tree_export::below(out_dir, folders[i]),
                                           holds_anything, &finished));
      all_finished = all_finished && finished;
    }
    const std::string page = caches_page(folders);
    const tree_export::FilePlace page_place = top_file(*out, out_dir, tree_export::kStartPageName);
    const std::string& page_path = page_place.path;
    if (all_finished && put_page(page_place, page) &&
        tree_export::UnfinishedExport(out_dir, console_)
            .holds(page_place, tree_export::ExpectedFile::bytes_of(page, nullptr), &reason)) {
      if (out->remove_file(tree_export::kUnfinishedName, &reason)) {
        system_.console().write_output("open " + text::printable_name(page_path) + "\n");
        return finish(system_, console_, status);
      }
      failure(console_, mark_place.path, reason);
    }
    system_.console().write_output(kCachesUnfinishedStart + text::printable_name(out_dir) +
                                   kCachesUnfinishedNote);
    return finish(system_, console_, platform::kExitFailure);
  }

 private:
  std::string zone() const { return line_.image.zone.value_or(""); }

  /// The mark of an unfinished export of the image's caches: a note for a
  /// person, the image as given, each cache's folder and path, and the
  /// options that shape the files written.
  std::string caches_mark(const std::vector<std::string>& folders) const {
    std::string mark = std::string(kCachesFirstLine) + kCachesHow + kImageLine + image_path_ + "\n";
    for (std::size_t i = 0; i < folders.size(); ++i) {
      mark += kCacheLine + folders[i] + " " + cache_title(image_.caches()[i]) + "\n";
    }
    tree_export::ExportOptions shape = line_.options;
    shape.source_options = source_options(line_.image);
    const std::string options = tree_export::shaping_options(shape);
    return mark + kOptionsLine + (options.empty() ? "" : " " + options) + "\n";
  }

  /// Whether OUT_DIR, which holds something, is an unfinished export of
  /// these caches with these options (`mark` is this run's), holding only
  /// what it writes: its folders, its mark and its start page. A file
  /// written aside that a killed run left goes. Reported when not.
  bool can_finish(platform::Folder& out, const std::string& out_dir, const std::string& mark,
                  const std::vector<std::string>& folders) {
    std::string there;
    platform::FileFacts facts;
    platform::OpenFailure failure_to_open;
    std::unique_ptr<platform::InputFile> file =
        out.open_file(tree_export::kUnfinishedName, &facts, &failure_to_open);
    if (file && facts.size <= mark.size() + kMaxOptionsBytes &&
        !platform::read_whole(*file, &there)) {
      failure(console_, tree_export::below(out_dir, tree_export::kUnfinishedName),
              file->failure_reason());
      return false;
    }
    const std::size_t caches_at = there.find(std::string("\n") + kCacheLine);
    const std::size_t options_at = there.rfind(std::string("\n") + kOptionsLine);
    const std::size_t mine_at = mark.find(std::string("\n") + kCacheLine);
    const std::size_t my_options_at = mark.rfind(std::string("\n") + kOptionsLine);
    if (there.rfind(kCachesFirstLine, 0) != 0 || caches_at == std::string::npos ||
        options_at == std::string::npos || options_at < caches_at) {
      failure(console_, out_dir, tree_export::kNotEmpty);
      return false;
    }
    if (there.compare(caches_at, options_at - caches_at, mark, mine_at, my_options_at - mine_at) !=
        0) {
      failure(console_, out_dir, kOtherCaches);
      return false;
    }
    const auto options_of = [](const std::string& text, std::size_t at) {
      std::string options = text.substr(at + 1 + std::strlen(kOptionsLine));
      if (!options.empty() && options.back() == '\n') options.pop_back();
      if (!options.empty() && options[0] == ' ') options.erase(0, 1);
      return options;
    };
    const std::string marked = options_of(there, options_at);
    const std::string given = options_of(mark, my_options_at);
    if (marked != given) {
      failure(console_, out_dir, tree_export::other_options_reason(marked, given));
      return false;
    }
    return holds_only_its_own(out, out_dir, folders);
  }

  /// Whether the top of an unfinished export of the caches holds nothing
  /// but the caches' folders, the mark and the start page; each other name
  /// is reported. Files written aside that a killed run left go.
  bool holds_only_its_own(platform::Folder& out, const std::string& out_dir,
                          const std::vector<std::string>& folders) {
    using Kind = platform::FolderEntry::Kind;
    std::vector<platform::FolderEntry> entries;
    std::string reason;
    if (!out.list(&entries, &reason)) {
      failure(console_, out_dir, reason);
      return false;
    }
    std::vector<std::string> leftovers;
    bool own = true;
    for (const platform::FolderEntry& entry : entries) {
      const bool folder = entry.kind == Kind::kFolder &&
                          std::find(folders.begin(), folders.end(), entry.name) != folders.end();
      const bool top_file = entry.kind == Kind::kFile &&
                            (entry.name == tree_export::kUnfinishedName ||
                             entry.name == tree_export::kStartPageName);
      if (folder || top_file) continue;
      if (entry.kind == Kind::kFile && platform::is_temporary_tree_file_name(entry.name)) {
        leftovers.push_back(entry.name);
        continue;
      }
      failure(console_, tree_export::below(out_dir, entry.name), tree_export::kNotOfThisExport);
      own = false;
    }
    if (!own) return false;
    for (const std::string& name : leftovers) {
      if (!out.remove_file(name, &reason))
        failure(console_, tree_export::below(out_dir, name), reason);
    }
    return true;
  }

  /// OUT_DIR/@index.html, which leads to the start page of each cache.
  std::string caches_page(const std::vector<std::string>& folders) const {
    const std::vector<disk_image::FoundCache>& caches = image_.caches();
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Caches of " +
        tree_export::html_text(image_path_) + "</title>\n</head>\n<body>\n<h1>Caches of " +
        tree_export::html_text(image_path_) + "</h1>\n<ul>\n";
    std::string notes;
    for (std::size_t i = 0; i < caches.size(); ++i) {
      page += "<li><a href=\"" + folders[i] + "/@index.html\">" +
              tree_export::html_text(cache_title(caches[i])) + "</a> (" + caches[i].file_system + ")</li>\n";
      const std::string note = time_note(caches[i], zone());
      if (!note.empty() && notes.find(note) == std::string::npos) {
        notes += "<p class=\"note\">" + tree_export::html_text(note) + "</p>\n";
      }
    }
    return page + "</ul>\n" + notes + "</body>\n</html>\n";
  }

  /// A file at the top of OUT_DIR, `out`.
  static tree_export::FilePlace top_file(platform::Folder& out, const std::string& out_dir,
                                         const char* name) {
    return {out, name, name, tree_export::below(out_dir, name)};
  }

  /// Writes the start page unless a run cut short at its very end left it
  /// there; false, reported, when it cannot be written.
  bool put_page(const tree_export::FilePlace& place, const std::string& page) {
    platform::FileFacts facts;
    platform::OpenFailure missing;
    if (place.folder.open_file(place.name, &facts, &missing)) return true;
    std::string reason;
    return tree_export::write_new_file(place, page, nullptr, console_, &reason);
  }

  platform::System& system_;
  tree_export::Console& console_;
  const CommandLine& line_;
  DiskImages images_;
  disk_image::DiskImage& image_;
  std::string image_path_;
  ImagePlatform through_;
};

/// The cache that --cache names: its partition (empty for any) and its
/// path from the root of its file system.
struct CacheChoice {
  std::string partition;
  std::string path;
};

/// --cache as --list shows it ("/WTALK/CACHE", "2:/WTALK/CACHE") or as a
/// user may give it: relative, with a slash at its end, or in DOS form
/// ("C:\WTALK\CACHE", whose drive letter names no partition of the image).
CacheChoice cache_choice(std::string given) {
  CacheChoice choice;
  const std::size_t colon = given.find(':');
  if (colon != std::string::npos && colon > 0 &&
      std::all_of(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(colon),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    choice.partition = given.substr(0, colon);
    given.erase(0, colon + 1);
  }
  if (given.size() >= 2 && text::is_ascii_letter(given[0]) && given[1] == ':') given.erase(0, 2);
  std::replace(given.begin(), given.end(), '\\', '/');
  for (const char c : given) {
    if (c != '/' || choice.path.empty() || choice.path.back() != '/') choice.path += c;
  }
  if (choice.path.empty() || choice.path[0] != '/') choice.path.insert(0, "/");
  if (choice.path.size() > 1 && choice.path.back() == '/') choice.path.pop_back();
  return choice;
}

/// The caches that `cache` (--cache, when given) names: all without it;
/// those whose path is the one given, or else those whose path is it in
/// another letter case, as DOS would find it.
std::vector<std::size_t> chosen_caches(const std::vector<disk_image::FoundCache>& caches,
                                       const std::optional<std::string>& cache) {
  std::vector<std::size_t> exact, any_case;
  const CacheChoice choice = cache_choice(cache.value_or(""));
  for (std::size_t i = 0; i < caches.size(); ++i) {
    if (!choice.partition.empty() && choice.partition != caches[i].partition) continue;
    if (!cache || caches[i].path == choice.path) exact.push_back(i);
    if (text::same_ignoring_ascii_case(caches[i].path, choice.path)) any_case.push_back(i);
  }
  return exact.empty() ? any_case : exact;
}

int run_image(platform::System& system, const CommandLine& line, DiskImages images) {
  const ImageOptions& options = line.image;
  const std::string& image_path = line.operands[0];
  std::string reason;
  if (!disk_image::set_local_time_zone(options.zone.value_or(""), &reason)) {
    return refuse_command_line(reason, images, system);
  }
  tree_export::Console console(system, true);
  std::unique_ptr<disk_image::DiskImage> image =
      disk_image::DiskImage::open(image_path, options.deleted, &reason);
  if (!image) return failure(console, image_path, reason);
  const std::vector<disk_image::FoundCache>& caches = image->caches();
  const std::vector<std::size_t> chosen = chosen_caches(caches, options.cache);
  if (caches.empty()) {
    return failure(
        console, image_path,
        std::string(kNoCache) + (options.deleted ? "" : " (deleted ones are read with --deleted)"));
  }
  if (chosen.empty()) {
    return failure(console, image_path, "no cache of the path " + *options.cache + " (see --list)");
  }
  if (options.list) return list_caches(system, console, *image, options);
  if (options.cache && chosen.size() > 1) {
    return failure(console, image_path,
                   "several partitions hold " + *options.cache + ": give PARTITION:PATH");
  }
  ImageExport run(system, console, line, images, *image);
  const std::string out_dir = line.operands.size() > 1 ? line.operands[1] : "";
  if (chosen.size() == 1) return run.export_one(chosen[0], out_dir, false, nullptr);
  if (out_dir.empty() || line.warc_given || line.wacz_given) {
    return refuse_command_line(
        "the image holds several caches: give OUT_DIR and no --warc or --wacz, or pick one "
        "with --cache (see --list)",
        images, system);
  }
  return run.export_all(out_dir);
}

}  // namespace

int run(const std::vector<std::string>& arguments, platform::System& system) {
  const DiskImages images = disk_image::reads_images() ? DiskImages::kRead : DiskImages::kNotRead;
  CommandLine line = parse_command_line(arguments);
  // A path to the index itself names its folder, which is no image.
  if (!line.operands.empty()) line.operands[0] = tree_export::cache_folder_of(line.operands[0]);
  const bool image = line.command == Command::kRun && !line.operands.empty() &&
                     !line.operands[0].empty() && disk_image::reads_images() &&
                     system.is_file(line.operands[0]);
  if (!image) return run_cachetree(line, images, system);
  if (line.image.list && line.operands.size() != 1) {
    return refuse_command_line("--list takes the IMAGE alone", images, system);
  }
  return run_image(system, line, images);
}

}  // namespace cachetree
