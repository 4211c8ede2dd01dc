// The records of a cache index as the tree export sees them: each record's
// address and cache file, whether it became a document of the tree, and if
// not, why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "tree_export/address_table.h"
#include "web/content_type.h"
#include "web/text_encoding.h"
#include "web/url.h"

namespace tree_export {

/// Why a record is no document of the tree.
enum class SkipReason : std::uint8_t {
  kNone,              ///< a document
  kNoWebAddress,      ///< its address is no http, https or ftp URL a browser would follow
  kCutShort,          ///< the index ends inside it
  kUnsafeCacheName,   ///< its cache file name would lead out of the cache folder
  kCacheFileMissing,  ///< its cache file is gone
  kUnreadable,        ///< its cache file cannot be read
  kDuplicate,         ///< an earlier record has the same address
  kNotWritten,        ///< its file in the tree could not be written
};
constexpr int kSkipReasons = 8;

/// How a skip reason reads.
struct SkipReasonText {
  const char* one;        ///< in the summary's count of one record ("1 cache file missing")
  const char* more;       ///< in the summary's count of more ("2 cache files missing")
  const char* described;  ///< in the manifest and on the start page
  /// What comes between `described` and the record's detail, when it has one.
  const char* before_detail;
};

/// The text of each skip reason, in the order of SkipReason.
constexpr SkipReasonText kSkipReasonTexts[kSkipReasons] = {
    {"", "", "", ""},
    {"no web address", "no web address", "no web address", ""},
    {"cut short", "cut short", "the index ends inside the record", ""},
    {"unsafe cache file name", "unsafe cache file names",
     "the cache file name is no plain file name", ""},
    {"cache file missing", "cache files missing", "cache file missing", ": "},
    {"cache file unreadable", "cache files unreadable", "cache file unreadable", ": "},
    {"same address as an earlier record", "same address as an earlier record",
     "same address as record", " "},
    {"not written", "not written", "not written", ": "},
};

/// A text that most records leave empty, kept apart from the record, so
/// that an empty one takes the room of one pointer: the records are kept
/// to the end of a run, a hundred thousand of them and more.
class SeldomText {
 public:
  SeldomText() = default;
  SeldomText(const SeldomText& other) { *this = other.str(); }
  SeldomText(SeldomText&&) noexcept = default;
  SeldomText& operator=(const SeldomText& other) { return *this = other.str(); }
  SeldomText& operator=(SeldomText&&) noexcept = default;
  SeldomText& operator=(std::string text) {
    if (text.empty()) {
      text_.reset();
    } else {
      text_ = std::make_unique<std::string>(std::move(text));
    }
    return *this;
  }

  bool empty() const { return text_ == nullptr; }
  const std::string& str() const;

 private:
  std::unique_ptr<std::string> text_;  ///< null when empty
};

/// One record of the index.
struct CacheRecord {
  std::string address;     ///< as the index holds it (its first kMaxAddress bytes)
  std::string cache_file;  ///< the cache file's name; once it is found, as the folder holds it
  SeldomText href;  ///< the address as a browser writes it, no fragment, unless href_is_address
  /// The system's reason, the record an earlier one duplicates, or the names
  /// that match the cache file's in other letter cases.
  SeldomText detail;
  SeldomText charset;  ///< the charset its index line gives the content type, or empty
  const web::ContentType* type = nullptr;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  ///< the cache file's time, seconds since 1970 UTC, when it opened
  SkipReason skipped = SkipReason::kNone;
  bool recovered = false;  ///< its cache file was deleted, and is read from its deleted entry
  /// The address is written as a browser writes it already, and is not kept
  /// twice: most are.
  bool href_is_address = false;
  /// Where the parts of web_href() stand, as the one parse of the address
  /// (in find_documents) found them.
  web::HrefPlaces href_places;

  /// The address as a browser writes it, no fragment; empty if none.
  std::string_view web_href() const { return href_is_address ? address : href.str(); }
  /// The web address as it was parsed, without fragment; only for a record
  /// that has one (web_href() is not empty).
  web::Url web_url() const { return url_of_href(web_href(), href_places); }
};

/// Addresses longer than this are no address a browser sent.
constexpr std::size_t kMaxAddress = 64 * 1024;

/// What reading the index found.
struct CacheIndex {
  std::vector<CacheRecord> records;
  std::string header_line;  ///< the index's first line, without its line end
  /// The kinds of line end it holds (cache_converter::kCrLfMet, kLfMet,
  /// kCrMet); 0 when it holds none.
  unsigned line_ends = 0;
  bool read_failed = false;

  /// Whether the index held no byte at all.
  bool held_nothing() const { return !read_failed && line_ends == 0 && header_line.empty(); }
  /// Whether it holds no record whole: none at all, or only one that the
  /// index ends inside, as a file that is no index does.
  bool holds_no_record() const {
    return records.empty() || (records.size() == 1 && records[0].skipped == SkipReason::kCutShort);
  }
};

/// Reads every record of `index`, the opened index.lst. A line ends at CR
/// LF, a lone LF or a lone CR, so that an index copied as text is read
/// whole.
CacheIndex read_cache_index(platform::InputFile& index);

/// The note for an index whose line ends are not all CR LF, for the summary
/// and the start page; empty when they are (or when it has none).
std::string line_end_note(unsigned line_ends);

/// The content type in what a record's line holds after its cache file name
/// (" 1299 1997-06-01 18:00 text/html; charset=shift_jis"): from the last
/// word that holds a '/' before the first ';' to the end, or empty when no
/// word does.
std::string_view content_type_of_line(std::string_view rest_of_line);

/// The encoding a text document is read in, from its first bytes (at least
/// its first 1024, when it has them): its byte order mark, else the charset
/// of its index line's content type, else, for a page of HTML, the
/// declaration that a browser finds there, else `fallback`. The same for
/// its links, its title and text and its record in the archive.
const web::TextEncoding& document_encoding(const CacheRecord& record, std::string_view first_bytes,
                                           const web::TextEncoding& fallback);

/// Whether a document of this type is text, whose record names its charset.
bool is_text_type(const web::ContentType& type);

/// How the cache folder holds a name from the index.
struct NameInFolder {
  std::string other_case;            ///< the name in other letter cases that was opened, if any
  std::vector<std::string> several;  ///< the names matching in other letter cases, when several do
};

/// Opens the file `name` of the cache folder, or, when the folder holds
/// nothing of that name, the one name equal to it in other letter cases
/// that `names` finds. Null as open_file() is, with `failure` saying why,
/// and null when several names match, which `found` then holds.
std::unique_ptr<platform::InputFile> open_in_any_case(platform::Folder& cache,
                                                      platform::ListingOnDemand& names,
                                                      const std::string& name, NameInFolder* found,
                                                      platform::FileFacts* facts,
                                                      platform::OpenFailure* failure);

/// Decides which records are documents: each needs a web address, no earlier
/// record of the same address, and a cache file that opens, in any letter
/// case (see open_in_any_case); its size, time and type are taken then.
/// `unusable` is told of each cache file that exists but cannot be read, and
/// of each whose name several files match in other letter cases, which
/// counts as missing. Returns the documents' record numbers by their
/// web_href(), which stays in the records.
AddressTable find_documents(std::vector<CacheRecord>* records, platform::Folder& cache,
                            platform::ListingOnDemand& names,
                            const std::function<void(const CacheRecord&)>& unusable);

/// Why no file is taken for a name that several files match in other
/// letter cases, with their names: "several files match in letter case:
/// C000001.htm, c000001.htm".
std::string several_match(const std::vector<std::string>& names);

/// A sign that `quilbex R` renamed the cache files to their document names.
struct QuilbexRenaming {
  std::string document_name;  ///< the name quilbex gives a record, found in the cache folder
  std::string cache_file;     ///< that record's cache file, missing
};

/// At most this many document names are looked for in the cache folder.
constexpr int kRenamingProbes = 16;

/// Whether the cache looks converted by `quilbex R`: more than half of the
/// records whose cache file was looked for (by find_documents) miss it, and
/// of the first kRenamingProbes of those that quilbex gives a document name,
/// one finds a file of that name in `cache`. Empty otherwise.
std::optional<QuilbexRenaming> find_quilbex_renaming(const std::vector<CacheRecord>& records,
                                                     platform::Folder& cache);

/// The time, to the second, that every cache file that opened has, when
/// two or more did and all have one: a copy that kept no times leaves them
/// so. Nothing otherwise.
std::optional<std::int64_t> one_time_of_all(const std::vector<CacheRecord>& records);

/// How a record's skip reason reads in the manifest and on the start page:
/// its reason's text, then its detail when it has one; empty when it is a
/// document.
std::string skip_text(const CacheRecord& record);

/// Whether the summary counts `record` as skipped: it is in none of what
/// the run writes. A record that is no document of the tree is not in it;
/// without a tree, a later record of an address is in the archive.
bool counted_as_skipped(const CacheRecord& record, bool tree_written);

}  // namespace tree_export
