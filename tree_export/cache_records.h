// The records of a cache index as the tree export sees them: each record's
// address and cache file, whether it became a document of the tree, and if
// not, why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tree_platform.h"
#include "tree_export/address_table.h"
#include "tree_export/content_type.h"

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

/// One record of the index.
struct CacheRecord {
  std::string address;     ///< as the index holds it (its first kMaxAddress bytes)
  std::string cache_file;  ///< the cache file's name; once it is found, as the folder holds it
  std::string href;    ///< the address as a browser writes it, no fragment, unless href_is_address
  /// The system's reason, the record an earlier one duplicates, or the names
  /// that match the cache file's in other letter cases.
  std::string detail;
  std::string charset;  ///< the charset its index line gives the content type, or empty
  const ContentType* type = nullptr;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  SkipReason skipped = SkipReason::kNone;
  /// The address is written as a browser writes it already, and is not kept
  /// twice: most are.
  bool href_is_address = false;

  /// The address as a browser writes it, no fragment; empty if none.
  std::string_view web_href() const { return href_is_address ? address : href; }
};

/// Addresses longer than this are no address a browser sent.
constexpr std::size_t kMaxAddress = 64 * 1024;

/// What reading the index found.
struct CacheIndex {
  std::vector<CacheRecord> records;
  std::string header_line;   ///< the index's first line, without its line end
  bool had_line_end = true;  ///< false when a non-empty index held no CR
  bool read_failed = false;
};

/// Reads every record of `index`, the opened index.lst.
CacheIndex read_cache_index(platform::InputFile& index);

/// The content type in what a record's line holds after its cache file name
/// (" 1299 1997-06-01 18:00 text/html; charset=shift_jis"): from the last
/// word that holds a '/' before the first ';' to the end, or empty when no
/// word does.
std::string_view content_type_of_line(std::string_view rest_of_line);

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

/// How a skip reason reads in the manifest and on the start page.
std::string skip_text(const CacheRecord& record);

/// The whole of what an input file still holds; false when a read failed.
bool read_whole(platform::InputFile& file, std::string* bytes);

}  // namespace tree_export
