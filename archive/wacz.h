// The parts of a web archive package (WACZ) besides its WARC: the index of
// its records in CDXJ, keyed by the SURT form of each address; the list of
// its pages, one JSON line each; and the package description with the size
// and SHA-256 of every file, and its own digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_writer.h"

namespace archive {

/// The version of the package format the files follow.
constexpr char kWaczVersion[] = "1.1.1";
/// The names of the package's files inside it.
constexpr char kWaczWarcName[] = "archive/data.warc.gz";
constexpr char kWaczIndexName[] = "indexes/index.cdxj";
constexpr char kWaczPagesName[] = "pages/pages.jsonl";
constexpr char kWaczPackageName[] = "datapackage.json";
constexpr char kWaczDigestName[] = "datapackage-digest.json";

/// `text` as a JSON string, quotes included: every byte that is no UTF-8
/// read as U+FFFD, control characters escaped.
std::string json_string(std::string_view text);

/// The SURT form of an http or https address, as replay tools look one up:
/// a leading "www" (and digits) dropped from the host, all in small letters,
/// the host's labels reversed and joined by commas, its port when it is not
/// the scheme's, ")", the path, and the query's parameters sorted
/// ("http://www.Example.com:8080/A?b=1&a=2" is
/// "com,example:8080)/a?a=2&b=1"). Any other address is kept as it is.
std::string surt(std::string_view url);

/// "YYYYMMDDhhmmss" for a time in seconds since 1970 UTC; empty for a time
/// outside the years 1 to 9999.
std::string cdxj_timestamp(std::int64_t seconds);

/// One record of the package's WARC as the index gives it.
struct CdxjRecord {
  std::string url;           ///< its WARC-Target-URI
  std::int64_t time;         ///< its WARC-Date, seconds since 1970 UTC
  std::string mime;          ///< the type of its payload
  std::string digest;        ///< its WARC-Payload-Digest
  std::uint64_t offset = 0;  ///< where its gzip member starts in the WARC
  std::uint64_t length = 0;  ///< the bytes of that member
};

/// The record's line, without its line end: its SURT form, its time and a
/// JSON object of url, mime, digest, length, offset and filename.
std::string cdxj_line(const CdxjRecord& record);

/// The order the format reads the index lines of `count` records in, by
/// the lines' bytes: by SURT form, then by time, then by the rest of the
/// line. `record_at(i)` gives record i; the order holds the numbers of the
/// records, and `bytes` is told the size of all their lines, each with its
/// line end. Only the SURT form of each line is kept at once: the whole
/// lines of two records are made only when those do not tell.
std::vector<std::uint32_t> cdxj_order(std::size_t count,
                                      const std::function<CdxjRecord(std::size_t)>& record_at,
                                      std::uint64_t* bytes);

/// The first line of the list of pages, with its line end. The header does
/// not say "hasText": a replay app then reads the pages' text from the list
/// itself, all of it, rather than only the start of a separate text index.
std::string pages_header_line();

/// One page of the list, with its line end: its address, its capture time
/// (ISO 8601, UTC), its title when it has one and its visible text.
std::string page_line(std::string_view url, std::int64_t time, std::string_view title,
                      std::string_view text);

/// The package description of `entries`, each with its path, size and
/// SHA-256; `created` in seconds since 1970 UTC, `software` the program's
/// name and version.
std::string datapackage_json(const std::vector<ZipEntry>& entries, std::int64_t created,
                             std::string_view software);

/// The digest file of the package description `datapackage`.
std::string datapackage_digest_json(std::string_view datapackage);

}  // namespace archive
