#include "tree_export/cache_records.h"

#include <algorithm>
#include <iterator>

#include "cache_index/byte_reader.h"
#include "cache_index/cache_index_reader.h"
#include "cache_index/document_name.h"
#include "web/text_encoding.h"
#include "web/url.h"

namespace tree_export {

// The records stay to the end of the run, so each takes no more room than
// it needs: its address is copied once whole, and the records are read in
// blocks and moved into one vector of their number, where a vector grown by
// doubling would hold its old block beside its new one, then room to spare.
const std::string& SeldomText::str() const {
  static const std::string kEmpty;
  return text_ ? *text_ : kEmpty;
}

CacheIndex read_cache_index(platform::InputFile& index) {
  constexpr std::size_t kBlockRecords = 4096;
  CacheIndex result;
  cache_index::ByteReader bytes(&index);
  cache_index::CacheIndexReader reader(&bytes, cache_index::LineEnds::kAny);
  reader.skip_header(&result.header_line);
  std::vector<std::vector<CacheRecord>> blocks;
  std::size_t count = 0;
  const auto keep = [&](CacheRecord* record) {
    if (blocks.empty() || blocks.back().size() == kBlockRecords) {
      blocks.emplace_back().reserve(kBlockRecords);
    }
    blocks.back().push_back(std::move(*record));
    ++count;
  };
  std::string address;
  std::string rest_of_line;
  for (;;) {
    CacheRecord record;
    address.clear();
    const cache_index::RecordRead read = reader.read_record(
        [&](const unsigned char* run, std::size_t size) {
          const std::size_t room = kMaxAddress + 1 - std::min(address.size(), kMaxAddress + 1);
          address.append(reinterpret_cast<const char*>(run), std::min(size, room));
        },
        &rest_of_line);
    if (read == cache_index::RecordRead::kEnd) break;
    record.address = address;
    if (read == cache_index::RecordRead::kCutShort) {
      record.skipped = SkipReason::kCutShort;
      keep(&record);
      break;
    }
    record.cache_file = reader.cache_file_name();
    record.charset = web::charset_of_content_type(content_type_of_line(rest_of_line));
    keep(&record);
  }
  result.records.reserve(count);
  for (std::vector<CacheRecord>& block : blocks) {
    std::move(block.begin(), block.end(), std::back_inserter(result.records));
    std::vector<CacheRecord>().swap(block);
  }
  result.line_ends = reader.line_ends_met();
  result.read_failed = bytes.read_failed();
  return result;
}

std::string line_end_note(unsigned line_ends) {
  using cache_index::kCrLfMet;
  using cache_index::kCrMet;
  using cache_index::kLfMet;
  if (line_ends == kLfMet) return "index.lst has LF line ends: it was copied as text; read anyway";
  if (line_ends == kCrMet) return "index.lst has CR line ends: it was copied as text; read anyway";
  if (line_ends == 0 || line_ends == kCrLfMet) return std::string();
  std::vector<const char*> kinds;
  if ((line_ends & kCrLfMet) != 0) kinds.push_back("CR LF");
  if ((line_ends & kLfMet) != 0) kinds.push_back("LF");
  if ((line_ends & kCrMet) != 0) kinds.push_back("CR");
  std::string listed;
  for (std::size_t n = 0; n < kinds.size(); ++n) {
    listed += n == 0 ? "" : n + 1 == kinds.size() ? " and " : ", ";
    listed += kinds[n];
  }
  return "index.lst has mixed line ends (" + listed + "): read anyway";
}

// The type is the last word with a '/' before its parameters, so that a
// date written with slashes is not taken for it.
const web::TextEncoding& document_encoding(const CacheRecord& record, std::string_view first_bytes,
                                           const web::TextEncoding& fallback) {
  // A <meta> declares the encoding of HTML only: the byte order mark alone
  // is looked at in other text.
  const bool html = record.type != nullptr && record.type->is_html();
  return *web::find_page_encoding(html ? first_bytes : first_bytes.substr(0, 3),
                                  record.charset.str(), fallback)
              .encoding;
}

bool is_text_type(const web::ContentType& type) { return type.mime.rfind("text/", 0) == 0; }

std::string_view content_type_of_line(std::string_view rest_of_line) {
  const std::string_view words = rest_of_line.substr(0, rest_of_line.find(';'));
  std::size_t type = std::string_view::npos;
  for (std::size_t start = 0; start < words.size();) {
    const std::size_t end = std::min(words.find(' ', start), words.size());
    if (words.substr(start, end - start).find('/') != std::string_view::npos) type = start;
    start = end + 1;
  }
  return type == std::string_view::npos ? std::string_view() : rest_of_line.substr(type);
}

namespace {

/// Parses the record's address, the once it is parsed, for the address a
/// browser would fetch, kept apart only when it differs from the address,
/// and the places of its parts; false when it has no http, https or ftp
/// URL.
bool take_web_address(CacheRecord& record) {
  if (record.address.size() > kMaxAddress) return false;
  std::optional<web::Url> url = web::parse_url(record.address);
  if (!url || !(url->scheme == "http" || url->scheme == "https" || url->scheme == "ftp")) {
    return false;
  }
  std::string href = url->href_without_fragment();
  record.href_is_address = href == record.address;
  if (!record.href_is_address) record.href = std::move(href);
  record.href_places = web::href_places(*url);
  return true;
}

/// Finds the record's cache file and opens it for its facts and type.
void probe_cache_file(CacheRecord& record, platform::Folder& cache,
                      platform::ListingOnDemand& names) {
  if (!cache_index::is_plain_file_name(record.cache_file.c_str())) {
    record.skipped = SkipReason::kUnsafeCacheName;
    return;
  }
  platform::FileFacts facts;
  platform::OpenFailure failure;
  NameInFolder found;
  std::unique_ptr<platform::InputFile> file =
      open_in_any_case(cache, names, record.cache_file, &found, &facts, &failure);
  if (!found.other_case.empty()) record.cache_file = std::move(found.other_case);
  if (!found.several.empty()) {
    record.skipped = SkipReason::kCacheFileMissing;
    record.detail = several_match(found.several);
    return;
  }
  if (!file) {
    record.skipped = failure.missing ? SkipReason::kCacheFileMissing : SkipReason::kUnreadable;
    if (!failure.missing) record.detail = failure.reason;
    return;
  }
  record.size = facts.size;
  record.modified = facts.modified;
  record.recovered = facts.recovered;
  std::string first_bytes;
  if (!web::type_known_from_name(record.cache_file)) {
    unsigned char block[web::kSniffedBytes];
    long count = file->read(block, sizeof block);
    if (count < 0) {
      record.skipped = SkipReason::kUnreadable;
      record.detail = file->failure_reason();
      return;
    }
    first_bytes.assign(reinterpret_cast<const char*>(block), static_cast<std::size_t>(count));
  }
  record.type = &web::content_type_of(record.cache_file, first_bytes);
}

}  // namespace

std::unique_ptr<platform::InputFile> open_in_any_case(platform::Folder& cache,
                                                      platform::ListingOnDemand& names,
                                                      const std::string& name, NameInFolder* found,
                                                      platform::FileFacts* facts,
                                                      platform::OpenFailure* failure) {
  std::unique_ptr<platform::InputFile> file = cache.open_file(name, facts, failure);
  if (file || !failure->missing) return file;
  platform::FoundName other = names.find(name);
  if (other.ambiguous()) {
    found->several = std::move(other.several);
    return nullptr;
  }
  if (other.name == name) return nullptr;
  *failure = platform::OpenFailure();
  file = cache.open_file(other.name, facts, failure);
  found->other_case = std::move(other.name);
  return file;
}

std::string several_match(const std::vector<std::string>& names) {
  std::string text = "several files match in letter case: ";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
  return text;
}

AddressTable find_documents(std::vector<CacheRecord>* records, platform::Folder& cache,
                            platform::ListingOnDemand& names,
                            const std::function<void(const CacheRecord&)>& unusable) {
  AddressTable documents;
  documents.reserve(records->size());
  const auto href_of = [records](std::uint32_t n) { return (*records)[n].web_href(); };
  for (std::size_t n = 0; n < records->size(); ++n) {
    CacheRecord& record = (*records)[n];
    if (record.skipped != SkipReason::kNone) continue;
    if (!take_web_address(record)) {
      record.skipped = SkipReason::kNoWebAddress;
      continue;
    }
    probe_cache_file(record, cache, names);
    const bool name_unclear =
        record.skipped == SkipReason::kCacheFileMissing && !record.detail.empty();
    if (record.skipped == SkipReason::kUnreadable || name_unclear) unusable(record);
    if (record.skipped != SkipReason::kNone) continue;
    const std::uint32_t earlier =
        documents.insert(record.web_href(), static_cast<std::uint32_t>(n), href_of);
    if (earlier != AddressTable::kNone) {
      record.skipped = SkipReason::kDuplicate;
      record.detail = std::to_string(earlier + 1);
    }
  }
  return documents;
}

// quilbex's name window runs through every record, each record's name
// derived in place, so the names come out as quilbex gives them only when
// every record goes through it in order. An address longer than
// kMaxAddress is kept cut: the window after it differs from quilbex's only
// for a next address shorter than the window, which is no web address.
std::optional<QuilbexRenaming> find_quilbex_renaming(const std::vector<CacheRecord>& records,
                                                     platform::Folder& cache) {
  std::size_t looked_for = 0;
  std::size_t missing = 0;
  for (const CacheRecord& record : records) {
    if (record.skipped == SkipReason::kNoWebAddress || record.skipped == SkipReason::kCutShort ||
        record.skipped == SkipReason::kUnsafeCacheName) {
      continue;
    }
    ++looked_for;
    if (record.skipped == SkipReason::kCacheFileMissing) ++missing;
  }
  if (missing * 2 <= looked_for) return std::nullopt;
  cache_index::WindowBuffer window = cache_index::first_name_window();
  int probes = 0;
  for (const CacheRecord& record : records) {
    cache_index::shift_into_name_window(
        window, reinterpret_cast<const unsigned char*>(record.address.data()),
        record.address.size());
    if (!cache_index::derive_document_name(window) ||
        record.skipped != SkipReason::kCacheFileMissing) {
      continue;
    }
    platform::FileFacts facts;
    platform::OpenFailure failure;
    const std::string name = window.data();
    if (cache.open_file(name, &facts, &failure) || !failure.missing) {
      return QuilbexRenaming{name, record.cache_file};
    }
    if (++probes == kRenamingProbes) break;
  }
  return std::nullopt;
}

std::optional<std::int64_t> one_time_of_all(const std::vector<CacheRecord>& records) {
  std::optional<std::int64_t> time;
  std::size_t files = 0;
  for (const CacheRecord& record : records) {
    if (record.type == nullptr) continue;  // its cache file did not open
    if (time && *time != record.modified) return std::nullopt;
    time = record.modified;
    ++files;
  }
  if (files < 2) return std::nullopt;
  return time;
}

std::string skip_text(const CacheRecord& record) {
  const SkipReasonText& text = kSkipReasonTexts[static_cast<int>(record.skipped)];
  std::string described = text.described;
  if (!record.detail.empty()) described.append(text.before_detail).append(record.detail.str());
  return described;
}

bool counted_as_skipped(const CacheRecord& record, bool tree_written) {
  if (record.skipped == SkipReason::kNone) return false;
  return tree_written || record.skipped != SkipReason::kDuplicate;
}

}  // namespace tree_export
