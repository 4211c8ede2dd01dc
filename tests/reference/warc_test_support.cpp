// The web archive tests' own reader and sample documents.
#include "tests/reference/warc_test_support.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>

#include "archive/base32.h"
#include "archive/digest.h"
#include "text/ascii.h"

namespace tree_export_testing {
namespace {

/// Decompresses the gzip member at the start of `input` alone; fills the
/// bytes it held and how many compressed bytes it took. An error text on
/// failure.
std::string gunzip_member(std::string_view input, std::string* content, std::size_t* consumed) {
  // The empty braces zero the struct, and zlib takes null allocator pointers as the request for
  // its own malloc and free.
  z_stream stream{};
  // Window bits 15 + 16: a gzip wrapper only, which ends at its member's end.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "inflateInit2 failed";
  // All of the file from this member on is offered, since the member's length is not known
  // beforehand. inflate stops after the gzip trailer, so total_in then counts this member alone
  // and later members stay unread.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  unsigned char block[65536];
  int result;
  // Each round gets an empty block and appends only the part inflate filled: 100000 bytes of
  // content come as 65536 and then 34464. Input that ends too early cannot loop forever, because a
  // call that makes no progress returns Z_BUF_ERROR instead of Z_OK.
  do {
    stream.next_out = block;
    stream.avail_out = sizeof block;
    result = inflate(&stream, Z_NO_FLUSH);
    content->append(reinterpret_cast<char*>(block), sizeof block - stream.avail_out);
  } while (result == Z_OK);
  *consumed = stream.total_in;
  inflateEnd(&stream);
  if (result == Z_STREAM_END) return "";
  if (result == Z_BUF_ERROR) return "the member is cut short";
  return "not a gzip member (zlib " + std::to_string(result) + ")";
}

/// Takes the line up to CR LF off the front of `rest`; false without one.
bool take_line(std::string_view* rest, std::string_view* line) {
  // An empty line is still a line: it gives true with `line` empty, which is how parse_record sees
  // the end of the headers. Without a CR LF both views stay as they were.
  std::size_t end = rest->find("\r\n");
  if (end == std::string_view::npos) return false;
  *line = rest->substr(0, end);
  rest->remove_prefix(end + 2);
  return true;
}

// Returns "" for a good record, otherwise the first fault found. `record` may be partly filled by
// then, so a caller must drop it on an error.
std::string parse_record(std::string_view content, ReadRecord* record) {
  std::string_view rest = content;
  std::string_view line;
  if (!take_line(&rest, &line) || line != "WARC/1.1") return "no WARC/1.1 version line";
  for (;;) {
    if (!take_line(&rest, &line)) return "the headers do not end";
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return "a header line without a name";
    std::string_view value = line.substr(colon + 1);
    // Blanks are dropped at the front only; blanks at the end stay part of the value.
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    record->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  // header() gives "" both for a missing header and for one without a value, so either is refused
  // here. This also means that the length text below has at least one character.
  for (const char* name : {"WARC-Type", "WARC-Record-ID", "WARC-Date", "Content-Length"}) {
    if (record->header(name).empty()) return std::string("no ") + name;
  }
  std::string length_text = record->header("Content-Length");
  // std::stoull alone would be too lenient: it skips leading blanks, takes a sign, and reads "12x"
  // as 12.
  if (length_text.find_first_not_of("0123456789") != std::string::npos)
    return "a bad Content-Length";
  std::uint64_t length = std::stoull(length_text);
  // This has to come before substr, which would quietly return a shorter block instead of failing.
  if (length > rest.size()) return "the block is shorter than Content-Length";
  record->block = std::string(rest.substr(0, length));
  rest.remove_prefix(length);
  // The whole remainder is compared, so a missing blank line fails, and so does a second record
  // packed into the same member.
  if (rest != "\r\n\r\n") return "the member holds other bytes than CR LF CR LF after the block";
  std::string digest = sha1_digest_text(record->block);
  // A missing block digest reads as "" and fails here, so that header is required. The payload
  // digest is optional, but when present it must equal the same SHA-1.
  if (record->header("WARC-Block-Digest") != digest) return "WARC-Block-Digest is not the block's";
  std::string payload_digest = record->header("WARC-Payload-Digest");
  if (!payload_digest.empty() && payload_digest != digest) {
    return "WARC-Payload-Digest is not the block's";
  }
  return "";
}

}  // namespace

std::string ReadRecord::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::same_ignoring_ascii_case(key, name)) return value;
  }
  return "";
}

// Each member's compressed length leads to the start of the next. The first fault ends the
// reading, and the records before it stay in the result; an empty file gives no records and no
// error.
ReadResult read_warc(std::string_view file) {
  ReadResult result;
  std::size_t offset = 0;
  while (offset < file.size()) {
    ReadRecord record;
    std::string content;
    std::size_t consumed = 0;
    std::string error = gunzip_member(file.substr(offset), &content, &consumed);
    if (error.empty()) error = parse_record(content, &record);
    if (!error.empty()) {
      // Records are counted from 1 in the message: with two already read, the faulty one is
      // "record 3". The byte is where its member starts, not where the fault lies in it.
      result.error = "record " + std::to_string(result.records.size() + 1) + " at byte " +
                     std::to_string(offset) + ": " + error;
      return result;
    }
    record.offset = offset;
    record.member_size = consumed;
    result.records.push_back(std::move(record));
    offset += consumed;
  }
  return result;
}

std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  // Zero would stay zero through every shift and XOR below, so the lowest bit is forced on. Seeds
  // 2 and 3 therefore give the same bytes.
  std::uint32_t state = seed | 1;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::vector<SampleDocument> sample_documents() {
  using namespace std::string_literals;
  // `payload` is a std::string because some samples hold zero bytes, at which a const char* would
  // be taken to end. Those literals need the `s` suffix to keep their full length.
  struct Row {
    const char* name;
    std::string address;
    std::int64_t time;
    const char* type;
    std::string payload;
  };
  // The times run past 2147483647, the largest signed 32-bit value. "before\x1a" and "after" are
  // separate literals because a hex escape takes in every hex digit after it, and the "a" would be
  // one. The last payload is 17 bytes over 3 MiB, so it does not divide evenly into payload_of's
  // default pieces.
  const std::vector<Row> rows = {
      {"page", "http://www.example.com/index.html", 852076800, "text/html",
       "<html><head><title>Home</title></head>\n"
       "<body><a href=\"news.html\">News</a></body></html>\n"},
      {"image", "http://www.example.com/images/logo.gif", 0, "image/gif",
       "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
       "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;"s},
      {"folder address", "http://www.example.com/pub/", 951782400, "text/html",
       "<html>the folder's index page</html>"},
      {"escaped address with query and fragment",
       "http://www.example.com/a%20b/%C3%A9t%C3%A9.html?q=1&r=%0D%0A#top", 2147483648,
       "text/html; charset=iso-8859-1", "caf\xe9\n"},
      {"port, IPv6 and another scheme", "ftp://[2001:db8::1]:2121/pub/README", 4102444799,
       "text/plain", "read me\n"},
      {"long address", "http://www.example.com/" + std::string(2000, 'x') + ".htm", 1000000000,
       "text/html", "<p>long</p>"},
      {"empty payload", "http://www.example.com/empty.txt", 1234567890, "text/plain", ""},
      {"control-Z byte", "http://www.example.com/dos.txt", 700000000, "text/plain",
       "before\x1a"
       "after\r\n"},
      {"CR LF bytes that look like a record", "http://www.example.com/trap.txt", 800000000,
       "text/plain",
       "\r\n\r\nWARC/1.1\r\n"
       "WARC-Type: resource\r\n"
       "Content-Length: 0\r\n"
       "\r\n"
       "\r\n\r\n"},
      {"zero bytes and no type", "http://www.example.com/data.bin", 900000000, "", "\0\0\0\x01\0"s},
      {"several MiB of binary", "http://www.example.com/big.zip", 1700000000, "application/zip",
       random_bytes(3 * 1024 * 1024 + 17, 12345)},
  };
  std::vector<SampleDocument> documents;
  for (const Row& row : rows) {
    SampleDocument document;
    document.name = row.name;
    document.resource.target_uri = row.address;
    document.resource.modified_time = row.time;
    document.resource.content_type = row.type;
    document.payload = row.payload;
    documents.push_back(std::move(document));
  }
  return documents;
}

archive::WarcInfo sample_warcinfo() {
  archive::WarcInfo info;
  info.software = "cachetree 0.0-test";
  info.index_header_line = "WTALK CACHE 1.5";
  info.created_time = 1798711741;
  return info;
}

archive::RecordIdSource sample_record_ids() {
  // 00112233-4455-4677-8899-aabbccddeeff, then its last eight bytes counted
  // up.
  auto counter = std::make_shared<std::uint64_t>(0);
  // The counter is captured as a shared pointer, so copies of this source go on with one count and
  // do not repeat IDs. Another call of sample_record_ids starts again from the first ID.
  return [counter] {
    archive::RecordIdBytes bytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                    0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    std::uint64_t low = 0;
    // The last eight bytes are read as one big-endian number so that the count carries: the first
    // ID's bytes end in ee ff, the second's in ef 00.
    for (std::size_t i = 8; i < 16; ++i) low = (low << 8) | bytes[i];
    low += (*counter)++;
    for (std::size_t i = 15; i >= 8; --i, low >>= 8) bytes[i] = static_cast<unsigned char>(low);
    return archive::warc_record_id(bytes);
  };
}

// `piece` must not be 0, or the loop would never advance. Ten bytes in pieces of 4 go out as 4, 4
// and 2; empty `bytes` never reach the sink and still count as success. Every call starts from the
// first byte again.
archive::PayloadSource payload_of(std::string_view bytes, std::size_t piece) {
  return [bytes, piece](const archive::ByteSink& sink) {
    for (std::size_t start = 0; start < bytes.size(); start += piece) {
      std::size_t size = std::min(piece, bytes.size() - start);
      // A sink that refuses a piece ends the hand-out at once, and the caller gets the failure.
      if (!sink(reinterpret_cast<const unsigned char*>(bytes.data()) + start, size)) return false;
    }
    return true;
  };
}

std::string sha1_digest_text(std::string_view bytes) {
  archive::Sha1Digest digest = archive::sha1(bytes);
  // The 20 bytes of a SHA-1 are 160 bits, which fill exactly 32 base 32 characters, so no padding
  // arises.
  return "sha1:" + archive::base32(digest.data(), digest.size());
}

}  // namespace tree_export_testing
