#include "cachetree/image_run.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "archive/warc_writer.h"
#include "cachetree/cachetree_run.h"
#include "cachetree/image_platform.h"
#include "disk_image/disk_image.h"
#include "platform/exit_status.h"
#include "text/printable_name.h"
#include "tree_export/cache_records.h"
#include "tree_export/export_run.h"
#include "tree_export/start_page.h"
#include "web/content_type.h"

namespace cachetree {
namespace {

// The messages of cachetree on a disk image; the others are the run's.
constexpr char kProgramName[] = "cachetree";
constexpr char kNoCache[] = "no folder of the image holds an index.lst";
/// The folder of OUT_DIR for the deleted files that no record names.
constexpr char kRecoveredFolder[] = "@recovered";

/// "1997-06-01 18:00:17 UTC".
std::string display_time(std::int64_t seconds) {
  std::string text = tree_export::warc_date(seconds).value_or("");
  if (text.empty()) return "?";
  text[10] = ' ';
  text.back() = ' ';
  return text + "UTC";
}

/// How a found cache is named in messages: "partition 1, /WTALK/CACHE".
std::string cache_title(const disk_image::FoundCache& cache) {
  return (cache.partition.empty() ? "" : "partition " + cache.partition + ", ") + cache.path;
}

/// The folder of OUT_DIR a cache goes into when the image holds several:
/// "p1_WTALK_CACHE", of letters, digits, '.', '-' and '_' only.
std::string cache_folder_name(const disk_image::FoundCache& cache) {
  std::string name = cache.partition.empty() ? "" : "p" + cache.partition;
  std::string path = cache.path == "/" ? "/root" : cache.path;
  for (char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-';
    name += plain ? c : '_';
  }
  if (name[0] == '_') name.erase(0, 1);
  return name;
}

std::string html_text(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

/// The note on FAT's local times, as the summary and the start page give it.
std::string time_note(const disk_image::FoundCache& cache, const std::string& zone) {
  if (!cache.local_times) return "";
  return cache.file_system + " keeps local times without a zone: " +
         (zone.empty() ? "taken as UTC (give the zone with --timezone)"
                       : "taken as " + zone + " (--timezone)");
}

/// What the deleted entries of a cache's folder hold for its index.
struct DeletedFacts {
  std::vector<std::string> recovered;  ///< records' cache files taken from deleted entries
  /// Records' cache files whose entries do not read whole.
  std::vector<std::string> not_recoverable;
  std::size_t found = 0;  ///< deleted files in the folder
  /// The deleted files no record names (nor the index), each that reads
  /// whole with its type by its content.
  std::vector<std::pair<std::string, std::string>> unnamed;
  std::vector<std::string> unnamed_lost;  ///< those that do not read whole
};

/// The type of a file by its first bytes, or empty when it cannot be read.
std::string type_by_content(platform::Folder& folder, const std::string& name) {
  platform::FileFacts facts;
  platform::OpenFailure failure;
  std::unique_ptr<platform::InputFile> file = folder.open_file(name, &facts, &failure);
  if (!file) return "";
  std::string bytes(tree_export::kSniffedBytes, '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    const long got =
        file->read(reinterpret_cast<unsigned char*>(&bytes[have]), bytes.size() - have);
    if (got < 0) return "";
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return tree_export::content_type_of("", bytes).mime;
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
  const auto is_live = [&](const std::string& name) {
    return std::any_of(live.begin(), live.end(), [&](const platform::FolderEntry& entry) {
      return disk_image::equal_ignoring_ascii_case(entry.name, name);
    });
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
  for (const disk_image::DeletedFile& file : deleted) {
    const bool named = disk_image::is_deleted_form_of(file.name, "index.lst") ||
                       std::any_of(read.records.begin(), read.records.end(),
                                   [&](const tree_export::CacheRecord& r) {
                                     return disk_image::is_deleted_form_of(file.name, r.cache_file);
                                   });
    if (named) continue;
    const std::string type = file.recoverable ? type_by_content(*folder, file.name) : "";
    if (type.empty()) {
      result.deleted.unnamed_lost.push_back(file.name);
    } else {
      result.deleted.unnamed.emplace_back(file.name, type);
    }
  }
  return result;
}

/// The notes on a cache's deleted files, for the summary and the start page.
std::vector<std::string> deleted_notes(const DeletedFacts& facts, bool read_deleted) {
  std::vector<std::string> notes;
  if (facts.found == 0) return notes;
  notes.push_back(std::to_string(facts.found) + " deleted " +
                  (facts.found == 1 ? "file" : "files") + " found in the cache folder" +
                  (read_deleted ? "" : " (read them with --deleted)"));
  const auto joined = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
      text += (text.empty() ? "" : ", ") + platform::printable_name(name);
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
    std::string files;
    for (const auto& [name, type] : facts.unnamed) {
      files += (files.empty() ? "" : ", ") + std::string(kRecoveredFolder) + "/" +
               platform::printable_name(name) + " (" + type + ")";
    }
    notes.push_back("recovered without an address, named by no record: " + files);
  }
  if (!facts.unnamed_lost.empty()) {
    notes.push_back(std::string(disk_image::kNotRecoverable) +
                    ", named by no record: " + joined(facts.unnamed_lost));
  }
  return notes;
}

int failure(platform::System& system, const std::string& path, const std::string& reason) {
  system.console().write_error(std::string(kProgramName) + ": " + platform::printable_name(path) +
                               ": " + reason + "\n");
  return platform::kExitFailure;
}

int finish(platform::System& system, int status) {
  std::string reason;
  if (!system.console().flush_output(&reason)) {
    system.console().write_error(std::string(kProgramName) + ": standard output: " + reason + "\n");
    return platform::kExitFailure;
  }
  return status;
}

/// Prints each cache of the image: partition, path, records, dates.
int list_caches(platform::System& system, disk_image::DiskImage& image,
                const ImageOptions& options) {
  const std::vector<disk_image::FoundCache>& caches = image.caches();
  for (std::size_t i = 0; i < caches.size(); ++i) {
    const disk_image::FoundCache& cache = caches[i];
    const CacheSurvey found = survey(image, i, options.deleted);
    std::string line = platform::printable_name(cache_title(cache)) + " (" + cache.file_system +
                       (cache.folder_deleted ? ", deleted folder" : "") +
                       (cache.index_deleted ? ", deleted index" : "") +
                       "): " + std::to_string(found.records) +
                       (found.records == 1 ? " record" : " records");
    if (found.dated) line += ", " + display_time(found.first) + " to " + display_time(found.last);
    if (found.deleted.found > 0) {
      line += ", " + std::to_string(found.deleted.found) + " deleted " +
              (found.deleted.found == 1 ? "file" : "files");
    }
    system.console().write_output(line + "\n");
  }
  return finish(system, platform::kExitNormal);
}

/// Writes OUT_DIR/@index.html, which leads to the start page of each cache.
bool write_caches_page(platform::Folder& out, const std::string& image_path,
                       const std::vector<disk_image::FoundCache>& caches,
                       const std::vector<std::string>& folders, const std::string& zone,
                       std::string* reason) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Caches of " +
      html_text(image_path) + "</title>\n</head>\n<body>\n<h1>Caches of " + html_text(image_path) +
      "</h1>\n<ul>\n";
  std::string notes;
  for (std::size_t i = 0; i < caches.size(); ++i) {
    page += "<li><a href=\"" + folders[i] + "/@index.html\">" + html_text(cache_title(caches[i])) +
            "</a> (" + caches[i].file_system + ")</li>\n";
    const std::string note = time_note(caches[i], zone);
    if (!note.empty() && notes.find(note) == std::string::npos) {
      notes += "<p class=\"note\">" + html_text(note) + "</p>\n";
    }
  }
  page += "</ul>\n" + notes + "</body>\n</html>\n";
  std::unique_ptr<platform::OutputFile> file =
      out.create_file_aside(tree_export::kStartPageName, reason);
  if (!file) return false;
  if (!file->write(reinterpret_cast<const unsigned char*>(page.data()), page.size()) ||
      !file->close()) {
    *reason = file->failure_reason();
    return false;
  }
  return true;
}

/// Copies the deleted files no record names into OUT_DIR/@recovered, each
/// with its time, once the run has made OUT_DIR.
int write_recovered(platform::System& system, disk_image::DiskImage& image, std::size_t which,
                    const std::string& out_dir,
                    const std::vector<std::pair<std::string, std::string>>& files) {
  std::string reason;
  bool holds_anything = false;
  std::unique_ptr<platform::Folder> out =
      system.open_output_folder(out_dir, &holds_anything, &reason);
  if (!out || !holds_anything) return platform::kExitFailure;  // the run said why
  const std::string folder_path = out_dir + "/" + kRecoveredFolder;
  std::unique_ptr<platform::Folder> recovered = out->make_folder(kRecoveredFolder, &reason);
  if (!recovered) return failure(system, folder_path, reason);
  std::unique_ptr<platform::Folder> cache = image.open_cache(which, &reason);
  if (!cache) return failure(system, cache_source(out_dir, image.caches()[which]), reason);
  int status = platform::kExitNormal;
  for (const auto& file : files) {
    const std::string& name = file.first;
    platform::FileFacts facts;
    platform::OpenFailure missing;
    std::unique_ptr<platform::InputFile> input = cache->open_file(name, &facts, &missing);
    std::unique_ptr<platform::OutputFile> output =
        input ? recovered->copy_aside(*input, name, &reason) : nullptr;
    if (!input) reason = missing.reason;
    if (!output || !output->close()) {
      status =
          failure(system, folder_path + "/" + name, output ? output->failure_reason() : reason);
    }
  }
  return status;
}

int run_image(platform::System& system, const CommandLine& line, DiskImages images) {
  const ImageOptions& options = line.image;
  const std::string& image_path = line.operands[0];
  const std::string zone = options.zone.value_or("");
  std::string reason;
  if (!disk_image::set_local_time_zone(zone, &reason)) {
    return refuse_command_line(reason, images, system);
  }
  std::unique_ptr<disk_image::DiskImage> image =
      disk_image::DiskImage::open(image_path, options.deleted, &reason);
  if (!image) return failure(system, image_path, reason);
  std::vector<std::size_t> chosen;
  const std::vector<disk_image::FoundCache>& caches = image->caches();
  for (std::size_t i = 0; i < caches.size(); ++i) {
    if (!options.cache || caches[i].path == *options.cache ||
        (!caches[i].partition.empty() &&
         caches[i].partition + ":" + caches[i].path == *options.cache)) {
      chosen.push_back(i);
    }
  }
  if (caches.empty()) {
    return failure(
        system, image_path,
        std::string(kNoCache) + (options.deleted ? "" : " (deleted ones are read with --deleted)"));
  }
  if (chosen.empty()) {
    return failure(system, image_path, "no cache of the path " + *options.cache + " (see --list)");
  }
  if (options.list) return list_caches(system, *image, options);
  if (options.cache && chosen.size() > 1) {
    return failure(system, image_path,
                   "several partitions hold " + *options.cache + ": give PARTITION:PATH");
  }

  ImagePlatform through(system, *image, image_path);
  const auto run_one = [&](std::size_t which, const std::string& out_dir) {
    std::vector<std::string> operands = {cache_source(image_path, caches[which])};
    if (!out_dir.empty()) operands.push_back(out_dir);
    tree_export::ExportOptions run = line.options;
    std::string problem;
    if (!take_folders(line, operands, &run, &problem)) {
      return refuse_command_line(problem, images, system);
    }
    const std::string note = time_note(caches[which], zone);
    if (!note.empty()) run.source_notes.push_back(note);
    CacheSurvey found = survey(*image, which, options.deleted);
    // The files no record names go into the tree alone.
    if (out_dir.empty()) found.deleted.unnamed.clear();
    for (const std::string& text : deleted_notes(found.deleted, options.deleted)) {
      run.source_notes.push_back(text);
    }
    const int status = tree_export::export_cache(run, through);
    if (found.deleted.unnamed.empty() || status == platform::kExitUsage) return status;
    return std::max(status,
                    write_recovered(through, *image, which, out_dir, found.deleted.unnamed));
  };
  const std::string out_dir = line.operands.size() > 1 ? line.operands[1] : "";
  if (chosen.size() == 1) return run_one(chosen[0], out_dir);

  if (out_dir.empty() || line.warc_given || line.wacz_given) {
    return refuse_command_line(
        "the image holds several caches: give OUT_DIR and no --warc or --wacz, or pick one "
        "with --cache (see --list)",
        images, system);
  }
  std::unique_ptr<platform::Folder> out = system.make_output_folder(out_dir, &reason);
  if (!out) return failure(system, out_dir, reason);
  std::vector<std::string> folders;
  for (const disk_image::FoundCache& cache : caches) {
    std::string name = cache_folder_name(cache);
    for (int n = 2; std::find(folders.begin(), folders.end(), name) != folders.end(); ++n) {
      name = cache_folder_name(cache) + "-" + std::to_string(n);
    }
    folders.push_back(name);
  }
  int status = platform::kExitNormal;
  for (std::size_t i = 0; i < caches.size(); ++i) {
    status = std::max(status, run_one(i, out_dir + "/" + folders[i]));
  }
  if (!write_caches_page(*out, image_path, caches, folders, zone, &reason)) {
    return failure(system, out_dir + "/" + tree_export::kStartPageName, reason);
  }
  return finish(system, status);
}

}  // namespace

int run(const std::vector<std::string>& arguments, platform::System& system) {
  const DiskImages images = disk_image::reads_images() ? DiskImages::kRead : DiskImages::kNotRead;
  const CommandLine line = parse_command_line(arguments);
  const bool image = line.command == Command::kRun && !line.operands.empty() &&
                     !line.operands[0].empty() && disk_image::is_image_file(line.operands[0]);
  if (!image) return run_cachetree(line, images, system);
  if (line.image.list && line.operands.size() != 1) {
    return refuse_command_line("--list takes the IMAGE alone", images, system);
  }
  return run_image(system, line, images);
}

}  // namespace cachetree
