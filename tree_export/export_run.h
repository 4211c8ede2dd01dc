// The run of cachetree: reads a cache directory's index.lst and writes the
// whole cache as a folder tree that mirrors the sites, with the links of its
// pages made local, a start page and a manifest, and as a web archive file.
#pragma once

#include <string>
#include <vector>

#include "platform/system.h"
#include "web/text_encoding.h"

namespace tree_export {

/// What a run exports, and where, as the command line gives it.
struct ExportOptions {
  bool quiet = false;     ///< no progress on a terminal
  std::string warc_file;  ///< the web archive to write, empty for none
  std::string wacz_file;  ///< the web archive package to write, empty for none
  std::string cache_dir;
  std::string out_dir;  ///< the tree's folder, empty for none
  /// The encoding of a text document that names none.
  const TextEncoding* default_charset = &TextEncoding::windows_1252();
  /// Notes on where the cache was read, for the summary and the start page.
  std::vector<std::string> source_notes;
};

/// Exports the cache as `options` ask, with every message of the run;
/// returns the exit status (platform/exit_status.h).
int export_cache(const ExportOptions& options, platform::System& system);

}  // namespace tree_export
