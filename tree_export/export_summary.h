// The summary of a run, on standard output: what the tree holds, what was
// skipped and why, the archives written, the notes on the cache, and
// whether the export is finished. Made from the run's counts alone.
#pragma once

#include <cstddef>
#include <string>

#include "tree_export/start_page.h"

namespace tree_export {

/// What the summary tells of a run.
struct SummaryFacts {
  std::string out_dir;      ///< the tree's folder as given, empty for none
  std::size_t records = 0;  ///< of the index
  /// What was written, with the records skipped counted by their reasons.
  ExportCounts counts;
  std::string wacz_file;  ///< the web archive package written, empty for none
  std::size_t wacz_records = 0;
  std::size_t wacz_pages = 0;
  bool resumed = false;   ///< OUT_DIR held an unfinished export that the run went on with
  bool finished = false;  ///< OUT_DIR holds the whole tree and no mark
  std::size_t kept = 0;   ///< files found whole where an unfinished export left them
};

/// The summary's lines, each ended by a newline.
std::string export_summary(const SummaryFacts& facts);

}  // namespace tree_export
