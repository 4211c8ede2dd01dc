#include "cache_converter/cache_index_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_platform.h"

namespace cache_converter {
namespace {

/// What the reader made of one record.
struct RecordRead {
  std::string name_window;  ///< the thirteen bytes of the window
  std::string cache_file_name;
  bool operator==(const RecordRead& other) const {
    return name_window == other.name_window && cache_file_name == other.cache_file_name;
  }
};

/// Reads every record of `index`, `read_size` bytes per read at the most.
std::vector<RecordRead> read_records(const std::string& index, std::size_t read_size = 1 << 20) {
  testing_support::FakePlatform fake;
  fake.add_file("index.lst", index);
  fake.read_size = read_size;
  auto file = fake.open_for_reading("index.lst");
  ByteReader bytes(file.get());
  CacheIndexReader reader(&bytes);
  std::vector<RecordRead> records;
  reader.skip_line();
  while (reader.read_address_field()) {
    std::string window(reader.name_window().data(), kNameWindowWidth);
    if (!reader.read_cache_file_name()) break;
    records.push_back({window, reader.cache_file_name()});
    reader.skip_line();
  }
  return records;
}

const std::string kHeader = "WTALK CACHE 1.5\r\n";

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
  EXPECT_EQ(read_records(index), (std::vector<RecordRead>{{"cs/index.html", "C000001.HTM"},
                                                          {"/img/logo.gif", "C000002.GIF"}}));
}

TEST(CacheIndexReader, ShortFieldsKeepWhatWasThereBefore) {
  // The first record meets the windows' first contents.
  EXPECT_EQ(read_records(kHeader + "a.htm" "\x0c" "ab.htm" "\r\n"),
            (std::vector<RecordRead>{{"6789ABCDa.htm", "7.89Aab.htm"}}));
  // The second record shifts its bytes into what the first one left.
  EXPECT_EQ(read_records(kHeader + "http://host/abcdefgh.htm" "\x0c" "C000001.HTM" "\r\n"
                                    "x.gif" "\x0c" "ab.gif" "\r\n"),
            (std::vector<RecordRead>{{"/abcdefgh.htm", "C000001.HTM"},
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
            (std::vector<RecordRead>{{"://host/b.htm", "C000002.HTM"}}));
  // 0x1A and 0xFF do not end anything.
  EXPECT_EQ(read_records(kHeader + "ab\x1a\xff.htm" "\x0c" "C\x1a" "00001.H\xffM" "\r\n"),
            (std::vector<RecordRead>{{"9ABCDab\x1a\xff.htm", "C\x1a" "00001.H\xffM"}}));
}

TEST(CacheIndexReader, ARecordWithoutADotTakesItsCacheFileNameFromTheNextLine) {
  const std::string index = kHeader +
                            "http://host/a.htm" "\x0c" "no dot here\r\n"
                            "http://host/b.htm" "\x0c" "C000002.HTM\r\n";
  // The dot search passes over the line end and the next address field.
  EXPECT_EQ(read_records(index),
            (std::vector<RecordRead>{{"://host/a.htm", "/host/b.htm"}}));
}

TEST(CacheIndexReader, AShortExtensionSwallowsTheLineEndAndTheNextRecord) {
  const std::string index = kHeader +
                            "http://host/a.htm" "\x0c" "C000001.H\r\n"
                            "http://host/b.htm" "\x0c" "C000002.HTM\r\n"
                            "http://host/c.htm" "\x0c" "C000003.HTM\r\n";
  EXPECT_EQ(read_records(index), (std::vector<RecordRead>{{"://host/a.htm", "C000001.H\r\n"},
                                                          {"://host/c.htm", "C000003.HTM"}}));
}

TEST(CacheIndexReader, EndOfFileEndsEveryScan) {
  struct Case {
    const char* name;
    std::string index;
    std::vector<RecordRead> expected;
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
    index += "x" + std::to_string(i) + ".gif" "\x0c" "ab.gif\r\n";  // short fields carry over
  }
  const std::vector<RecordRead> whole = read_records(index);
  ASSERT_EQ(whole.size(), 80u);
  for (std::size_t read_size : {1, 2, 3, 5, 7, 11, 13, 64, 4096}) {
    EXPECT_EQ(read_records(index, read_size), whole) << "read size " << read_size;
  }
}

}  // namespace
}  // namespace cache_converter
