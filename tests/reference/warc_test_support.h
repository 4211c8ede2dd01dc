// What the web archive writer's tests share: a small reader of the files it
// writes, which takes every gzip member apart on its own, and a table of
// sample documents with awkward addresses and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/warc_writer.h"

namespace tree_export_testing {

/// One record as read back, with where its gzip member lies in the file.
struct ReadRecord {
  std::uint64_t offset = 0;                                  ///< where the member starts
  std::uint64_t member_size = 0;                             ///< the member's compressed bytes
  std::vector<std::pair<std::string, std::string>> headers;  ///< in file order
  std::string block;

  /// The value of the first header called `name` (case ignored), or "" when
  /// there is none.
  std::string header(std::string_view name) const;
};

/// The records of a whole file, or where and why reading stopped.
struct ReadResult {
  std::vector<ReadRecord> records;
  std::string error;  ///< empty when the whole file read as complete records
};

/// Reads `file` as a WARC/1.1 file of one record per gzip member: every
/// member must decompress on its own and hold exactly one record, a version
/// line, headers, a block of Content-Length bytes and the blank line after
/// it, and the record's digests must be the SHA-1 of its block.
ReadResult read_warc(std::string_view file);

/// A document of the sample table: its name in failure messages, the
/// record's description and the payload.
struct SampleDocument {
  std::string name;
  archive::WarcResource resource;
  std::string payload;
};

/// Documents that catch faults of a writer: odd addresses, an empty
/// payload, control bytes, bytes that look like a record, and a payload of
/// several MiB that passes the writer's buffer.
std::vector<SampleDocument> sample_documents();

/// The warcinfo of the sample file.
archive::WarcInfo sample_warcinfo();

/// Record IDs the same on every run: a UUID counted up from
/// 00112233-4455-4677-8899-aabbccddeeff, one a record.
archive::RecordIdSource sample_record_ids();

/// A payload source that hands out `bytes` in pieces of `piece` bytes. The
/// bytes must outlive the source.
archive::PayloadSource payload_of(std::string_view bytes, std::size_t piece = 65536);

/// `size` bytes of a fixed pseudo-random sequence: nothing deflate can shrink.
std::string random_bytes(std::size_t size, std::uint32_t seed);

/// "sha1:" and the base 32 text of the SHA-1 of `bytes`.
std::string sha1_digest_text(std::string_view bytes);

}  // namespace tree_export_testing
