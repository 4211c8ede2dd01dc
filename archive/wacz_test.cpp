// Tests of the parts of a web archive package: SHA-256, the SURT form of
// addresses as the replay app computes it, the order of the index, the
// JSON strings of the lists, and the package description.
#include "archive/wacz.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/digest.h"
#include "archive/entry_digests.h"
#include "archive/zip_writer.h"

namespace archive {
namespace {

// The digests come out as hex here, so a failing case prints readable text. The empty message is
// the smallest input, and the last two checks tie the piecewise hasher to the one-call function.
TEST(Sha256, KnownDigestsWhateverThePieces) {
  EXPECT_EQ(hex_digest(sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_digest(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave only 8 in SHA-256's 64-byte block, too few for the 0x80 byte and the
  // 8-byte length that end a message. The padding therefore runs into a second block, which
  // neither "" nor "abc" makes it do.
  const std::string message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(hex_digest(sha256(message)),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  Sha256 pieces;
  // One byte per update() is the finest split there is, so the hasher has to carry a partly filled
  // block from call to call.
  for (char c : message) pieces.update(reinterpret_cast<const unsigned char*>(&c), 1);
  EXPECT_EQ(pieces.finish(), sha256(message));
  // finish() starts a new message.
  EXPECT_EQ(pieces.finish(), sha256(""));
}

// The keys ReplayWeb.page's service worker computes for the same addresses
// (its getSurt: "www" and digits dropped, all in small letters, the host
// reversed, the port kept when not the default, the query sorted).
TEST(Surt, TheKeyAReplayAppLooksUp) {
  struct Case {
    const char* url;
    const char* expected;
  };
  // The ports go in pairs: 80 is dropped for http but kept for https, where 443 is the default.
  // The path and query end up in small letters too, while a percent escape stays encoded, so %C3
  // becomes %c3.
  const Case cases[] = {
      {"http://www.riverside-rowing.example/index.html", "example,riverside-rowing)/index.html"},
      {"http://example.com/", "com,example)/"},
      {"http://example.com", "com,example)/"},
      {"https://www2.Example.COM/A/B.HTM", "com,example)/a/b.htm"},
      {"http://www.example.com:8080/x", "com,example:8080)/x"},
      {"http://example.com:80/x", "com,example)/x"},
      {"https://example.com:443/x", "com,example)/x"},
      {"https://example.com:80/x", "com,example:80)/x"},
      {"http://wwwx.example.com/", "com,example,wwwx)/"},
      // "www." is dropped even where it leaves a host of one label, as the
      // app drops it.
      {"http://www.com/", "com)/"},
      {"http://a.b.c.d/p?z=1&a=2&m", "d,c,b,a)/p?a=2&m&z=1"},
      {"http://example.com/p?", "com,example)/p"},
      {"http://example.com/p#top", "com,example)/p"},
      {"http://example.com/p?b=2#a=1", "com,example)/p?b=2"},
      {"http://user:pw@example.com:81/", "com,example:81)/"},
      {"http://[::1]:8000/x", "[::1]:8000)/x"},
      {"http://[::1]/x", "[::1])/x"},
      {"http://10.0.0.1/", "1,0,0,10)/"},
      {"http://example.com./", ",com,example)/"},
      {"http://example.com/%C3%A9t%C3%A9", "com,example)/%c3%a9t%c3%a9"},
      {"ftp://ftp.example.com/pub/file.zip", "ftp://ftp.example.com/pub/file.zip"},
  };
  // The address is added to the message because all rows share this one check.
  for (const Case& c : cases) EXPECT_EQ(surt(c.url), c.expected) << c.url;
}

TEST(Cdxj, LineAndOrder) {
  // 1997-06-01T18:00:17Z
  const CdxjRecord record = {
      "http://www.example.com/a?x=\"1\"", 865188017, "text/html", "sha1:AAAA", 1234, 567};
  // The record gives its offset (1234) before its length (567), but the line writes length first,
  // and both as JSON strings. The quotes of the address stand bare in the key, which is outside
  // the JSON, and are escaped in the object's url.
  EXPECT_EQ(
      cdxj_line(record),
      "com,example)/a?x=\"1\" 19970601180017 {\"url\":\"http://www.example.com/a?x=\\\"1\\\"\","
      "\"mime\":\"text/html\",\"digest\":\"sha1:AAAA\",\"length\":\"567\","
      "\"offset\":\"1234\",\"filename\":\"data.warc.gz\"}");
  // Time 0 is a real time, to be told apart from the empty text that stands for a time out of
  // range.
  EXPECT_EQ(cdxj_timestamp(0), "19700101000000");

  // Each case's records, in the order of the archive; the index sorts
  // them by the bytes of their whole lines.
  struct Case {
    const char* name;
    // `times` runs parallel to this list and needs one value for each address, as the loop below
    // reads both with one index.
    std::vector<std::string> urls_in_archive_order;
    std::vector<std::int64_t> times;
    // Only the start is compared, so a case spells out the JSON object only where the object
    // decides the order.
    std::vector<std::string> expected_starts;  ///< each line up to its JSON object
    std::vector<std::uint64_t> offsets;        ///< in the archive; its order's when none
  };
  // A key is followed by a space (0x20) in its line, and that space takes part in the comparison.
  // So "/x" comes before "/x/" (0x2f) and "/x?b" (0x3f), but after "/x\x01". With "/x y" the
  // spaces are equal and the next bytes decide: the '1' of the year 1970 comes before 'y'. The
  // strings with \x01 are given their lengths, 19 and 28, which count that byte.
  const std::vector<Case> cases = {
      {"by key, not by address",
       {"http://b.example/", "http://www.a.example/", "http://a.example/z"},
       {0, 0, 0},
       {"example,a)/ 19700101000000", "example,a)/z 19700101000000", "example,b)/ 19700101000000"},
       {}},
      {"a key before the longer keys it starts",
       {"http://a.example/x?b", "http://a.example/x/", "http://a.example/x"},
       {0, 0, 0},
       {"example,a)/x 19700101000000", "example,a)/x/ 19700101000000",
        "example,a)/x?b 19700101000000"},
       {}},
      {"a longer key first when it goes on with a byte below the space",
       {"http://a.example/x", std::string("http://a.example/x\x01", 19)},
       {0, 0},
       {std::string("example,a)/x\x01 19700101000000", 28), "example,a)/x 19700101000000"},
       {}},
      {"a longer key that goes on with a space by the byte after it",
       {"http://a.example/x y", "http://a.example/x"},
       {0, 0},
       {"example,a)/x 19700101000000", "example,a)/x y 19700101000000"},
       {}},
      {"one key by time",
       {"http://a.example/", "http://www.a.example/", "http://a.example/"},
       {86400, 1, 2},
       {"example,a)/ 19700101000001", "example,a)/ 19700101000002", "example,a)/ 19700102000000"},
       {}},
      {"hosts by their reversed labels",
       {"http://z.a.example/", "http://a.b.example/", "http://b.example/"},
       {0, 0, 0},
       {"example,a,z)/ 19700101000000", "example,b)/ 19700101000000",
        "example,b,a)/ 19700101000000"},
       {}},
      // Ties of key and time go by the JSON object: its address first, as
      // written, then its offset by its digits, not its value.
      {"one key and time by the address as written",
       {"http://www.a.example/", "http://a.example/", "http://A.example/"},
       {5, 5, 5},
       {"example,a)/ 19700101000005 {\"url\":\"http://A.example/\"",
        "example,a)/ 19700101000005 {\"url\":\"http://a.example/\"",
        "example,a)/ 19700101000005 {\"url\":\"http://www.a.example/\""},
       {}},
      {"one address and time by the offset's digits",
       {"http://a.example/", "http://a.example/", "http://a.example/"},
       {5, 5, 5},
       {"example,a)/ 19700101000005 {\"url\":\"http://a.example/\",\"mime\":\"text/html\","
        "\"digest\":\"sha1:A\",\"length\":\"1\",\"offset\":\"10\"",
        "example,a)/ 19700101000005 {\"url\":\"http://a.example/\",\"mime\":\"text/html\","
        "\"digest\":\"sha1:A\",\"length\":\"1\",\"offset\":\"2\"",
        "example,a)/ 19700101000005 {\"url\":\"http://a.example/\",\"mime\":\"text/html\","
        "\"digest\":\"sha1:A\",\"length\":\"1\",\"offset\":\"9\""},
       {9, 10, 2}},
  };
  // Each case is checked against a plain sort of the finished lines and against the starts written
  // out by hand, so a mistake in cdxj_line() that moved both orders alike would still show.
  for (const Case& c : cases) {
    std::vector<CdxjRecord> records;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < c.urls_in_archive_order.size(); ++i) {
      // Without offsets of its own a case numbers its records 0, 1, 2, which also keeps their
      // lines distinct. The last case has 9, 10 and 2, which sort as the texts "10", "2", "9".
      const std::uint64_t offset = c.offsets.empty() ? i : c.offsets[i];
      records.push_back({c.urls_in_archive_order[i], c.times[i], "text/html", "sha1:A", offset, 1});
      lines.push_back(cdxj_line(records.back()));
    }
    std::uint64_t bytes = 0;
    // `order` holds indexes into `records`, not lines. `records` must stay as it is until the
    // lines have been made from those indexes below.
    const std::vector<std::uint32_t> order = cdxj_order(
        records.size(), [&](std::size_t i) { return records[i]; }, &bytes);
    std::vector<std::string> ordered;
    std::uint64_t expected_bytes = 0;
    for (std::uint32_t i : order) ordered.push_back(cdxj_line(records[i]));
    // The one byte more is the line end, which cdxj_line() leaves out but the reported size
    // counts.
    for (const std::string& line : lines) expected_bytes += line.size() + 1;
    EXPECT_EQ(bytes, expected_bytes) << c.name;
    // std::string compares its chars as unsigned bytes, which is the order the index needs. The
    // sort destroys the archive order of `lines`, so `ordered` is made from `records` instead.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(ordered, lines) << c.name;
    // An ASSERT, since the loop below indexes both lists with one counter and would run past the
    // end of the shorter one.
    ASSERT_EQ(ordered.size(), c.expected_starts.size()) << c.name;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      EXPECT_EQ(ordered[i].substr(0, c.expected_starts[i].size()), c.expected_starts[i])
          << c.name << ", line " << i;
    }
  }
}

TEST(Cdxj, OrderOfLinesWhoseKeysFillManyBlocks) {
  // Keys of up to 3,000 bytes, and one of 1.5 MiB, more than a block of
  // the keys holds, in the order of their lines' bytes: the keys that end
  // a block, or are one alone, are read as they were kept.
  std::vector<CdxjRecord> records;
  for (std::uint64_t n = 0; n < 2500; ++n) {
    // 7919 and 3000 have no common factor, so the 2,500 lengths all differ and jump about: 0,
    // 1919, 838 and so on. No two keys are equal, and records next to each other in the archive
    // are far apart in size.
    const std::size_t length = (n * 7919) % 3000;
    std::string url = "http://h" + std::to_string(n % 7) + ".example/";
    // Seven hosts and three letters make many keys that are the start of another, so a comparison
    // often has to read to the end of the shorter one.
    url += std::string(length, static_cast<char>('a' + n % 3));
    // 3 << 19 is 1,572,864 bytes, or 1.5 MiB. They follow the 1,046 letters 'b' that record 1234
    // already has, so this key shares a long start with others before it differs.
    if (n == 1234) url += std::string(std::size_t{3} << 19, 'z');
    records.push_back({url, static_cast<std::int64_t>(n % 5), "text/html", "sha1:A", n, 1});
  }
  std::uint64_t bytes = 0;
  const std::vector<std::uint32_t> order =
      cdxj_order(records.size(), [&](std::size_t i) { return records[i]; }, &bytes);
  std::vector<std::string> lines;
  for (const CdxjRecord& record : records) lines.push_back(cdxj_line(record));
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(order.size(), lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    // An ASSERT stops at the first wrong line. One misplaced record shifts many others, and the
    // longest line would put megabytes into each message.
    ASSERT_EQ(cdxj_line(records[order[i]]), lines[i]) << i;
  }
}

TEST(WaczJson, StringsAreValidUtf8WithControlsEscaped) {
  struct Case {
    // A std::string rather than a char pointer, because one case holds a NUL byte that would end a
    // C string.
    std::string text;
    std::string expected;
  };
  // 0x7f passes as it is, since JSON demands escapes only below 0x20. A lone \xc3 is a lead byte
  // whose second byte is missing. \xed\xa0\x80 has the shape of a three-byte character but encodes
  // the surrogate U+D800, which UTF-8 forbids, so its bytes are replaced one by one.
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\xa3",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\xa3\""},
      // Bytes that are no UTF-8: one U+FFFD each.
      {"caf\xe9", "\"caf\xef\xbf\xbd\""},
      {"\xc3", "\"\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.expected) << c.text;
}

TEST(WaczPages, HeaderAndLines) {
  EXPECT_EQ(pages_header_line(),
            "{\"format\":\"json-pages-1.0\",\"id\":\"pages\",\"title\":\"All Pages\"}\n");
  // The line break in the text has to come out as \n in two characters: a raw one would split the
  // page into two lines of a format that has one JSON object per line.
  EXPECT_EQ(
      page_line("http://a.example/", 865188017, "Caf\xc3\xa9", "Notre \"histoire\"\nici"),
      "{\"url\":\"http://a.example/\",\"ts\":\"1997-06-01T18:00:17Z\",\"title\":\"Caf\xc3\xa9\","
      "\"text\":\"Notre \\\"histoire\\\"\\nici\"}\n");
  // No title: none at all, rather than an empty one the list would show.
  EXPECT_EQ(page_line("http://a.example/", 0, "", ""),
            "{\"url\":\"http://a.example/\",\"ts\":\"1970-01-01T00:00:00Z\",\"text\":\"\"}\n");
}

TEST(WaczPackage, DescribesEveryEntryAndItsDigest) {
  // Only name, size and SHA-256 are set, the three fields the description is made from.
  ZipEntry warc;
  warc.name = kWaczWarcName;
  warc.size = 3;
  warc.sha256 = sha256("abc");
  ZipEntry pages;
  pages.name = kWaczPagesName;
  pages.size = 0;
  pages.sha256 = sha256("");
  const std::string package = datapackage_json({warc, pages}, 865188017, "cachetree 9.9");
  // "name" is the path's last part. The whole text is compared, spaces and line ends included,
  // because the digest file covers these exact bytes.
  EXPECT_EQ(package,
            "{\n"
            "  \"profile\": \"data-package\",\n"
            "  \"resources\": [\n"
            "    {\"name\": \"data.warc.gz\", \"path\": \"archive/data.warc.gz\", \"hash\": "
            "\"sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\", "
            "\"bytes\": 3},\n"
            "    {\"name\": \"pages.jsonl\", \"path\": \"pages/pages.jsonl\", \"hash\": "
            "\"sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\", "
            "\"bytes\": 0}\n"
            "  ],\n"
            "  \"wacz_version\": \"1.1.1\",\n"
            "  \"software\": \"cachetree 9.9\",\n"
            "  \"created\": \"1997-06-01T18:00:17Z\"\n"
            "}\n");
  // The hash is taken over the description with its final line end, so whoever stores the file has
  // to store the same bytes.
  EXPECT_EQ(datapackage_digest_json(package),
            "{\"path\": \"datapackage.json\", \"hash\": \"sha256:" + hex_digest(sha256(package)) +
                "\"}\n");
}

TEST(ZipWriter, DosTimeAndDate) {
  // 1997-06-01T18:00:17Z: seconds kept in steps of two.
  EXPECT_EQ(dos_time_and_date(865188017),
            (((1997u - 1980) << 9 | 6 << 5 | 1) << 16) | (18u << 11 | 0 << 5 | 8));
  // Before 1980 and after 2107 the nearest time it holds.
  EXPECT_EQ(dos_time_and_date(0), ((0u << 9 | 1 << 5 | 1) << 16));
  // 4354819199 is 2107-12-31T23:59:59Z, the last second of the last year that seven bits counted
  // from 1980 can hold.
  EXPECT_EQ(dos_time_and_date(9000000000), dos_time_and_date(4354819199));
}

TEST(ZipWriter, EveryCallAfterAFailedWriteFails) {
  int writes = 0;
  // The sink takes two calls and refuses the third, which puts the failure in the middle of an
  // entry, at the second write().
  ZipWriter zip([&](const unsigned char*, std::size_t) { return ++writes < 3; }, 0);
  const unsigned char byte = 'x';
  EXPECT_TRUE(zip.begin_entry("a", 10));
  EXPECT_TRUE(zip.write(&byte, 1));
  EXPECT_FALSE(zip.write(&byte, 1));
  EXPECT_FALSE(zip.end_entry());
  EXPECT_FALSE(zip.add("b", "y"));
  EXPECT_FALSE(zip.finish());
  EXPECT_FALSE(zip.finished());
  // The count is still 3, so the failed calls after the refusal did not try the sink again. Bytes
  // sent after a gap would make a damaged file.
  EXPECT_EQ(writes, 3);
}

// The digests of entries hashed on a thread of their own, a few blocks of
// 256 KiB behind the writing, must be those of every byte in order, however
// the writes fall on the blocks and whichever side waits.
TEST(EntryDigests, OnAThreadTheSameAsOnTheCallersWhateverThePieces) {
  constexpr std::size_t kBlock = std::size_t{256} << 10;
  std::string bytes(5 * kBlock + 777, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  // The starter has to hand back a thread that runs the given work. The function is moved in, as
  // the thread outlives this call.
  const platform::ThreadStarter start = [](std::function<void()> work) {
    return std::thread(std::move(work));
  };
  struct Case {
    std::size_t size;   ///< of the entry
    std::size_t piece;  ///< of each add()
  };
  // The sizes lie just below, at and just above one block. A size of 0 makes no add() call at all,
  // so finish() has to work on its own. With 262,145 bytes in pieces of 1,000 the last piece
  // starts at 262,000 and crosses the block's end by one byte. A piece of three blocks and 5 bytes
  // fills several blocks in one call.
  const Case cases[] = {{0, 1},
                        {1, 1},
                        {kBlock - 1, kBlock - 1},
                        {kBlock, kBlock},
                        {kBlock + 1, 1000},
                        {bytes.size(), 4096},
                        {bytes.size(), 3 * kBlock + 5},
                        {bytes.size(), bytes.size()}};
  // Both objects serve all the cases in turn, so finish() also has to leave them ready for the
  // next entry, with nothing of the last one kept.
  EntryDigests threaded(start);
  EntryDigests inline_digests;
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t at = 0; at < c.size; at += c.piece) {
      // The last piece is cut to what is left of the entry.
      const std::size_t size = std::min(c.piece, c.size - at);
      threaded.add(data + at, size);
      inline_digests.add(data + at, size);
    }
    // The two values differ from each other and from 0, the CRC-32 of an empty entry, so a
    // finish() that leaves its output unset is caught even at size 0.
    std::uint32_t crc = 1;
    std::uint32_t inline_crc = 2;
    Sha256Digest sha{};
    Sha256Digest inline_sha{};
    threaded.finish(&crc, &sha);
    inline_digests.finish(&inline_crc, &inline_sha);
    const std::string entry = bytes.substr(0, c.size);
    SCOPED_TRACE(testing::Message() << c.size << " bytes in pieces of " << c.piece);
    // zlib's own CRC over the whole entry is the independent reference; comparing the two objects
    // alone would miss a mistake they share.
    EXPECT_EQ(crc, crc32(0, data, static_cast<uInt>(c.size)));
    EXPECT_EQ(inline_crc, crc);
    EXPECT_EQ(sha, sha256(entry));
    EXPECT_EQ(inline_sha, sha);
  }
}

TEST(ZipWriter, TheSameFileWithItsDigestsOnAThread) {
  // Writes one package with the given starter and returns its bytes, with the entries through
  // `entries`. Everything else is fixed, the time included, so two runs can differ only by where
  // the digests are made.
  const auto write = [](const platform::ThreadStarter& start, std::vector<ZipEntry>* entries) {
    std::string file;
    // The sink appends to `file`, which is declared first and so outlives the writer that holds a
    // reference to it.
    ZipWriter zip(
        [&](const unsigned char* data, std::size_t size) {
          file.append(reinterpret_cast<const char*>(data), size);
          return true;
        },
        865188017, start);
    // 1,300 KiB is five blocks of 256 KiB and 20 KiB more. In pieces of 10,000 bytes it takes 134
    // writes, the last of 1,200, and the pieces do not line up with the blocks.
    const std::string big(1300 * 1024, 'w');
    EXPECT_TRUE(zip.begin_entry("archive/data.warc.gz", big.size()));
    for (std::size_t at = 0; at < big.size(); at += 10000) {
      const std::size_t size = std::min<std::size_t>(10000, big.size() - at);
      EXPECT_TRUE(zip.write(reinterpret_cast<const unsigned char*>(big.data() + at), size));
    }
    EXPECT_TRUE(zip.end_entry());
    // A second, tiny entry follows the large one, so a digest that carried over from the first
    // would show in it.
    EXPECT_TRUE(zip.add("datapackage.json", "{}"));
    EXPECT_TRUE(zip.finish());
    *entries = zip.entries();
    return file;
  };
  std::vector<ZipEntry> on_thread;
  std::vector<ZipEntry> on_caller;
  const std::string threaded =
      write([](std::function<void()> work) { return std::thread(std::move(work)); }, &on_thread);
  // A null starter keeps the digests on the calling thread. Comparing the files covers all the
  // bytes the sink got, headers as well as contents.
  EXPECT_EQ(threaded, write(nullptr, &on_caller));
  ASSERT_EQ(on_thread.size(), 2u);
  // The SHA-256 is checked by itself, against a digest of the same contents made in one call,
  // since equal files would not reveal a wrong value that is only kept in the entry.
  EXPECT_EQ(on_thread[0].sha256, sha256(std::string(1300 * 1024, 'w')));
  EXPECT_EQ(on_thread[1].sha256, sha256("{}"));
  EXPECT_EQ(on_thread[0].crc, on_caller[0].crc);
}

}  // namespace
}  // namespace archive
