// The web archive writer: a warcinfo record and one resource record per
// document, WARC/1.1, each record compressed as a gzip member of its own so
// that a reader can start at any record. Bytes go to a sink, a payload comes
// from a source read once, so that its digest, its length and its block are
// the same bytes, and nothing here touches the disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

/// Where the compressed bytes go; false when they could not be written.
using ByteSink = std::function<bool(const unsigned char* data, std::size_t size)>;

/// Hands the payload's bytes to `sink` from the start, in pieces of any size,
/// once; false when reading failed, when the bytes read are not to be
/// archived after all (the file changed while it was read), or when the sink
/// returned false.
using PayloadSource = std::function<bool(const ByteSink& sink)>;

/// Where the compressed bytes of a record that outgrows the writer's buffer
/// wait until the record's header, which needs the digest and the length of
/// the whole payload, has gone out before them.
class RecordOverflow {
 public:
  virtual ~RecordOverflow() = default;
  /// Keeps these bytes after those kept before; false when they could not
  /// be kept.
  virtual bool keep(const unsigned char* data, std::size_t size) = 0;
  /// Hands every byte kept to `sink`, in order, and lets them go; false when
  /// they could not be read back or the sink failed.
  virtual bool hand_over(const ByteSink& sink) = 0;
  /// Lets the bytes kept go, unwritten.
  virtual void drop() = 0;
};

/// The sixteen bytes a record ID is made of.
using RecordIdBytes = std::array<unsigned char, 16>;

/// "<urn:uuid:...>", a version 4 UUID of `bytes`, whose version nibble and
/// variant bits it sets.
std::string warc_record_id(const RecordIdBytes& bytes);

/// A record ID of sixteen bytes of libgcrypt's nonce generator: every
/// record's ID its own random UUID. Any thread may call it.
std::string random_record_id();

/// Gives the ID of each record made, in turn.
using RecordIdSource = std::function<std::string()>;

/// "2026-12-31T10:09:01Z" for a time in seconds since 1970 UTC; nothing for
/// a time outside the years 1 to 9999, which have no four-digit year.
std::optional<std::string> warc_date(std::int64_t seconds);

/// What the warcinfo record at the start of the file tells.
struct WarcInfo {
  std::string software;           ///< the program's name and version
  std::string index_header_line;  ///< the cache index's first line, without its line end
  std::int64_t created_time = 0;  ///< when the file is written, seconds since 1970 UTC
};

/// The warcinfo record's block: "name: value" lines of the software, the
/// format, where the records come from and the index's header line.
std::string warcinfo_fields(const WarcInfo& info);

/// One cached document, written as a resource record: the cache keeps no
/// HTTP headers, so the block is the document's bytes as stored.
struct WarcResource {
  std::string target_uri;          ///< already percent-encoded: printable ASCII, no space
  std::int64_t modified_time = 0;  ///< seconds since 1970 UTC
  std::string content_type;        ///< empty for application/octet-stream
};

/// How writing one record ended.
enum class WarcWriteStatus {
  kWritten,         ///< the whole record went to the sink
  kRefused,         ///< a value cannot stand in a header (CR, LF, a control byte, a space in
                    ///< the address) or the time has no WARC date; nothing was written
  kPayloadFailed,   ///< the source failed or refused what it read; nothing was written
                    ///< and the writer goes on
  kOverflowFailed,  ///< the compressed bytes of a record larger than the buffer could not
                    ///< be kept aside; nothing was written and the writer goes on
  kOutputFailed,    ///< the sink failed, or the bytes kept aside could not be read back
                    ///< once part of the record had gone out: the output ends in a
                    ///< partial record and is lost
};

/// Settings of a writer.
struct WarcWriterOptions {
  /// The zlib level. 1, the fastest, writes a cache in under half the time
  /// that tar czf (level 6) takes, for a file some 7 % larger on a mix of
  /// pages and images.
  int compression_level = 1;
  /// A payload up to this size is kept in memory and compressed with its
  /// header; a larger one is compressed as it is read, through a buffer of
  /// this size whose full loads go to the overflow. A record whose
  /// compressed bytes fit is handed to the sink only when complete.
  std::size_t buffer_size = 1 << 20;
  /// Where the compressed bytes of a larger payload wait; null for memory.
  RecordOverflow* overflow = nullptr;
  /// The IDs of the records; null for random_record_id().
  RecordIdSource record_ids;
};

/// Makes whole records away from the writer, each a gzip member in memory,
/// so that workers can compress records ahead of the thread that writes
/// them: one maker for each thread. A record made here is the same bytes as
/// the writer's own of that payload in memory, but for its ID.
class RecordMaker {
 public:
  /// A maker at the options' compression level, its IDs from theirs.
  explicit RecordMaker(const WarcWriterOptions& options = {});
  ~RecordMaker();
  RecordMaker(const RecordMaker&) = delete;
  RecordMaker& operator=(const RecordMaker&) = delete;

  /// Whether write_resource() refuses `resource` before it reads anything.
  static bool refuses(const WarcResource& resource);
  /// Makes the whole member of the resource record of the `size` bytes of
  /// `payload` into `member`, naming the warcinfo record `warcinfo_id`
  /// (none when empty), and its payload digest into `payload_digest` when
  /// given. kRefused as write_resource() refuses; kOutputFailed when zlib
  /// failed.
  WarcWriteStatus make_resource(const WarcResource& resource, const unsigned char* payload,
                                std::size_t size, const std::string& warcinfo_id,
                                std::vector<unsigned char>* member,
                                std::string* payload_digest = nullptr);
  /// Makes the whole member of a record of this header and block; false
  /// when zlib failed.
  bool make_member(const std::string& header, const unsigned char* block, std::size_t block_size,
                   std::vector<unsigned char>* member);
  /// The ID of the next record.
  std::string next_record_id();
  /// False when zlib could not be set up.
  bool usable() const;

 private:
  /// The zlib stream, kept out of this header.
  struct Deflater;

  std::unique_ptr<Deflater> deflater_;
  RecordIdSource record_ids_;
};

/// Writes the records of one web archive file, one gzip member each, in the
/// order asked. After kOutputFailed every later call returns kOutputFailed
/// and writes nothing.
class WarcWriter {
 public:
  /// A writer to `out`.
  explicit WarcWriter(ByteSink out, WarcWriterOptions options = {});
  ~WarcWriter();
  WarcWriter(const WarcWriter&) = delete;
  WarcWriter& operator=(const WarcWriter&) = delete;

  /// Writes the warcinfo record; resource records written after it name it.
  /// Values holding CR or LF are refused.
  WarcWriteStatus write_warcinfo(const WarcInfo& info);
  /// Writes one resource record whose block, length and digests are the
  /// bytes that `payload` hands out in its one read.
  WarcWriteStatus write_resource(const WarcResource& resource, const PayloadSource& payload);
  /// Writes a record that a RecordMaker made whole, whose payload digest
  /// make_resource() gave: kWritten or kOutputFailed.
  WarcWriteStatus write_made(const std::vector<unsigned char>& member,
                             std::string payload_digest = {});

  /// The ID of the warcinfo record once written, for the records made
  /// elsewhere to name it; else empty.
  const std::string& warcinfo_id() const { return warcinfo_id_; }
  /// The records written so far.
  std::uint64_t records_written() const { return records_written_; }
  /// The bytes handed to the sink so far: where the next record will start.
  std::uint64_t bytes_written() const { return bytes_written_; }
  /// False once the output is lost, or when zlib could not be set up.
  bool usable() const { return usable_; }
  /// The WARC-Payload-Digest of the last resource record whose payload was
  /// read whole, "sha1:" and its base 32, for the archive's index.
  const std::string& payload_digest() const { return payload_digest_; }

 private:
  /// The zlib stream, kept out of this header.
  struct Deflater;

  /// Writes a whole record whose block is in memory.
  WarcWriteStatus write_member(const std::string& header, const unsigned char* block,
                               std::size_t block_size);
  /// Hands a whole member to the sink and counts it.
  WarcWriteStatus send_member(const std::vector<unsigned char>& member);
  /// Ends a record whose block was compressed as it was read: its header
  /// first, then the block from the overflow and the staging buffer.
  WarcWriteStatus write_streamed_member(const std::string& header, std::uint64_t block_size);
  /// Starts a new deflate stream, staged for the sink or for the overflow.
  void begin_stream(bool to_overflow);
  /// Deflates bytes into the staging buffer, spilling it when full, and
  /// adds them to the member's CRC; `last` ends the stream. False when the
  /// sink or the overflow failed.
  bool compress(const unsigned char* data, std::size_t size, bool last);
  /// Hands the staged bytes to the sink or the overflow.
  bool spill();
  /// Copies bytes into the staging buffer as they are, spilling it when full.
  bool stage(const unsigned char* data, std::size_t size);
  /// Hands bytes to the sink, counting them; false when it failed.
  bool send(const unsigned char* data, std::size_t size);
  /// Marks the output as lost and returns `status`.
  WarcWriteStatus lose_output(WarcWriteStatus status);
  ByteSink out_;
  WarcWriterOptions options_;
  RecordMaker maker_;
  std::unique_ptr<Deflater> deflater_;
  std::unique_ptr<RecordOverflow> memory_overflow_;
  RecordOverflow* overflow_;
  std::vector<unsigned char> payload_;
  std::vector<unsigned char> member_;
  std::vector<unsigned char> staging_;
  std::size_t staged_ = 0;
  std::uint32_t crc_ = 0;  ///< of the bytes compressed since begin_stream()
  bool to_overflow_ = false;
  bool overflow_failed_ = false;
  bool output_failed_ = false;
  bool usable_ = true;
  std::string warcinfo_id_;
  std::string payload_digest_;
  std::uint64_t records_written_ = 0;
  std::uint64_t bytes_written_ = 0;
};

}  // namespace archive
