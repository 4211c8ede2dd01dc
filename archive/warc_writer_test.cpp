// Tests of the web archive writer: the sample documents written to memory and
// read back member by member, each payload read once, the exact bytes of two
// records, refused values, payloads that fail part-way or are refused after
// their read, an overflow that fails, and a sink that fails at every byte.
#include "archive/warc_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/reference/warc_test_support.h"

namespace archive {
namespace {

using tree_export_testing::payload_of;
using tree_export_testing::read_warc;
using tree_export_testing::ReadResult;
using tree_export_testing::SampleDocument;

/// A sink that appends to a string, and can be told to take only the first
/// `capacity` bytes of all it is given and then fail.
struct MemorySink {
  std::string bytes;
  // The default, the largest size_t, sets no limit in practice.
  std::size_t capacity = std::string::npos;
  int calls = 0;

  ByteSink sink() {
    // The lambda holds a pointer to this object, so the MemorySink must stay where it is for as
    // long as a writer uses the sink.
    return [this](const unsigned char* data, std::size_t size) {
      ++calls;
      // The min() keeps the subtraction from wrapping below zero. With a capacity of 10 and 8
      // bytes held, room is 2: a call with 5 bytes appends 2 and returns false, as a disk that
      // fills up part-way through a write would. From then on room is 0 and every call with bytes
      // in it fails.
      std::size_t room = capacity - std::min(capacity, bytes.size());
      bytes.append(reinterpret_cast<const char*>(data), std::min(size, room));
      return size <= room;
    };
  }
};

/// A payload source that hands out `bytes` and then fails (a read error, or
/// bytes that changed while they were read), counting its calls.
PayloadSource failing_after(const std::string& bytes, int* calls) {
  // The bytes are copied into the source, but the counter is only pointed to and must outlive it.
  return [bytes, calls](const ByteSink& sink) {
    ++*calls;
    // The sink's own result is dropped because the answer is false either way: the writer sees all
    // of the bytes first and learns only afterwards that they are not to be archived.
    payload_of(bytes, 1000)(sink);
    return false;
  };
}

/// A payload source that counts its calls.
PayloadSource counted(PayloadSource source, int* calls) {
  return [source, calls](const ByteSink& sink) {
    ++*calls;
    return source(sink);
  };
}

/// An overflow in memory that can be told to fail, and tells what it held.
struct TestOverflow : RecordOverflow {
  std::string bytes;
  std::size_t keep_capacity = std::string::npos;  ///< keep() fails past this many bytes
  bool read_back_fails = false;                   ///< hand_over() fails after half the bytes
  std::size_t most_kept = 0;
  int drops = 0;

  bool keep(const unsigned char* data, std::size_t size) override {
    // A piece is kept whole or not at all. With a limit of 5000 and loads of 1000 bytes, five are
    // kept and the sixth is refused.
    if (bytes.size() + size > keep_capacity) return false;
    bytes.append(reinterpret_cast<const char*>(data), size);
    // The high-water mark outlives the clear() in hand_over() and drop(), so a test can still tell
    // after the write whether a record went through here.
    most_kept = std::max(most_kept, bytes.size());
    return true;
  }
  bool hand_over(const ByteSink& sink) override {
    // A failing read-back still hands over the first half, so that part of the record has reached
    // the sink by the time the failure is reported. That is the case in which the writer must give
    // up its output.
    const std::size_t size = read_back_fails ? bytes.size() / 2 : bytes.size();
    const bool handed = sink(reinterpret_cast<const unsigned char*>(bytes.data()), size);
    // The bytes go whether or not the sink took them, as the interface asks, which leaves the
    // overflow empty for the next record.
    bytes.clear();
    return handed && !read_back_fails;
  }
  void drop() override {
    bytes.clear();
    ++drops;
  }
};

WarcResource resource_of(const std::string& address, const std::string&) {
  WarcResource resource;
  resource.target_uri = address;
  // This is 2001-09-09T01:46:40Z, the WARC-Date that the exact record text below expects.
  resource.modified_time = 1000000000;
  resource.content_type = "text/plain";
  return resource;
}

// Turns a status into a word, so that a failed comparison prints a readable name instead of the
// enumerator's raw value.
std::string status_name(WarcWriteStatus status) {
  switch (status) {
    case WarcWriteStatus::kWritten:
      return "written";
    case WarcWriteStatus::kRefused:
      return "refused";
    case WarcWriteStatus::kPayloadFailed:
      return "payload failed";
    case WarcWriteStatus::kOverflowFailed:
      return "overflow failed";
    case WarcWriteStatus::kOutputFailed:
      return "output failed";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, which lets
  // a compiler warn when a new status is not handled.
  return "?";
}

/// The options with record IDs the same on every run.
WarcWriterOptions sample_ids(WarcWriterOptions options = {}) {
  // Only the IDs are replaced; the buffer size and overflow of the options passed in stay. Each
  // call starts a new sequence, so two writers given options from separate calls number their
  // records alike, while copies of one result count on together.
  options.record_ids = tree_export_testing::sample_record_ids();
  return options;
}

// Writes all samples at three buffer sizes and checks the writer's own counts against what the
// reader finds. The options set no ID source here, so the IDs are the random ones and must match
// the version 4 pattern and differ from each other.
TEST(WarcWriter, SampleDocumentsReadBackMemberByMember) {
  const std::vector<SampleDocument> documents = tree_export_testing::sample_documents();
  const WarcInfo info = tree_export_testing::sample_warcinfo();
  const std::regex uuid_v4(
      "<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}>");
  // The default buffer, one that the larger payloads pass, and one that
  // almost every record passes; payloads handed out whole or a few bytes
  // at a time.
  struct Run {
    std::size_t buffer_size;
    std::size_t piece;
  };
  for (const Run& run :
       {Run{WarcWriterOptions().buffer_size, 65536}, Run{4096, 4096}, Run{97, 7}}) {
    SCOPED_TRACE("buffer " + std::to_string(run.buffer_size) + ", pieces of " +
                 std::to_string(run.piece));
    MemorySink out;
    WarcWriterOptions options;
    options.buffer_size = run.buffer_size;
    WarcWriter writer(out.sink(), options);
    // The writer's byte count after each record, warcinfo first. Each must equal the place where
    // the reader sees that member end, since an index relies on bytes_written() for where the next
    // record starts.
    std::vector<std::uint64_t> ends;
    ASSERT_EQ(writer.write_warcinfo(info), WarcWriteStatus::kWritten);
    ends.push_back(writer.bytes_written());
    for (const SampleDocument& document : documents) {
      int reads = 0;
      ASSERT_EQ(writer.write_resource(document.resource,
                                      counted(payload_of(document.payload, run.piece), &reads)),
                WarcWriteStatus::kWritten)
          << document.name;
      EXPECT_EQ(reads, 1) << document.name << ": the payload is read more than once";
      ends.push_back(writer.bytes_written());
    }
    EXPECT_EQ(writer.records_written(), documents.size() + 1);
    EXPECT_EQ(writer.bytes_written(), out.bytes.size());

    ReadResult result = read_warc(out.bytes);
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.records.size(), documents.size() + 1);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < result.records.size(); ++i) {
      const tree_export_testing::ReadRecord& record = result.records[i];
      EXPECT_EQ(record.offset + record.member_size, ends[i]) << "record " << i;
      EXPECT_TRUE(std::regex_match(record.header("WARC-Record-ID"), uuid_v4)) << "record " << i;
      ids.insert(record.header("WARC-Record-ID"));
    }
    EXPECT_EQ(ids.size(), result.records.size()) << "the record IDs repeat";

    const tree_export_testing::ReadRecord& warcinfo = result.records[0];
    EXPECT_EQ(warcinfo.header("WARC-Type"), "warcinfo");
    EXPECT_EQ(warcinfo.header("Content-Type"), "application/warc-fields");
    EXPECT_EQ(warcinfo.header("WARC-Date"), warc_date(info.created_time));
    EXPECT_EQ(warcinfo.block, warcinfo_fields(info));
    for (std::size_t i = 0; i < documents.size(); ++i) {
      const SampleDocument& document = documents[i];
      // Record 0 is the warcinfo, so document i is record i + 1.
      const tree_export_testing::ReadRecord& record = result.records[i + 1];
      SCOPED_TRACE(document.name);
      EXPECT_EQ(record.header("WARC-Type"), "resource");
      EXPECT_EQ(record.header("WARC-Target-URI"), document.resource.target_uri);
      EXPECT_EQ(record.header("WARC-Date"), warc_date(document.resource.modified_time));
      EXPECT_EQ(record.header("Content-Type"), document.resource.content_type.empty()
                                                   ? "application/octet-stream"
                                                   : document.resource.content_type);
      EXPECT_EQ(record.header("WARC-Warcinfo-ID"), warcinfo.header("WARC-Record-ID"));
      // A resource record's block is the payload itself, with no HTTP headers before it, so both
      // digests cover the same bytes.
      EXPECT_EQ(record.header("WARC-Payload-Digest"), record.header("WARC-Block-Digest"));
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both payloads in full on a
      // mismatch.
      EXPECT_TRUE(record.block == document.payload) << "the block is not the payload";
    }
  }
}

// Pins down the header names, their order and the values of both record types. The IDs come from
// the fixed sequence and the times are constants, so the text is the same on every run.
TEST(WarcWriter, RecordsAsTheyStandInTheFile) {
  MemorySink out;
  WarcWriter writer(out.sink(), sample_ids());
  WarcInfo info;
  info.software = "cachetree 1.0";
  info.index_header_line = "WTALK CACHE 1.5";
  info.created_time = 1798711741;
  ASSERT_EQ(writer.write_warcinfo(info), WarcWriteStatus::kWritten);
  WarcResource page = resource_of("http://www.example.com/", "<p>hi</p>");
  page.content_type = "text/html";
  ASSERT_EQ(writer.write_resource(page, payload_of("<p>hi</p>")), WarcWriteStatus::kWritten);

  ReadResult result = read_warc(out.bytes);
  ASSERT_EQ(result.error, "");
  ASSERT_EQ(result.records.size(), 2u);
  // Puts a record's text together again from the parsed headers, in the order read, and its block.
  // The version line is supplied here and not taken from the output, so the comparison covers what
  // follows it.
  auto whole = [](const tree_export_testing::ReadRecord& record) {
    std::string text = "WARC/1.1\r\n";
    for (const auto& [name, value] : record.headers) text += name + ": " + value + "\r\n";
    return text + "\r\n" + record.block;
  };
  // Digests from coreutils sha1sum and base32.
  EXPECT_EQ(whole(result.records[0]),
            "WARC/1.1\r\n"
            "WARC-Type: warcinfo\r\n"
            "WARC-Record-ID: <urn:uuid:00112233-4455-4677-8899-aabbccddeeff>\r\n"
            "WARC-Date: 2026-12-31T10:09:01Z\r\n"
            "Content-Type: application/warc-fields\r\n"
            "WARC-Block-Digest: sha1:6XV5MF7STLQK7DUV7672XJHKAYKFEI7Y\r\n"
            "Content-Length: 163\r\n"
            "\r\n"
            "software: cachetree 1.0\r\n"
            "format: WARC File Format 1.1\r\n"
            "description: the documents of a browser cache, as listed by its index\r\n"
            "cache-index-header: WTALK CACHE 1.5\r\n");
  // The ID is the next of the sequence, ...eeff plus one giving ...ef00, and WARC-Warcinfo-ID
  // repeats the ID of the record before. The block's nine bytes have no line end added.
  EXPECT_EQ(whole(result.records[1]),
            "WARC/1.1\r\n"
            "WARC-Type: resource\r\n"
            "WARC-Record-ID: <urn:uuid:00112233-4455-4677-8899-aabbccddef00>\r\n"
            "WARC-Date: 2001-09-09T01:46:40Z\r\n"
            "WARC-Target-URI: http://www.example.com/\r\n"
            "WARC-Warcinfo-ID: <urn:uuid:00112233-4455-4677-8899-aabbccddeeff>\r\n"
            "Content-Type: text/html\r\n"
            "WARC-Block-Digest: sha1:W3N4WQRZLF5DWDHQ4HCTGEQSOELIOZM2\r\n"
            "WARC-Payload-Digest: sha1:W3N4WQRZLF5DWDHQ4HCTGEQSOELIOZM2\r\n"
            "Content-Length: 9\r\n"
            "\r\n"
            "<p>hi</p>");
}

TEST(RecordMaker, MakesTheBytesTheWriterWritesOfAPayloadInMemory) {
  // Each record made away from the writer and then written by it is the
  // record the writer makes itself: an archive written with workers is the
  // archive written on one thread.
  const WarcInfo info = tree_export_testing::sample_warcinfo();
  MemorySink own;
  WarcWriter writer(own.sink(), sample_ids());
  ASSERT_EQ(writer.write_warcinfo(info), WarcWriteStatus::kWritten);
  MemorySink made;
  // These options go to both the second writer and the maker, which is what makes their IDs one
  // sequence. Calling sample_ids() again for the maker would start over and give its first record
  // the warcinfo's ID.
  WarcWriterOptions made_options = sample_ids();
  WarcWriter made_writer(made.sink(), made_options);
  ASSERT_EQ(made_writer.write_warcinfo(info), WarcWriteStatus::kWritten);
  // The maker's IDs count on from the warcinfo's, as the writer's own do:
  // the copies of the source share its count.
  RecordMaker maker(made_options);
  std::size_t made_records = 0;
  for (const SampleDocument& document : tree_export_testing::sample_documents()) {
    // A payload larger than the buffer is compressed by the writer as it is read, and the maker
    // promises equal bytes only for a payload the writer holds in memory.
    if (document.payload.size() > WarcWriterOptions().buffer_size) continue;
    SCOPED_TRACE(document.name);
    ASSERT_EQ(writer.write_resource(document.resource, payload_of(document.payload)),
              WarcWriteStatus::kWritten);
    std::vector<unsigned char> member;
    const auto* payload = reinterpret_cast<const unsigned char*>(document.payload.data());
    ASSERT_EQ(maker.make_resource(document.resource, payload, document.payload.size(),
                                  made_writer.warcinfo_id(), &member),
              WarcWriteStatus::kWritten);
    ASSERT_EQ(made_writer.write_made(member), WarcWriteStatus::kWritten);
    ++made_records;
    // The whole archives are compared after every record, so the trace names the first document
    // whose record differs.
    EXPECT_TRUE(made.bytes == own.bytes);
  }
  // Guards against a sample set so large in its payloads that the loop skips nearly everything and
  // the test passes without comparing much.
  EXPECT_GT(made_records, 3u);
  EXPECT_EQ(made_writer.records_written(), made_records + 1);
  EXPECT_EQ(made_writer.bytes_written(), made.bytes.size());
  std::vector<unsigned char> member;
  // The maker must refuse by the same rules as the writer; here it is the space in the address.
  EXPECT_EQ(maker.make_resource(resource_of("http://a/b c", "x"),
                                reinterpret_cast<const unsigned char*>("x"), 1, "", &member),
            WarcWriteStatus::kRefused);
}

TEST(WarcWriter, RefusesValuesThatCannotStandInAHeader) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    WarcResource resource;
  };
  auto with_address = [](std::string address) { return resource_of(address, "x"); };
  auto with_type = [](std::string type) {
    WarcResource resource = resource_of("http://a/", "x");
    resource.content_type = type;
    return resource;
  };
  auto with_time = [](std::int64_t time) {
    WarcResource resource = resource_of("http://a/", "x");
    resource.modified_time = time;
    return resource;
  };
  // Each case has one bad value in an otherwise good resource. The first LF case carries text that
  // would read as a header of its own. The zero byte needs the s suffix, since a string made from
  // a plain literal would end before it. The two times lie one second outside the range: the years
  // 1 to 9999 run from -62135596800 to 253402300799.
  const std::vector<Case> cases = {
      {"empty address", with_address("")},
      {"LF in the address", with_address("http://a/\nWARC-Type: response")},
      {"CR in the address", with_address("http://a/\r")},
      {"space in the address", with_address("http://a/b c")},
      {"tab in the address", with_address("http://a/b\tc")},
      {"zero byte in the address", with_address("http://a/\0"s)},
      {"DEL in the address", with_address("http://a/\x7f")},
      {"8-bit byte in the address", with_address("http://a/caf\xe9")},
      {"LF in the type", with_type("text/html\n")},
      {"CR in the type", with_type("text/html\rX: y")},
      {"time before the year 1", with_time(-62135596801)},
      {"time after the year 9999", with_time(253402300800)},
  };
  for (const Case& c : cases) {
    MemorySink out;
    WarcWriter writer(out.sink(), sample_ids());
    EXPECT_EQ(writer.write_resource(c.resource, payload_of("x")), WarcWriteStatus::kRefused)
        << c.name;
    // Counting calls and not bytes shows that the sink was not touched at all, not even with an
    // empty piece.
    EXPECT_EQ(out.calls, 0) << c.name;
    // The same writer is used again, because a refusal, unlike a failed output, must leave it able
    // to write.
    EXPECT_EQ(writer.write_resource(resource_of("http://a/", "x"), payload_of("x")),
              WarcWriteStatus::kWritten)
        << c.name << ": the writer does not go on";
    EXPECT_EQ(read_warc(out.bytes).records.size(), 1u) << c.name;
  }

  // One bad value at a time: an LF within the software, then a CR at the end of the index line, as
  // a line cut only at its LF would have.
  for (const auto& [software, line] : std::vector<std::pair<std::string, std::string>>{
           {"cachetree\n1.0", "WTALK CACHE 1.5"}, {"cachetree 1.0", "WTALK CACHE 1.5\r"}}) {
    MemorySink out;
    WarcWriter writer(out.sink(), sample_ids());
    WarcInfo info;
    info.software = software;
    info.index_header_line = line;
    EXPECT_EQ(writer.write_warcinfo(info), WarcWriteStatus::kRefused) << software << line;
    EXPECT_EQ(out.calls, 0);
  }
}

// Each case writes a good record, then one that fails, then another good one, through one writer
// with a 1000-byte buffer. What matters is how far the failing record got: held in memory,
// compressed but still within the buffer, partly in the overflow, or partly in the output.
TEST(WarcWriter, PayloadAndOverflowFailuresLeaveNoRecord) {
  const std::string small = "a small page\r\n";
  const std::string repeated(10000, 'a');  // passes a 1000-byte buffer, deflates to little
  const std::string noise = tree_export_testing::random_bytes(100000, 99);  // does not deflate
  struct Case {
    std::string name;
    std::string handed_out;  ///< what the payload hands out before it fails
    std::size_t keep_capacity;
    bool read_back_fails;
    WarcWriteStatus expected;
    bool overflow_used;  ///< whether the record's bytes reached the overflow
  };
  const std::size_t any = std::string::npos;
  // The 10000 equal bytes exceed the buffer as a payload but not once compressed, so they take the
  // streaming path without reaching the overflow. The noise fills the buffer many times over and
  // does reach it. Only the failed read-back loses the output, since by then the record's header
  // has gone out.
  const std::vector<Case> cases = {
      {"read fails at once", "", any, false, WarcWriteStatus::kPayloadFailed, false},
      {"read fails part-way", "a sm", any, false, WarcWriteStatus::kPayloadFailed, false},
      {"refused after its whole read", small, any, false, WarcWriteStatus::kPayloadFailed, false},
      {"larger than the buffer, refused after its read, compressed within the buffer", repeated,
       any, false, WarcWriteStatus::kPayloadFailed, false},
      {"read fails after part went to the overflow", noise.substr(0, 70000), any, false,
       WarcWriteStatus::kPayloadFailed, true},
      {"refused after its whole read went to the overflow", noise, any, false,
       WarcWriteStatus::kPayloadFailed, true},
      {"the overflow cannot keep it", noise, 5000, false, WarcWriteStatus::kOverflowFailed, true},
      {"the overflow cannot be read back", noise, any, true, WarcWriteStatus::kOutputFailed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySink out;
    TestOverflow overflow;
    overflow.keep_capacity = c.keep_capacity;
    overflow.read_back_fails = c.read_back_fails;
    WarcWriterOptions options;
    options.buffer_size = 1000;
    options.overflow = &overflow;
    WarcWriter writer(out.sink(), sample_ids(options));
    ASSERT_EQ(writer.write_resource(resource_of("http://a/before", small), payload_of(small)),
              WarcWriteStatus::kWritten);
    const std::string before = out.bytes;
    int reads = 0;
    // A case that expects a payload failure gets a source that returns false after its bytes. The
    // others get a source that succeeds, so that the failure can come only from the overflow.
    const WarcWriteStatus status =
        c.expected == WarcWriteStatus::kPayloadFailed
            ? writer.write_resource(resource_of("http://a/failing", ""),
                                    failing_after(c.handed_out, &reads))
            : writer.write_resource(resource_of("http://a/failing", ""),
                                    counted(payload_of(c.handed_out), &reads));
    EXPECT_EQ(status_name(status), status_name(c.expected));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(writer.records_written(), 1u);
    EXPECT_EQ(overflow.most_kept > 0, c.overflow_used);
    // Holds after every outcome: bytes left behind would end up in front of the next record's
    // block.
    EXPECT_EQ(overflow.bytes, "") << "the overflow still holds the record";
    // Only the beginning is compared, because a lost output may have part of the failed record
    // after it.
    EXPECT_EQ(out.bytes.compare(0, before.size(), before), 0) << "a written record changed";
    if (c.expected != WarcWriteStatus::kOutputFailed) {
      EXPECT_EQ(out.bytes, before) << "a failed record left bytes";
      EXPECT_TRUE(writer.usable());
      // The next record is the noise again and needs the overflow itself, so the limit that made
      // the last one fail must go first.
      overflow.keep_capacity = any;
      ASSERT_EQ(writer.write_resource(resource_of("http://a/after", noise), payload_of(noise)),
                WarcWriteStatus::kWritten);
      ReadResult result = read_warc(out.bytes);
      EXPECT_EQ(result.error, "");
      ASSERT_EQ(result.records.size(), 2u);
      EXPECT_EQ(result.records[1].header("WARC-Target-URI"), "http://a/after");
      EXPECT_TRUE(result.records[1].block == noise);
    } else {
      EXPECT_FALSE(writer.usable());
      int calls = out.calls;
      EXPECT_EQ(writer.write_resource(resource_of("http://a/after", small), payload_of(small)),
                WarcWriteStatus::kOutputFailed);
      // No call at all may reach the sink once the output is lost; more bytes after a partial
      // record could not be read as a record.
      EXPECT_EQ(out.calls, calls) << "a lost output is written on";
      ReadResult result = read_warc(out.bytes);
      // The reader must return the first record and report an error for the rest, so that a cut
      // archive cannot pass for a whole one.
      EXPECT_EQ(result.records.size(), 1u) << "the partial record reads as complete";
      EXPECT_NE(result.error, "");
    }
  }
}

TEST(WarcWriter, ALargePayloadWaitsInTheOverflowNotInMemory) {
  // Sixteen buffers of bytes that do not deflate: all but the last buffer's
  // worth of the compressed block goes through the overflow, and the record
  // reads back whole, its digest and length those of the bytes handed out.
  const std::size_t buffer = 64 * 1024;
  const std::string payload = tree_export_testing::random_bytes(16 * buffer + 5, 7);
  MemorySink out;
  TestOverflow overflow;
  WarcWriterOptions options;
  options.buffer_size = buffer;
  options.overflow = &overflow;
  WarcWriter writer(out.sink(), sample_ids(options));
  ASSERT_EQ(writer.write_resource(resource_of("http://a/big.zip", ""), payload_of(payload, 4096)),
            WarcWriteStatus::kWritten);
  // The compressed block of such bytes is no shorter than the payload, and at most one buffer of
  // it can still be staged at the end. Of 16 * 65536 + 5 = 1048581 bytes, at least 983045 must
  // therefore have been in the overflow.
  EXPECT_GE(overflow.most_kept, payload.size() - buffer);
  EXPECT_EQ(overflow.bytes, "");
  ReadResult result = read_warc(out.bytes);
  ASSERT_EQ(result.error, "");
  ASSERT_EQ(result.records.size(), 1u);
  EXPECT_TRUE(result.records[0].block == payload);
  EXPECT_EQ(result.records[0].header("Content-Length"), std::to_string(payload.size()));
  EXPECT_EQ(result.records[0].header("WARC-Block-Digest"),
            tree_export_testing::sha1_digest_text(payload));
}

// Writes each set once in full to learn where its records end, then again into sinks that fill up
// at a chosen byte. The statuses, the bytes and what the reader makes of them must all agree on
// how many records are complete.
TEST(WarcWriter, SinkFailingAtAnyByteLeavesOnlyTheRecordsReportedWritten) {
  const std::vector<SampleDocument> all = tree_export_testing::sample_documents();
  // Three small records, failed at every byte; then the large one, which
  // goes out in pieces through a small buffer, failed around the pieces.
  const std::vector<SampleDocument> small(all.begin(), all.begin() + 3);
  // This relies on the order of the sample documents: the large one must stay last, and the first
  // three small, or the sweep over every byte becomes slow.
  const std::vector<SampleDocument> large(all.end() - 1, all.end());
  struct Sweep {
    std::string name;
    std::vector<SampleDocument> documents;
    std::size_t buffer_size;
    std::vector<std::size_t> capacities;  ///< empty: every byte of the whole output
  };
  // The sizes for the large record lie at the start, around the first full buffer of 4096 bytes
  // and deep inside the record. None may exceed the length of the whole output, since the last
  // check below expects the reader to report an error for any size that is not the end of a
  // record.
  const std::vector<Sweep> sweeps = {
      {"small records", small, WarcWriterOptions().buffer_size, {}},
      {"large record", large, 4096, {0, 1, 4095, 4096, 4097, 1000000, large[0].payload.size()}},
  };
  for (const Sweep& sweep : sweeps) {
    WarcWriterOptions options;
    options.buffer_size = sweep.buffer_size;
    // Each run has a new writer and a new ID sequence. With random IDs the runs would differ, and
    // a cut output could not be compared with the beginning of the whole one.
    auto write_all = [&](MemorySink* out) {
      WarcWriter writer(out->sink(), sample_ids(options));
      std::vector<WarcWriteStatus> statuses{
          writer.write_warcinfo(tree_export_testing::sample_warcinfo())};
      for (const SampleDocument& document : sweep.documents) {
        statuses.push_back(writer.write_resource(document.resource, payload_of(document.payload)));
      }
      return statuses;
    };
    MemorySink whole;
    write_all(&whole);
    // Where each record of the whole output ends: 0 for none yet.
    std::vector<std::size_t> ends = {0};
    for (const auto& record : read_warc(whole.bytes).records) {
      ends.push_back(record.offset + record.member_size);
    }
    std::vector<std::size_t> capacities = sweep.capacities;
    if (capacities.empty()) {
      // Stops one short of the full length, so every run fails somewhere.
      for (std::size_t size = 0; size < whole.bytes.size(); ++size) capacities.push_back(size);
    }
    for (std::size_t capacity : capacities) {
      SCOPED_TRACE(sweep.name + ", the sink full after " + std::to_string(capacity) + " bytes");
      MemorySink out;
      out.capacity = capacity;
      std::vector<WarcWriteStatus> statuses = write_all(&out);
      // Counts the records that fit entirely. With ends of 0, 300 and 500, a capacity of 400 gives
      // 1: the first record is written and the second fails. A capacity of exactly 300 also gives
      // 1.
      std::size_t complete = 0;
      while (complete + 1 < ends.size() && ends[complete + 1] <= capacity) ++complete;
      for (std::size_t i = 0; i < statuses.size(); ++i) {
        // Every record after the first failure is expected to fail too, as the writer does not go
        // on once its output is lost.
        WarcWriteStatus expected =
            i < complete ? WarcWriteStatus::kWritten : WarcWriteStatus::kOutputFailed;
        EXPECT_EQ(status_name(statuses[i]), status_name(expected)) << "record " << i;
      }
      EXPECT_TRUE(out.bytes == whole.bytes.substr(0, capacity));
      ReadResult result = read_warc(out.bytes);
      EXPECT_EQ(result.records.size(), complete);
      // A cut exactly at the end of a record leaves a valid, shorter archive, and so does a
      // capacity of 0, which leaves an empty one. Any other cut must be reported.
      EXPECT_EQ(result.error.empty(), capacity == ends[complete]) << result.error;
    }
  }
}

TEST(WarcDate, KnownTimes) {
  struct Case {
    std::int64_t seconds;
    std::optional<std::string> expected;
  };
  // The time -1 needs a division that rounds down: rounding toward zero would leave it in day 0
  // with a negative second. The first and last valid seconds are each paired with the one just
  // outside, and the extremes of the type check that the range is tested without overflow.
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},   // the leap day of a year divisible by 400
      {4107542399, "2100-02-28T23:59:59Z"},  // 2100 has none
      {1798711741, "2026-12-31T10:09:01Z"},
      {-62135596800, "0001-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {-62135596801, std::nullopt},
      {253402300800, std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {std::numeric_limits<std::int64_t>::max(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(warc_date(c.seconds), c.expected) << c.seconds;
}

TEST(WarcDate, AgreesWithTheCLibraryOnEveryDayFrom1970To2100) {
  // That is 130 * 365 = 47450 days and the 32 leap days from 1972 to 2096, with 2000 among them.
  // The last day itself is not tested.
  const std::int64_t days = 47482;  // 1970-01-01 to 2100-01-01
  for (std::int64_t day = 0; day < days; ++day) {
    // Moves the time of day along with the day, so hours, minutes and seconds vary too: day 1 is
    // tested at 7919 seconds, 02:11:59. As 7919 shares no factor with 86400, no time of day comes
    // up twice in this range.
    std::int64_t seconds = day * 86400 + (day * 7919) % 86400;
    std::time_t time = static_cast<std::time_t>(seconds);
    char expected[32];
    // strftime() returns 0 when the text does not fit; the 20 characters and their zero byte do.
    ASSERT_GT(std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&time)),
              0u);
    // An assertion that ends the test at the first wrong day, where an expectation could print
    // thousands of failures.
    ASSERT_EQ(warc_date(seconds), std::string(expected)) << seconds;
  }
}

TEST(WarcRecordId, VersionFourOfItsBytes) {
  struct Case {
    RecordIdBytes bytes;
    std::string expected;
  };
  // The bits set are in bytes 6 and 8. In the first case 0x66 becomes 0x46, while 0x88 already has
  // the variant bits 10 on top and stays. All zeros give 0x40 and 0x80, all ones give 0x4f and
  // 0xbf.
  RecordIdBytes zeros{};
  RecordIdBytes ones;
  ones.fill(0xff);
  // The version nibble and the variant bits replace those of the bytes.
  const std::vector<Case> cases = {
      {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee,
        0xff},
       "<urn:uuid:00112233-4455-4677-8899-aabbccddeeff>"},
      {zeros, "<urn:uuid:00000000-0000-4000-8000-000000000000>"},
      {ones, "<urn:uuid:ffffffff-ffff-4fff-bfff-ffffffffffff>"},
  };
  for (const Case& c : cases) EXPECT_EQ(warc_record_id(c.bytes), c.expected);
}

TEST(WarcRecordId, EveryRandomIdIsWellFormedAndItsOwnOnEveryThread) {
  const std::regex uuid_v4(
      "<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}>");
  // Workers make the IDs of the records they compress, several at once.
  std::vector<std::vector<std::string>> made(4);
  std::vector<std::thread> threads;
  // Each thread appends to its own vector, so no lock is needed. The outer vector must not grow
  // while they run, as that would move the vectors they refer to.
  for (std::vector<std::string>& ids : made) {
    threads.emplace_back([&ids] {
      for (int i = 0; i < 5000; ++i) ids.push_back(random_record_id());
    });
  }
  // All threads must have ended before their vectors are read below.
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> distinct;
  // Each of the 122 random bits is seen both ways: none is stuck.
  std::string seen_set = "00000000-0000-0000-0000-000000000000";
  std::string seen_clear = "ffffffff-ffff-ffff-ffff-ffffffffffff";
  for (const std::vector<std::string>& ids : made) {
    for (const std::string& id : ids) {
      // This must stop the test on a malformed ID, because the loop below indexes the text by
      // fixed positions and takes every character for a lowercase hex digit or a dash.
      ASSERT_TRUE(std::regex_match(id, uuid_v4)) << id;
      distinct.insert(id);
      for (std::size_t i = 0; i < 36; ++i) {
        // The prefix "<urn:uuid:" is 10 characters long and the UUID after it 36.
        const char c = id[10 + i];
        if (c == '-') continue;
        auto nibble = [](char h) { return h <= '9' ? h - '0' : h - 'a' + 10; };
        const int value = nibble(c);
        // OR gathers the bits seen set, AND on the next line leaves those never seen clear. After
        // the digits 5 and a, the first holds f and the second 0, so all four bits have been seen
        // both ways. A bit stuck at 0 would keep the first below f, and one stuck at 1 would keep
        // the second above 0.
        seen_set[i] = "0123456789abcdef"[nibble(seen_set[i]) | value];
        seen_clear[i] = "0123456789abcdef"[nibble(seen_clear[i]) & value];
      }
    }
  }
  // Four threads of 5000 IDs each, so a single ID shared between or within threads makes the set
  // smaller.
  EXPECT_EQ(distinct.size(), 20000u) << "record IDs repeat";
  // Beside the version nibble (4) and the variant's two bits (8 to b).
  EXPECT_EQ(seen_set, "ffffffff-ffff-4fff-bfff-ffffffffffff");
  // The version digit is 4 in both results because it never changes. The variant digit runs from 8
  // to b, so its OR is b and its AND is 8: the top two bits are fixed and the lower two are
  // random.
  EXPECT_EQ(seen_clear, "00000000-0000-4000-8000-000000000000");
}

}  // namespace
}  // namespace archive
