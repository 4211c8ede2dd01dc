// Tests of the archive written with workers: the same records, digests and
// errors, in the same order, as the writing thread alone writes, whatever
// the number of workers, with files larger than the writer's buffer among
// small ones.
#include "tree_export/warc_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/reference/warc_test_support.h"
#include "tests/support/fake_system.h"
#include "web/content_type.h"

namespace tree_export {
namespace {

using testing_support::FakeSystem;

/// A cache of `count` records, most of them small pages and images, every
/// 40th larger than the writer's buffer, one whose file is missing, one
/// whose read fails and one whose time no WARC date can hold.
std::vector<CacheRecord> add_cache(FakeSystem& fake, std::size_t count) {
  std::vector<CacheRecord> records;
  for (std::size_t n = 0; n < count; ++n) {
    const std::string number = std::to_string(1000000 + n).substr(1);
    const bool page = n % 3 != 0;
    CacheRecord record;
    record.cache_file = "C" + number + (page ? ".HTM" : ".GIF");
    record.address = "http://www.example.com/" + number + (page ? ".html" : ".gif");
    record.href_is_address = true;
    std::string bytes =
        page ? "<p>page " + number + "</p>" + std::string(n % 500, 'x')
             : "GIF89a" + tree_export_testing::random_bytes(n % 7 == 0 ? 20000 : 300, n);
    if (n % 40 == 17) bytes += tree_export_testing::random_bytes((1 << 20) + n, n);
    record.type = &web::content_type_of(record.cache_file, bytes);
    record.size = bytes.size();
    record.modified = 865123200 + static_cast<std::int64_t>(n);
    if (n == 5) record.modified = 400000000000;  // after the year 9999
    if (n != 9) fake.add_file("cache/" + record.cache_file, bytes, record.modified);
    records.push_back(record);
  }
  fake.unreadable.insert(records[12].cache_file);
  return records;
}

/// A record read back with what differs from one run to the next taken
/// out: its ID, the warcinfo's it names, and the warcinfo's date.
std::string without_ids(const tree_export_testing::ReadRecord& record) {
  std::string text;
  for (const auto& [name, value] : record.headers) {
    if (name == "WARC-Record-ID" || name == "WARC-Warcinfo-ID") continue;
    if (name == "WARC-Date" && record.header("WARC-Type") == "warcinfo") continue;
    text += name + ": " + value + "\r\n";
  }
  return text + "\r\n" + record.block;
}

TEST(WriteArchive, WorkersWriteTheRecordsTheWritingThreadWritesAlone) {
  FakeSystem fake;
  const std::vector<CacheRecord> records = add_cache(fake, 160);
  std::string reason;
  auto cache = fake.open_folder("cache", &reason);
  ASSERT_TRUE(cache) << reason;
  struct Run {
    std::vector<std::string> records;
    std::string errors;
    std::size_t progress_calls = 0;
  };
  auto run = [&](unsigned workers) {
    const std::string name = "w" + std::to_string(workers) + ".warc.gz";
    Run result;
    const std::string header = "WTALK CACHE 1.5";
    const std::string cache_dir = "cache";
    fake.error.clear();
    Console console(fake, true);
    const ArchiveOutcome archive = write_archive(
        {{name, ""},
         records,
         header,
         *cache,
         cache_dir,
         web::TextEncoding::windows_1252(),
         workers},
        fake, console, [&](std::size_t done, std::size_t) { result.progress_calls = done; });
    EXPECT_TRUE(archive.warc_written);
    const tree_export_testing::ReadResult read = tree_export_testing::read_warc(fake.content(name));
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.records.size(), archive.records);
    for (const auto& record : read.records) result.records.push_back(without_ids(record));
    result.errors = fake.error;
    return result;
  };
  const Run alone = run(0);
  // The warcinfo, and every record but the missing, unreadable and refused.
  ASSERT_EQ(alone.records.size(), 1 + records.size() - 3);
  EXPECT_EQ(std::count(alone.errors.begin(), alone.errors.end(), '\n'), 3) << alone.errors;
  EXPECT_EQ(alone.progress_calls, records.size());
  for (unsigned workers : {1u, 3u, 7u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const Run with = run(workers);
    EXPECT_TRUE(with.records == alone.records) << "the records differ";
    EXPECT_EQ(with.errors, alone.errors);
    EXPECT_EQ(with.progress_calls, alone.progress_calls);
  }
  EXPECT_EQ(fake.content("w7.warc.gz.record.partial"), "<missing>");
}

}  // namespace
}  // namespace tree_export
