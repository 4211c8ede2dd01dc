/*
 * Feeds indexes built in memory through a fake file system to the reader and compares the records
 * that come out. One helper reads with the default line-end rule and tracks the address through
 * the name window; another reads with LineEnds::kAny and keeps whole fields. Both skip the header,
 * then read until a result other than RecordRead::kRecord. The read size is a parameter of both,
 * so that the same index can be cut into blocks at different places and must still give the same
 * records.
 */
#include "cache_index/cache_index_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cache_index/document_name.h"
#include "tests/support/cache_index.h"
#include "tests/support/fake_system.h"

namespace cache_index {
namespace {

/// What the reader made of one record, seen through quilbex's name window.
struct Record {
  // Raw window content, before any document name is derived from it, so bytes left by earlier
  // records show up in the comparison.
  std::string name_window;  ///< the thirteen bytes of the window
  std::string cache_file_name;
  bool operator==(const Record& other) const {
    return name_window == other.name_window && cache_file_name == other.cache_file_name;
  }
};

/// A reader over the bytes of an index, read `read_size` bytes at a time at
/// the most, as the programs open it.
class IndexUnderTest {
 public:
  explicit IndexUnderTest(const std::string& index, std::size_t read_size = 1 << 20)
      : file_(open(index, read_size)), bytes_(file_.get()), reader_(&bytes_) {}

  CacheIndexReader& reader() { return reader_; }

 private:
  std::unique_ptr<platform::InputFile> open(const std::string& index, std::size_t read_size) {
    fake_.add_file("index.lst", index);
    fake_.read_size = read_size;
    return fake_.open_for_reading("index.lst");
  }

  // The order of these members matters: open() uses fake_ while file_ is being initialised, bytes_
  // takes a pointer to the opened file, and reader_ takes the address of bytes_. They are
  // destroyed in reverse, so no pointer outlives what it points to.
  testing_support::FakeSystem fake_;
  std::unique_ptr<platform::InputFile> file_;
  ByteReader bytes_;
  CacheIndexReader reader_;
};

/// Reads every record of `index`, `read_size` bytes per read at the most;
/// `addresses` receives each record's whole address field.
std::vector<Record> read_records(const std::string& index, std::size_t read_size = 1 << 20,
                                 std::vector<std::string>* addresses = nullptr) {
  IndexUnderTest under_test(index, read_size);
  CacheIndexReader& reader = under_test.reader();
  // The window lives outside the loop because its content must carry over from record to record,
  // while `address` below starts empty each time.
  WindowBuffer window = first_name_window();
  std::vector<Record> records;
  reader.skip_header();
  for (;;) {
    std::string address;
    const RecordRead read = reader.read_record([&](const unsigned char* run, std::size_t size) {
      shift_into_name_window(window, run, size);
      address.append(reinterpret_cast<const char*>(run), size);
    });
    // Bytes of an unfinished last address have already been shifted into the window here, but no
    // record is made of them.
    if (read != RecordRead::kRecord) break;
    // Both parts are copied into strings, as the next read_record() call overwrites the windows.
    // The explicit length takes all thirteen bytes, even if one of them were zero.
    records.push_back({std::string(window.data(), kNameWindowWidth), reader.cache_file_name()});
    if (addresses != nullptr) addresses->push_back(address);
  }
  return records;
}

// The tests append the first address straight to this text, so it has to bring its own line end: a
// carriage return and one byte after it.
const std::string kHeader = testing_support::kIndexHeader;

// The first address is longer than the window, and its last thirteen bytes are "cs/index.html". In
// the lead-in, the seven bytes before the dot are "C000001", so the folder path in front of them
// drops out. The second record has nothing between its file name and its line end.
TEST(CacheIndexReader, TakesTheAddressTailAndTheCacheFileName) {
  const std::string index = kHeader +
                            "http://www.example.com/docs/index.html"  // address
                            "\x0c"                                    // end of address
                            "C:\\WTALK\\CACHE\\C000001.HTM"           // lead-in, cache file name
                            " 2048 970612\r\n"                        // further fields
                            "http://www.example.com/img/logo.gif"
                            "\x0c"
                            "C:\\WTALK\\CACHE\\C000002.GIF"
                            "\r\n";
  EXPECT_EQ(read_records(index), (std::vector<Record>{{"cs/index.html", "C000001.HTM"},
                                                          {"/img/logo.gif", "C000002.GIF"}}));
}

// "a.htm" is five bytes, so eight of the initial "123456789ABCD" stay in front: "6789ABCD" and
// then "a.htm". In the second index "x.gif" pushes "/abcd" out of "/abcdefgh.htm", which leaves
// "efgh.htm" before it. The cache name behaves alike: "C000001.HTM" followed by "ab.gif" yields
// "1.HTMab.gif".
TEST(CacheIndexReader, ShortFieldsKeepWhatWasThereBefore) {
  // The first record meets the windows' first contents.
  EXPECT_EQ(read_records(kHeader + "a.htm" "\x0c" "ab.htm" "\r\n"),
            (std::vector<Record>{{"6789ABCDa.htm", "7.89Aab.htm"}}));
  // The second record shifts its bytes into what the first one left.
  EXPECT_EQ(read_records(kHeader + "http://host/abcdefgh.htm" "\x0c" "C000001.HTM" "\r\n"
                                    "x.gif" "\x0c" "ab.gif" "\r\n"),
            (std::vector<Record>{{"/abcdefgh.htm", "C000001.HTM"},
                                     {"efgh.htmx.gif", "1.HTMab.gif"}}));
}

TEST(CacheIndexReader, LineEndsAndControlBytesInsideAFieldAreOrdinaryBytes) {
  // A line without a form feed runs on into the next line: one record.
  const std::string index = kHeader +
                            "http://host/lost.htm\r\n"  // no form feed
                            "http://host/b.htm"
                            "\x0c"
                            "C000002.HTM\r\n";
  EXPECT_EQ(read_records(index),
            (std::vector<Record>{{"://host/b.htm", "C000002.HTM"}}));
  // 0x1A and 0xFF do not end anything.
  EXPECT_EQ(read_records(kHeader + "ab\x1a\xff.htm" "\x0c" "C\x1a" "00001.H\xffM" "\r\n"),
            (std::vector<Record>{{"9ABCDab\x1a\xff.htm", "C\x1a" "00001.H\xffM"}}));
}

// The seven bytes before the first dot are "/host/b", from the second line's address, and "htm"
// follows. The rest of that line, form feed and real cache file name included, is then skipped as
// the rest of the first record, so one record remains of two lines.
TEST(CacheIndexReader, ARecordWithoutADotTakesItsCacheFileNameFromTheNextLine) {
  const std::string index = kHeader +
                            "http://host/a.htm" "\x0c" "no dot here\r\n"
                            "http://host/b.htm" "\x0c" "C000002.HTM\r\n";
  // The dot search passes over the line end and the next address field.
  EXPECT_EQ(read_records(index),
            (std::vector<Record>{{"://host/a.htm", "/host/b.htm"}}));
}

// The three extension bytes are taken unseen, here "H", CR and LF. The search for a carriage
// return therefore starts at the beginning of the second line and uses that line up, which is why
// b.htm is missing and c.htm comes next.
TEST(CacheIndexReader, AShortExtensionSwallowsTheLineEndAndTheNextRecord) {
  const std::string index = kHeader +
                            "http://host/a.htm" "\x0c" "C000001.H\r\n"
                            "http://host/b.htm" "\x0c" "C000002.HTM\r\n"
                            "http://host/c.htm" "\x0c" "C000003.HTM\r\n";
  EXPECT_EQ(read_records(index), (std::vector<Record>{{"://host/a.htm", "C000001.H\r\n"},
                                                          {"://host/c.htm", "C000003.HTM"}}));
}

// read_records() ignores the result of skip_header(), so an index with no line end simply meets
// the end of the file again in the address scan. The last two cases still give a record:
// read_record() does not look at whether skip_line() found a line end once the cache file name is
// whole.
TEST(CacheIndexReader, EndOfFileEndsEveryScan) {
  struct Case {
    const char* name;
    std::string index;
    std::vector<Record> expected;
  };
  const std::vector<Case> cases = {
      {"empty index", "", {}},
      {"header without a line end", "WTALK CACHE", {}},
      {"header ends at its carriage return", "WTALK\r", {}},
      {"address without a form feed", kHeader + "http://host/a.htm", {}},
      {"no dot after the form feed", kHeader + "http://host/a.htm" "\x0c" "C000001", {}},
      {"extension cut short", kHeader + "http://host/a.htm" "\x0c" "C000001.HT", {}},
      {"last line without CR LF",
       kHeader + "http://host/a.htm" "\x0c" "C000001.HTM",
       {{"://host/a.htm", "C000001.HTM"}}},
      {"last line without its line feed",
       kHeader + "http://host/a.htm" "\x0c" "C000001.HTM 12\r",
       {{"://host/a.htm", "C000001.HTM"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_records(c.index), c.expected) << c.name;
}

TEST(CacheIndexReader, BlockBoundariesDoNotChangeWhatIsRead) {
  std::string index = kHeader;
  for (int i = 0; i < 40; ++i) {
    index += "http://www.example.com/a/very/long/path/to/page" + std::to_string(i) + ".html" +
             "\x0c" + "C:\\CACHE\\C0000" + std::to_string(10 + i) + ".HTM 1 2\r\n";
    // For i = 0 the window holds "to/page0.html" and "x0.gif" turns it into "e0.htmlx0.gif". A
    // byte lost or doubled at a block boundary would thus show in the following record too.
    index += "x" + std::to_string(i) + ".gif" "\x0c" "ab.gif\r\n";  // short fields carry over
  }
  const std::vector<Record> whole = read_records(index);
  // Two records in each of 40 rounds. Without this check, a baseline that came out empty could
  // match equally empty results below.
  ASSERT_EQ(whole.size(), 80u);
  for (std::size_t read_size : {1, 2, 3, 5, 7, 11, 13, 64, 4096}) {
    EXPECT_EQ(read_records(index, read_size), whole) << "read size " << read_size;
  }
}

// The long address does not fit the reader's 64 KiB buffer, so even the largest read size hands it
// out in several runs that have to be joined. The last record's form feed comes first on its line,
// which gives a run of size zero and an empty address.
TEST(CacheIndexReader, HandsOutEachWholeAddressField) {
  const std::string long_path(100 * 1024, 'p');  // longer than one block of the reader
  const std::string index = kHeader +
                            "http://host/" + long_path + ".html" "\x0c" "C000001.HTM\r\n"
                            "http://host/lost.htm\r\n"  // no form feed: one field with the next
                            "x.gif" "\x0c" "C000002.GIF\r\n"
                            "\x0c" "C000003.GIF\r\n";  // an empty address field
  for (std::size_t read_size : {1, 7, 4096, 1 << 20}) {
    std::vector<std::string> addresses;
    read_records(index, read_size, &addresses);
    EXPECT_EQ(addresses, (std::vector<std::string>{"http://host/" + long_path + ".html",
                                                   "http://host/lost.htm\r\nx.gif", ""}))
        << read_size;
  }
}

TEST(CacheIndexReader, TellsARecordCutShortFromTheEnd) {
  struct Case {
    const char* name;
    std::string index;
    std::vector<RecordRead> expected;
  };
  const std::vector<Case> cases = {
      {"header only", kHeader, {RecordRead::kEnd}},
      {"address without a form feed", kHeader + "http://host/a.htm", {RecordRead::kEnd}},
      {"cache file name cut short",
       kHeader + "http://host/a.htm" "\x0c" "C000001.HT",
       {RecordRead::kCutShort}},
      {"whole record, then the end",
       kHeader + "http://host/a.htm" "\x0c" "C000001.HTM",
       {RecordRead::kRecord, RecordRead::kEnd}},
  };
  for (const Case& c : cases) {
    IndexUnderTest under_test(c.index);
    under_test.reader().skip_header();
    std::vector<RecordRead> reads;
    for (;;) {
      // The result is stored before the loop tests it, so each expected list closes with the value
      // that ended the reading.
      reads.push_back(under_test.reader().read_record([](const unsigned char*, std::size_t) {}));
      if (reads.back() != RecordRead::kRecord) break;
    }
    EXPECT_EQ(reads, c.expected) << c.name;
  }
}

// The default rule looks for a carriage return alone. In the index with LF line ends the header
// scan therefore runs through the record to the end of the file and reports false. The empty index
// counts as true, because no byte was met that could lack a line end.
TEST(CacheIndexReader, AHeaderWithoutACarriageReturnIsReported) {
  struct Case {
    const char* name;
    std::string index;
    bool has_line_end;
  };
  const std::vector<Case> cases = {
      {"empty index", "", true},
      {"CR LF", "WTALK\r\nhttp://a/b.htm\x0c" "C000001.HTM\r\n", true},
      {"ends at its carriage return", "WTALK\r", true},
      {"line ends turned into LF", "WTALK\nhttp://a/b.htm\x0c" "C000001.HTM\n", false},
      {"one byte", "W", false},
  };
  for (const Case& c : cases) {
    IndexUnderTest under_test(c.index);
    std::string header;
    EXPECT_EQ(under_test.reader().skip_header(&header), c.has_line_end) << c.name;
    // With no carriage return, find_first_of() gives npos and std::min() falls back to the size,
    // so the whole index is expected as the header.
    EXPECT_EQ(header, c.index.substr(0, std::min(c.index.find_first_of("\r"), c.index.size())))
        << c.name;
  }
}

/// What the reader made of one record under LineEnds::kAny.
struct AnyRecord {
  std::string address;
  std::string cache_file_name;
  std::string rest_of_line;
  bool operator==(const AnyRecord& other) const {
    return address == other.address && cache_file_name == other.cache_file_name &&
           rest_of_line == other.rest_of_line;
  }
};

/// Every record of `index` read with LineEnds::kAny, `read_size` bytes per
/// read at the most, and the header line and kinds of line end met.
std::vector<AnyRecord> read_any(const std::string& index, std::size_t read_size,
                                std::string* header, unsigned* line_ends) {
  testing_support::FakeSystem fake;
  fake.add_file("index.lst", index);
  fake.read_size = read_size;
  std::unique_ptr<platform::InputFile> file = fake.open_for_reading("index.lst");
  ByteReader bytes(file.get());
  CacheIndexReader reader(&bytes, LineEnds::kAny);
  // The reader clears the string it is given, so callers may pass the same `header` again for
  // another index.
  reader.skip_header(header);
  std::vector<AnyRecord> records;
  for (;;) {
    AnyRecord record;
    const RecordRead read = reader.read_record(
        [&](const unsigned char* run, std::size_t size) {
          record.address.append(reinterpret_cast<const char*>(run), size);
        },
        &record.rest_of_line);
    if (read != RecordRead::kRecord) break;
    record.cache_file_name = reader.cache_file_name();
    records.push_back(record);
  }
  *line_ends = reader.line_ends_met();
  return records;
}

// Empty lines add their own bits although they give no record. In "CR CR LF" the first carriage
// return is followed by another one and counts as kCrMet, while the second takes the line feed
// with it and counts as kCrLfMet. A missing last line end adds no bit.
TEST(CacheIndexReader, WithAnyLineEndsARecordEndsAtCrLfALoneLfOrALoneCr) {
  struct Case {
    const char* name;
    std::vector<std::string> ends;  ///< after the header and after each of two records
    unsigned line_ends;
  };
  const std::vector<Case> cases = {
      {"CR LF", {"\r\n", "\r\n", "\r\n"}, kCrLfMet},
      {"LF", {"\n", "\n", "\n"}, kLfMet},
      {"CR", {"\r", "\r", "\r"}, kCrMet},
      {"mixed", {"\r\n", "\n", "\r"}, kCrLfMet | kLfMet | kCrMet},
      {"empty lines between", {"\n\r\n", "\r\n\r\n\n", "\n"}, kCrLfMet | kLfMet},
      {"CR CR LF", {"\r\r\n", "\r\r\n", "\r\r\n"}, kCrLfMet | kCrMet},
      {"none after the last record", {"\n", "\n", ""}, kLfMet},
  };
  const std::vector<AnyRecord> expected = {
      {"http://host/a.htm", "C000001.HTM", " 12 1997-06-01 18:00 text/html"},
      {"http://host/b.gif", "C000002.GIF", " 34"}};
  for (const Case& c : cases) {
    // The rest of the line starts right after the extension, so the expected text keeps its
    // leading space.
    const std::string index = "WTALK CACHE 1.5" + c.ends[0] +
                              "http://host/a.htm" "\x0c" "C:\\C000001.HTM 12 1997-06-01 18:00 "
                              "text/html" + c.ends[1] +
                              "http://host/b.gif" "\x0c" "C:\\C000002.GIF 34" + c.ends[2];
    // A CR at the end of one read and its LF at the start of the next are
    // one line end.
    for (std::size_t read_size : {1, 2, 3, 5, 1 << 20}) {
      std::string header;
      unsigned line_ends = 0;
      EXPECT_EQ(read_any(index, read_size, &header, &line_ends), expected)
          << c.name << ", read size " << read_size;
      EXPECT_EQ(header, "WTALK CACHE 1.5") << c.name;
      EXPECT_EQ(line_ends, c.line_ends) << c.name;
    }
  }
}

// Cuts the index at each possible length, which places the end of the file inside the header, an
// address, a file name and a line end in turn. The read size of 3 adds block boundaries to that.
TEST(CacheIndexReader, WithAnyLineEndsEveryPrefixOfAnIndexIsReadAsFarAsItGoes) {
  const std::string index = "WTALK\r"
                            "http://host/a.htm" "\x0c" "C000001.HTM 1\n"
                            "http://host/b.htm" "\x0c" "C000002.HTM 2\r\n"
                            "http://host/c.htm" "\x0c" "C000003.HTM 3\r";
  std::string header;
  unsigned line_ends = 0;
  const std::vector<AnyRecord> whole = read_any(index, 1 << 20, &header, &line_ends);
  ASSERT_EQ(whole.size(), 3u);
  for (std::size_t size = 0; size <= index.size(); ++size) {
    const std::vector<AnyRecord> read = read_any(index.substr(0, size), 3, &header, &line_ends);
    // A record is read once its cache file name is whole.
    std::size_t complete = 0;
    for (const char* name : {"C000001.HTM", "C000002.HTM", "C000003.HTM"}) {
      // The 11 is the length of a cache file name. "C000001.HTM" starts at offset 24, after 6
      // header bytes, 17 address bytes and the form feed, so the first record counts from a size
      // of 35 on.
      if (index.find(name) + 11 <= size) ++complete;
    }
    // Stops the test on a mismatch, which also keeps the index `n` into `whole` below within its
    // three records.
    ASSERT_EQ(read.size(), complete) << size;
    // Every record read whole is the one of the whole index; the last may
    // have lost the end of its line.
    for (std::size_t n = 0; n < read.size(); ++n) {
      EXPECT_EQ(read[n].address, whole[n].address) << size;
      EXPECT_EQ(read[n].cache_file_name, whole[n].cache_file_name) << size;
      // rfind() with position 0 matches at the front alone, so this asks whether the whole rest
      // begins with the part read. At size 35 that part is still empty, at 36 it is a single
      // space, and both pass against " 1".
      EXPECT_EQ(whole[n].rest_of_line.rfind(read[n].rest_of_line, 0), 0u) << size;
    }
  }
}

}  // namespace
}  // namespace cache_index
