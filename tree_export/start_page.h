// The files at the top of an exported tree: the start page a person opens
// first, the pictures page it links, and the manifest a program reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tree_export/cache_records.h"

namespace tree_export {

/// The names of the start page and the manifest at the top of the tree; no
/// site folder's name begins with '@'.
constexpr char kStartPageName[] = "@index.html";
constexpr char kManifestName[] = "@manifest.tsv";
/// The mark of an export that has not finished, beside them: written first,
/// removed last.
constexpr char kUnfinishedName[] = "@unfinished.txt";

/// What the run did, for the start page and the summary.
struct ExportCounts {
  std::size_t documents = 0;    ///< files written to the tree
  std::size_t pages = 0;        ///< of them, pages whose links were rewritten
  std::size_t local_links = 0;  ///< links that lead to a file of the tree
  std::size_t web_links = 0;    ///< links left to lead to the web
  /// Pages in an encoding that is not read here, whose links were read as
  /// bytes, and the names of those encodings.
  std::size_t pages_read_as_bytes = 0;
  std::vector<std::string> unread_encodings;
  std::size_t skipped[kSkipReasons] = {};
  std::string warc_file;  ///< the web archive written, when one was
  std::size_t warc_records = 0;
  /// What a person should know of the cache and how it was read, one line
  /// each: in the summary and on the start page.
  std::vector<std::string> notes;
};

/// The noun that a count takes: `one` for 1, `many` for any other count.
inline const char* plural(std::size_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

/// "1 page", "2 pages": a count and the noun it takes.
inline std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + plural(count, one, many);
}

/// Text as it may stand in a page: markup characters as references,
/// control bytes as '?'.
std::string html_text(std::string_view text);

/// "1997-06-01 18:00:17" for a time in seconds since 1970 UTC; empty for
/// one without a four-digit year.
std::string display_time(std::int64_t seconds);

/// What the summary and the start page say when all cache files have the
/// one time `time`: that the cache was copied without its times, and what
/// copies keep them.
std::string one_time_note(std::int64_t time);

/// Takes the start page or the manifest a piece of a few KiB at a time;
/// false when the piece could not be written, and then no more come.
using PieceSink = std::function<bool(std::string_view piece)>;

/// The name of the pictures page, beside the start page, which links it.
constexpr char kPicturesPageName[] = "@images.html";

/// Whether a document is one of the pictures page: one of an image type.
bool is_picture(const CacheRecord& record);

/// What the run learns of the documents as it writes them, for the start
/// page and the pictures page: each page's title, and for each picture the
/// first page, in the order of the paths, that shows it (as an <img>, a
/// background, ...). Of a page's text only its title is kept, cut to
/// kMaxTitleBytes, so that a cache of many pages fits in little memory.
class DocumentFacts {
 public:
  /// No page.
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  /// A longer title is cut before a character, to fit this with an ellipsis
  /// (U+2026) at its end.
  static constexpr std::size_t kMaxTitleBytes = 300;

  /// Facts of records 0 to records - 1, none known yet.
  explicit DocumentFacts(std::size_t records = 0);

  /// Record n is a page titled `title` (UTF-8; empty when it has none).
  void set_title(std::size_t n, std::string_view title);
  /// Record n's title; empty when none was set.
  std::string_view title(std::size_t n) const;
  /// Page `page` shows picture `picture`; the first page that does is kept.
  void add_showing(std::size_t picture, std::uint32_t page);
  /// The first page that shows `picture`; kNone when none does.
  std::uint32_t first_page_showing(std::size_t picture) const;

 private:
  std::string titles_;                   ///< the titles one after the other
  std::vector<std::uint64_t> title_at_;  ///< where record n's title starts in titles_
  std::vector<std::uint16_t> title_size_;
  std::vector<std::uint32_t> first_page_;
};

/// The local path of record n, empty when it has none.
using LocalPathOfRecord = std::function<std::string_view(std::size_t n)>;

/// The start page, handed to `write` in pieces: the counts, the notes, a
/// link to the pictures page when the cache holds a picture, the list of
/// the sites (each a link to its part), a filter box that the page's own
/// script shows (without script every document stays listed), then for
/// each site its documents in the order of their paths, linked, with their
/// titles, types, sizes and capture times (the cache files', in UTC), and
/// last the skipped records with their reasons. Everything from the cache is
/// written as text, its markup characters as references and its control
/// bytes as '?'. False when a piece could not be written.
bool write_start_page(const std::vector<CacheRecord>& records, const LocalPathOfRecord& local_path,
                      const DocumentFacts& facts, const ExportCounts& counts,
                      const PieceSink& write);

/// The pictures page, handed to `write` in pieces: every picture with a
/// local path, site by site in the order of their paths, as a thumbnail of
/// its file that the browser scales and loads when it comes into view, with
/// its address and a link to the first page that shows it. False when a
/// piece could not be written.
bool write_pictures_page(const std::vector<CacheRecord>& records,
                         const LocalPathOfRecord& local_path, const DocumentFacts& facts,
                         const PieceSink& write);

/// The manifest, handed to `write` in pieces: a header line, then one
/// tab-separated line per record: its number, address, cache file, local
/// path (empty when skipped), the reason it was skipped (empty when
/// written) and its capture time, the cache file's, as the web archive's
/// WARC-Date writes it ("1997-06-01T18:00:17Z"; empty when the file did not
/// open). A tab, line end or backslash in a field is written as \t, \n, \r
/// or \\, any other control byte as \xHH. False when a piece failed.
bool write_manifest(const std::vector<CacheRecord>& records, const LocalPathOfRecord& local_path,
                    const PieceSink& write);

}  // namespace tree_export
