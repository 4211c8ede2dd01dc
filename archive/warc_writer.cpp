// The web archive writer. A record is compressed into a staging buffer and
// handed to the sink when complete, so that a payload that fails leaves no
// trace. A record whose payload passes the buffer is compressed as it is
// read, into the overflow, and goes out behind its header once the payload
// has ended: it too leaves no trace when its payload fails.
#include "archive/warc_writer.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>

#define ZLIB_CONST
#include <zlib.h>

#include "archive/base32.h"
#include "archive/digest.h"

namespace archive {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
constexpr std::int64_t kFirstDate = -62135596800;
constexpr std::int64_t kLastDate = 253402300799;
// deflate's 32-bit counts take the bytes in pieces of at most this many.
constexpr std::size_t kLargestPiece = std::size_t{1} << 30;
constexpr std::string_view kRecordEnd = "\r\n\r\n";

/// A value that a header line can hold as it is: printable ASCII.
bool is_header_text(std::string_view value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

/// A percent-encoded address holds printable ASCII without spaces.
bool is_target_uri(std::string_view value) {
  if (value.empty()) return false;
  for (unsigned char c : value) {
    if (c <= 0x20 || c > 0x7e) return false;
  }
  return true;
}

bool has_line_break(std::string_view value) {
  return value.find_first_of("\r\n") != std::string_view::npos;
}

/// Appends `value`, 0 or more, as `width` decimal digits.
void append_digits(std::string* text, std::int64_t value, int width) {
  char digits[4];
  for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  text->append(digits, static_cast<std::size_t>(width));
}

std::string digest_text(const Sha1Digest& digest) {
  return "sha1:" + base32(digest.data(), digest.size());
}

}  // namespace

std::string warc_record_id(const RecordIdBytes& random) {
  RecordIdBytes bytes = random;
  // The version (4, random) and the variant (binary 10) take six bits; the
  // other 122 are random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static const char kHex[] = "0123456789abcdef";
  std::string id = "<urn:uuid:";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 15];
  }
  id += '>';
  return id;
}

std::string random_record_id() {
  RecordIdBytes bytes;
  random_nonce(bytes.data(), bytes.size());
  return warc_record_id(bytes);
}

std::optional<std::string> warc_date(std::int64_t seconds) {
  if (seconds < kFirstDate || seconds > kLastDate) return std::nullopt;
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t second_of_day = seconds % kSecondsPerDay;
  if (second_of_day < 0) {
    second_of_day += kSecondsPerDay;
    --days;
  }
  // Days to a civil date, counting from 0000-03-01 in eras of 400 years
  // (146,097 days each) so that the leap day ends each year.
  std::int64_t from_march = days + 719468;
  std::int64_t era = (from_march >= 0 ? from_march : from_march - 146096) / 146097;
  std::int64_t day_of_era = from_march - era * 146097;
  std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  std::int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  std::int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  std::string text;
  append_digits(&text, year, 4);
  text += '-';
  append_digits(&text, month, 2);
  text += '-';
  append_digits(&text, day, 2);
  text += 'T';
  append_digits(&text, second_of_day / 3600, 2);
  text += ':';
  append_digits(&text, second_of_day / 60 % 60, 2);
  text += ':';
  append_digits(&text, second_of_day % 60, 2);
  text += 'Z';
  return text;
}

std::string warcinfo_fields(const WarcInfo& info) {
  return "software: " + info.software +
         "\r\n"
         "format: WARC File Format 1.1\r\n"
         "description: the documents of a browser cache, as listed by its index\r\n"
         "cache-index-header: " +
         info.index_header_line + "\r\n";
}

namespace {

/// A zlib stream of raw deflate with the largest window, set up once and
/// reset for every deflate stream: the gzip wrapper is written here, so that
/// a record's header can be compressed after its block.
struct RawDeflater {
  z_stream stream{};
  bool ready = false;

  explicit RawDeflater(int level) {
    ready = deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~RawDeflater() {
    if (ready) deflateEnd(&stream);
  }
  RawDeflater(const RawDeflater&) = delete;
  RawDeflater& operator=(const RawDeflater&) = delete;
};

// A gzip member's first ten bytes: the magic number, deflate, no flags, no
// time, no extra flags, an unknown system.
constexpr unsigned char kGzipHeader[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};

/// The CRC-32 of `data` after that of the bytes before it, `crc`.
std::uint32_t crc_after(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t piece = std::min(size, kLargestPiece);
    crc = static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(piece)));
    data += piece;
    size -= piece;
  }
  return crc;
}

/// The CRC-32 of two runs of bytes, one after the other, from theirs and
/// the length of the second. zlib's length may have 32 bits only, so the
/// first run's CRC is moved along the second in steps, as zlib allows.
std::uint32_t crc_of_both(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
  constexpr std::uint64_t kStep = std::uint64_t{1} << 30;
  for (; second_size > kStep; second_size -= kStep) {
    first = static_cast<std::uint32_t>(crc32_combine(first, 0, static_cast<z_off_t>(kStep)));
  }
  return static_cast<std::uint32_t>(
      crc32_combine(first, second, static_cast<z_off_t>(second_size)));
}

/// The member's last eight bytes: the CRC-32 of everything it holds and the
/// count of those bytes modulo 2^32, both little-endian.
std::array<unsigned char, 8> gzip_trailer(std::uint32_t crc, std::uint64_t size) {
  std::array<unsigned char, 8> trailer{};
  for (int i = 0; i < 4; ++i) {
    trailer[i] = static_cast<unsigned char>(crc >> (8 * i));
    trailer[4 + i] = static_cast<unsigned char>(size >> (8 * i));
  }
  return trailer;
}

/// Deflates `size` bytes into `out` from its byte `*used` on, growing it as
/// needed; `last` ends the stream. False when zlib failed.
bool deflate_into(z_stream& stream, const unsigned char* data, std::size_t size, bool last,
                  std::vector<unsigned char>* out, std::size_t* used) {
  for (;;) {
    const std::size_t piece = std::min(size, kLargestPiece);
    stream.next_in = data;
    stream.avail_in = static_cast<uInt>(piece);
    const int flush = last && piece == size ? Z_FINISH : Z_NO_FLUSH;
    int result;
    do {
      if (*used == out->size()) out->resize(out->size() * 2 + 4096);
      stream.next_out = out->data() + *used;
      stream.avail_out = static_cast<uInt>(std::min(out->size() - *used, kLargestPiece));
      result = deflate(&stream, flush);
      *used = static_cast<std::size_t>(stream.next_out - out->data());
      if (result == Z_STREAM_ERROR) return false;
    } while (flush == Z_FINISH ? result != Z_STREAM_END : stream.avail_in > 0);
    data += piece;
    size -= piece;
    if (size == 0) return true;
  }
}

/// A resource record's header, up to the empty line that ends it.
std::string resource_header(const WarcResource& resource, const std::string& date,
                            const Sha1Digest& digest, std::uint64_t size, const std::string& id,
                            const std::string& warcinfo_id) {
  const std::string digest_value = digest_text(digest);
  std::string header = "WARC/1.1\r\nWARC-Type: resource\r\nWARC-Record-ID: " + id +
                       "\r\nWARC-Date: " + date + "\r\nWARC-Target-URI: " + resource.target_uri;
  if (!warcinfo_id.empty()) header += "\r\nWARC-Warcinfo-ID: " + warcinfo_id;
  header += "\r\nContent-Type: " +
            (resource.content_type.empty() ? std::string("application/octet-stream")
                                           : resource.content_type) +
            "\r\nWARC-Block-Digest: " + digest_value + "\r\nWARC-Payload-Digest: " + digest_value +
            "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
  return header;
}

/// Keeps the overflow of a large record in memory.
class MemoryOverflow : public RecordOverflow {
 public:
  bool keep(const unsigned char* data, std::size_t size) override {
    bytes_.insert(bytes_.end(), data, data + size);
    return true;
  }
  bool hand_over(const ByteSink& sink) override {
    const bool handed = bytes_.empty() || sink(bytes_.data(), bytes_.size());
    drop();
    return handed;
  }
  void drop() override { std::vector<unsigned char>().swap(bytes_); }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace

struct RecordMaker::Deflater : RawDeflater {
  using RawDeflater::RawDeflater;
};

RecordMaker::RecordMaker(const WarcWriterOptions& options)
    : deflater_(new Deflater(options.compression_level)),
      record_ids_(options.record_ids ? options.record_ids : RecordIdSource(random_record_id)) {}

RecordMaker::~RecordMaker() = default;

bool RecordMaker::usable() const { return deflater_->ready; }

std::string RecordMaker::next_record_id() { return record_ids_(); }

bool RecordMaker::refuses(const WarcResource& resource) {
  return !warc_date(resource.modified_time) || !is_target_uri(resource.target_uri) ||
         !is_header_text(resource.content_type);
}

bool RecordMaker::make_member(const std::string& header, const unsigned char* block,
                              std::size_t block_size, std::vector<unsigned char>* member) {
  if (!deflater_->ready) return false;
  z_stream& stream = deflater_->stream;
  deflateReset(&stream);
  const auto* header_bytes = reinterpret_cast<const unsigned char*>(header.data());
  const auto* end = reinterpret_cast<const unsigned char*>(kRecordEnd.data());
  const std::uint64_t total = header.size() + block_size + kRecordEnd.size();
  member->assign(std::begin(kGzipHeader), std::end(kGzipHeader));
  member->resize(member->size() + deflateBound(&stream, static_cast<uLong>(total)) + 8);
  std::size_t used = sizeof kGzipHeader;
  if (!deflate_into(stream, header_bytes, header.size(), false, member, &used) ||
      !deflate_into(stream, block, block_size, false, member, &used) ||
      !deflate_into(stream, end, kRecordEnd.size(), true, member, &used)) {
    return false;
  }
  const std::uint32_t crc =
      crc_after(crc_after(crc_after(0, header_bytes, header.size()), block, block_size), end,
                kRecordEnd.size());
  const auto trailer = gzip_trailer(crc, total);
  member->resize(used);
  member->insert(member->end(), trailer.begin(), trailer.end());
  return true;
}

WarcWriteStatus RecordMaker::make_resource(const WarcResource& resource,
                                           const unsigned char* payload, std::size_t size,
                                           const std::string& warcinfo_id,
                                           std::vector<unsigned char>* member,
                                           std::string* payload_digest) {
  if (refuses(resource)) return WarcWriteStatus::kRefused;
  const Sha1Digest digest = sha1(std::string_view(reinterpret_cast<const char*>(payload), size));
  if (payload_digest != nullptr) *payload_digest = digest_text(digest);
  const std::string header = resource_header(resource, *warc_date(resource.modified_time), digest,
                                             size, next_record_id(), warcinfo_id);
  return make_member(header, payload, size, member) ? WarcWriteStatus::kWritten
                                                    : WarcWriteStatus::kOutputFailed;
}

/// The zlib stream of the records compressed as they are read.
struct WarcWriter::Deflater : RawDeflater {
  using RawDeflater::RawDeflater;
};

WarcWriter::WarcWriter(ByteSink out, WarcWriterOptions options)
    : out_(std::move(out)),
      options_(std::move(options)),
      maker_(options_),
      deflater_(new Deflater(options_.compression_level)) {
  if (options_.buffer_size == 0) options_.buffer_size = 1;
  if (options_.overflow == nullptr) memory_overflow_ = std::make_unique<MemoryOverflow>();
  overflow_ = options_.overflow != nullptr ? options_.overflow : memory_overflow_.get();
  usable_ = deflater_->ready && maker_.usable();
  payload_.reserve(options_.buffer_size);
  staging_.resize(options_.buffer_size);
}

WarcWriter::~WarcWriter() = default;

WarcWriteStatus WarcWriter::lose_output(WarcWriteStatus status) {
  usable_ = false;
  return status;
}

bool WarcWriter::send(const unsigned char* data, std::size_t size) {
  if (size == 0) return true;
  if (!out_(data, size)) {
    output_failed_ = true;
    return false;
  }
  bytes_written_ += size;
  return true;
}

bool WarcWriter::spill() {
  if (staged_ == 0) return true;
  if (to_overflow_) {
    if (!overflow_->keep(staging_.data(), staged_)) {
      overflow_failed_ = true;
      return false;
    }
  } else if (!send(staging_.data(), staged_)) {
    return false;
  }
  staged_ = 0;
  return true;
}

bool WarcWriter::stage(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    if (staged_ == staging_.size() && !spill()) return false;
    const std::size_t piece = std::min(size, staging_.size() - staged_);
    std::copy(data, data + piece, staging_.begin() + static_cast<std::ptrdiff_t>(staged_));
    staged_ += piece;
    data += piece;
    size -= piece;
  }
  return true;
}

void WarcWriter::begin_stream(bool to_overflow) {
  deflateReset(&deflater_->stream);
  staged_ = 0;
  crc_ = 0;
  to_overflow_ = to_overflow;
  overflow_failed_ = false;
  output_failed_ = false;
}

bool WarcWriter::compress(const unsigned char* data, std::size_t size, bool last) {
  crc_ = crc_after(crc_, data, size);
  z_stream& stream = deflater_->stream;
  for (;;) {
    std::size_t piece = std::min(size, kLargestPiece);
    stream.next_in = data;
    stream.avail_in = static_cast<uInt>(piece);
    int flush = last && piece == size ? Z_FINISH : Z_NO_FLUSH;
    int result;
    do {
      if (staged_ == staging_.size() && !spill()) return false;
      stream.next_out = staging_.data() + staged_;
      stream.avail_out = static_cast<uInt>(std::min(staging_.size() - staged_, kLargestPiece));
      result = deflate(&stream, flush);
      staged_ = static_cast<std::size_t>(stream.next_out - staging_.data());
      if (result == Z_STREAM_ERROR) {
        output_failed_ = true;
        return false;
      }
    } while (flush == Z_FINISH ? result != Z_STREAM_END : stream.avail_in > 0);
    data += piece;
    size -= piece;
    if (size == 0) return true;
  }
}

WarcWriteStatus WarcWriter::write_member(const std::string& header, const unsigned char* block,
                                         std::size_t block_size) {
  if (!maker_.make_member(header, block, block_size, &member_)) {
    return lose_output(WarcWriteStatus::kOutputFailed);
  }
  return send_member(member_);
}

WarcWriteStatus WarcWriter::send_member(const std::vector<unsigned char>& member) {
  // A record reaches the sink in one piece.
  output_failed_ = false;
  if (!send(member.data(), member.size())) return lose_output(WarcWriteStatus::kOutputFailed);
  ++records_written_;
  return WarcWriteStatus::kWritten;
}

WarcWriteStatus WarcWriter::write_made(const std::vector<unsigned char>& member,
                                       std::string payload_digest) {
  if (!usable_) return WarcWriteStatus::kOutputFailed;
  payload_digest_ = std::move(payload_digest);
  return send_member(member);
}

WarcWriteStatus WarcWriter::write_streamed_member(const std::string& header,
                                                  std::uint64_t block_size) {
  const std::uint32_t block_crc = crc_;
  // The header is a deflate stream of its own, ended by a sync flush on a
  // byte boundary and not marked last, so that the block's stream, which
  // refers to nothing before it, goes on from there as one stream.
  z_stream& stream = deflater_->stream;
  deflateReset(&stream);
  std::vector<unsigned char> head(std::begin(kGzipHeader), std::end(kGzipHeader));
  head.resize(head.size() + deflateBound(&stream, header.size()) + 16);
  stream.next_in = reinterpret_cast<const unsigned char*>(header.data());
  stream.avail_in = static_cast<uInt>(header.size());
  stream.next_out = head.data() + sizeof kGzipHeader;
  stream.avail_out = static_cast<uInt>(head.size() - sizeof kGzipHeader);
  if (deflate(&stream, Z_SYNC_FLUSH) != Z_OK || stream.avail_in != 0 || stream.avail_out == 0) {
    overflow_->drop();
    return lose_output(WarcWriteStatus::kOutputFailed);
  }
  head.resize(static_cast<std::size_t>(stream.next_out - head.data()));
  const std::uint32_t crc = crc_of_both(
      crc_after(0, reinterpret_cast<const unsigned char*>(header.data()), header.size()), block_crc,
      block_size + kRecordEnd.size());
  const auto trailer = gzip_trailer(crc, header.size() + block_size + kRecordEnd.size());

  // Nothing of the record has reached the sink before this point; the end
  // of the block still in the staging buffer goes after what overflowed.
  to_overflow_ = false;
  if (!send(head.data(), head.size()) ||
      !overflow_->hand_over(
          [this](const unsigned char* data, std::size_t size) { return send(data, size); }) ||
      !stage(trailer.data(), trailer.size()) || !spill()) {
    overflow_->drop();
    return lose_output(WarcWriteStatus::kOutputFailed);
  }
  ++records_written_;
  return WarcWriteStatus::kWritten;
}

WarcWriteStatus WarcWriter::write_warcinfo(const WarcInfo& info) {
  if (!usable_) return WarcWriteStatus::kOutputFailed;
  std::optional<std::string> date = warc_date(info.created_time);
  if (!date || has_line_break(info.software) || has_line_break(info.index_header_line)) {
    return WarcWriteStatus::kRefused;
  }
  std::string block = warcinfo_fields(info);
  std::string id = maker_.next_record_id();
  std::string header =
      "WARC/1.1\r\nWARC-Type: warcinfo\r\nWARC-Record-ID: " + id + "\r\nWARC-Date: " + *date +
      "\r\nContent-Type: application/warc-fields\r\nWARC-Block-Digest: " +
      digest_text(sha1(block)) + "\r\nContent-Length: " + std::to_string(block.size()) + "\r\n\r\n";
  WarcWriteStatus status =
      write_member(header, reinterpret_cast<const unsigned char*>(block.data()), block.size());
  if (status == WarcWriteStatus::kWritten) warcinfo_id_ = id;
  return status;
}

WarcWriteStatus WarcWriter::write_resource(const WarcResource& resource,
                                           const PayloadSource& payload) {
  if (!usable_) return WarcWriteStatus::kOutputFailed;
  std::optional<std::string> date = warc_date(resource.modified_time);
  if (RecordMaker::refuses(resource)) return WarcWriteStatus::kRefused;

  // The one read gives the digest and the length, and the block: kept in
  // memory while it fits the buffer, compressed into the overflow as it
  // comes once it does not.
  Sha1 hash;
  std::uint64_t size = 0;
  bool streamed = false;
  payload_.clear();
  ByteSink take = [&](const unsigned char* data, std::size_t count) {
    size += count;
    hash.update(data, count);
    if (!streamed) {
      if (payload_.size() + count <= options_.buffer_size) {
        payload_.insert(payload_.end(), data, data + count);
        return true;
      }
      streamed = true;
      begin_stream(true);
      if (!compress(payload_.data(), payload_.size(), false)) return false;
      payload_.clear();
    }
    return compress(data, count, false);
  };
  bool read = payload(take);
  if (read && streamed) {
    read = compress(reinterpret_cast<const unsigned char*>(kRecordEnd.data()), kRecordEnd.size(),
                    true);
  }
  if (!read) {
    overflow_->drop();
    staged_ = 0;
    if (output_failed_) return lose_output(WarcWriteStatus::kOutputFailed);
    return overflow_failed_ ? WarcWriteStatus::kOverflowFailed : WarcWriteStatus::kPayloadFailed;
  }
  const Sha1Digest digest = hash.finish();
  payload_digest_ = digest_text(digest);
  const std::string header =
      resource_header(resource, *date, digest, size, maker_.next_record_id(), warcinfo_id_);
  if (!streamed) return write_member(header, payload_.data(), payload_.size());
  return write_streamed_member(header, size);
}

}  // namespace archive
