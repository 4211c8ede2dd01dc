// The cache as a web archive file: a warcinfo record, then one resource
// record per cached document with a web address, in the order of the index
// but for the ties of archive_order().
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "tree_export/cache_records.h"
#include "tree_export/export_console.h"
#include "web/text_encoding.h"

namespace tree_export {

/// The archive files to write: a WARC file, a web archive package (WACZ)
/// holding the same WARC, or both; an empty path is none.
struct ArchivePaths {
  std::string warc;
  std::string wacz;
};

/// What an archive is written from, and to.
struct ArchiveJob {
  ArchivePaths paths;  ///< which must not exist
  /// The records whose cache files opened go in, duplicates of an address
  /// included: an archive keeps every capture.
  const std::vector<CacheRecord>& records;
  const std::string& index_header_line;  ///< for the warcinfo record
  platform::Folder& cache;
  const std::string& cache_dir;  ///< the cache's path, for messages
  /// The encoding of a text document that names none (document_encoding()).
  const web::TextEncoding& fallback;
  /// The threads that read and compress the records: by default one fewer
  /// than the processors, at most fifteen; with none, the writing thread
  /// does it all, into the same bytes but for the record IDs.
  std::optional<unsigned> workers;
};

/// Is told how many documents of how many are archived.
using ArchiveProgress = std::function<void(std::size_t done, std::size_t total)>;

/// What writing the archive files came to.
struct ArchiveOutcome {
  /// A partial file was made: false when the archive was refused at its
  /// start (its folder did not open, the file exists, or the partial file
  /// could not be made).
  bool begun = false;
  bool warc_written = false;  ///< the WARC file stands under its name, whole
  bool wacz_written = false;  ///< the package stands under its name, whole
  std::size_t records = 0;    ///< records in it, the warcinfo record included
  std::size_t pages = 0;      ///< pages in the package's list
};

/// Writes the archive files of `job`. The bytes of each go to
/// "PATH.partial" first, which takes the name only when complete and is
/// removed otherwise; a record larger than the writer's buffer waits in
/// "PATH.record.partial" (of the WARC file when both are written). Each
/// cache file is read once for the WARC, whose bytes go to both files; one
/// that changes while it is read is read once more, and left out when it
/// changes again. The package then reads each HTML page the tree keeps once
/// more for its title and text. One file failing does not end the other.
/// The record of a text document names the charset it is read in, the same
/// that reads its title and text. The workers read and compress the records
/// ahead of the thread that writes them, a few MiB ahead at most. Every
/// failure goes to `console` under its path, as the run reports its own.
ArchiveOutcome write_archive(const ArchiveJob& job, platform::System& system, Console& console,
                             const ArchiveProgress& progress);

/// The records to archive, by number, in the order to write them: every
/// record with a web address whose cache file opened, in the order of the
/// index, but that the record the tree keeps of an address comes right
/// after the last later record of that address with the same time to the
/// second, so that a replay tool, which lets the later record win such a
/// tie, shows the tree's capture.
std::vector<std::size_t> archive_order(const std::vector<CacheRecord>& records);

/// An address as a WARC-Target-URI: every byte a URI may not hold raw
/// (RFC 3986), percent-encoded; '[' and ']' are kept around an IPv6 host.
std::string target_uri(std::string_view href);

}  // namespace tree_export
