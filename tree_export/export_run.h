// The run of cachetree: reads a cache directory's index.lst and writes the
// whole cache as a folder tree that mirrors the sites, with the links of its
// pages made local, a start page and a manifest, and as a web archive file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/system.h"
#include "tree_export/unfinished_export.h"  // the refusals and options of an unfinished export
#include "web/text_encoding.h"

namespace tree_export {

/// The folder of OUT_DIR for the files of the source that no record names.
constexpr char kRecoveredFolder[] = "@recovered";

/// A file of the source that no record names, written below
/// OUT_DIR/@recovered with its bytes and its time.
struct RecoveredFile {
  std::string name;  ///< as the source names it, any bytes
  /// Opens it, with its facts; null, and why, when it cannot be read.
  std::function<std::unique_ptr<platform::InputFile>(platform::FileFacts*, platform::OpenFailure*)>
      open;
};

/// What a run exports, and where, as the command line gives it.
struct ExportOptions {
  bool quiet = false;     ///< no progress on a terminal
  std::string warc_file;  ///< the web archive to write, empty for none
  std::string wacz_file;  ///< the web archive package to write, empty for none
  std::string cache_dir;
  std::string out_dir;  ///< the tree's folder, empty for none
  /// The encoding of a text document that names none.
  const web::TextEncoding* default_charset = &web::TextEncoding::windows_1252();
  /// Notes on where the cache was read, for the summary and the start page.
  std::vector<std::string> source_notes;
  /// The options of the source that shape the files written ("--timezone
  /// +01:00", "--deleted"), as the command line gives them: the mark of an
  /// unfinished export keeps them, and a rerun with others is refused.
  std::vector<std::string> source_options;
  /// The files no record names, each written below OUT_DIR/@recovered under
  /// its name of recovered_names(), within the life of the mark.
  std::vector<RecoveredFile> recovered_files;
  /// OUT_DIR may hold, without a mark, the export this run would write:
  /// one cache of an unfinished export of several, finished by an earlier
  /// run. It is gone through and checked as an unfinished export is.
  bool may_be_finished = false;
};

/// The names under which `names`, files of a source in any bytes, are
/// written into OUT_DIR/@recovered, one by one: each made one portable name
/// of the tree (no '/' or '\', no control byte, no device name, no dot or
/// space at its end, "%XX" for any byte that cannot stand, the path no
/// longer than the tree's), and unique by its case key, a later one marked
/// '~' and the hash of its name, then '~2', '~3', ..., as the tree marks
/// its names.
std::vector<std::string> recovered_names(const std::vector<std::string>& names);

/// The options that shape the files the run writes: the source's, then
/// "--default-charset NAME" unless it is windows-1252; one text, "" for none.
std::string shaping_options(const ExportOptions& options);

/// Exports the cache as `options` ask, with every message of the run;
/// returns the exit status (platform/exit_status.h). `finished`, unless
/// null, says whether OUT_DIR then holds the whole tree and no mark.
int export_cache(const ExportOptions& options, platform::System& system, bool* finished = nullptr);

}  // namespace tree_export
