/*
 * Checks the text that the page and manifest writers produce from small sets of cache records. The
 * tests build records and a list of local paths, add facts and counts where needed, then gather a
 * writer's pieces into one string and search it for exact fragments. Records, paths and facts are
 * matched by index, so all three need the same length and order. Where order matters, the records
 * go in unsorted and each search resumes after the previous find. One test swaps the collecting
 * sink for counting ones, to see how a failed write ends.
 */
#include "tree_export/start_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tree_export {
namespace {

// The tests rely on the positions: index 0 is the page that gets a title, 1 the picture, 2 the
// skipped record, which has no href, type, size or time set here. The vector is returned by value,
// so a test may change its own copy freely.
std::vector<CacheRecord> sample_records() {
  std::vector<CacheRecord> records(3);
  records[0].address = "http://www.example.com/";
  records[0].href = "http://www.example.com/";
  records[0].cache_file = "C000001.HTM";
  // The record keeps only a pointer to the content type, so what content_type_of() refers to has
  // to outlive the records.
  records[0].type = &web::content_type_of("C000001.HTM", "");
  records[0].size = 1299;
  records[0].modified = 865188017;  // 1997-06-01 18:00:17 UTC
  records[1].address = "http://www.example.com/a&b<c>\x1b[2J";
  // Address and href differ here, and so do the outputs: the start page shows the href as the
  // link's text, with %3C and %3E, while the manifest prints the address, with raw < and > and the
  // escape byte as \x1B.
  records[1].href = "http://www.example.com/a&b%3Cc%3E";
  records[1].cache_file = "C000002.GIF";
  records[1].type = &web::content_type_of("C000002.GIF", "");
  records[1].size = 12;
  records[1].modified = 865274623;  // 1997-06-02 18:03:43 UTC
  records[2].address = "mailto:x\ty";
  records[2].cache_file = "C000003.HTM";
  records[2].skipped = SkipReason::kNoWebAddress;
  return records;
}

// One path for each sample record, with an empty one for the skipped record. The first two begin
// with the same folder, which is why the pages expect one site holding two documents.
const std::vector<std::string> kPaths = {"www.example.com/index.html", "www.example.com/a&b<c>.gif",
                                         ""};

/// What one of the writers hands over, collected: the test's way to every
/// page and the manifest.
template <typename Write>
std::string collected(Write write_pieces) {
  std::string text;
  // The sink accepts each piece, so the writer runs to its end and has to answer true itself. This
  // is an EXPECT because a fatal ASSERT returns without a value, which does not compile in a
  // function that returns a string.
  EXPECT_TRUE(write_pieces([&text](std::string_view piece) {
    text.append(piece);
    return true;
  }));
  return text;
}

// The function returned holds a reference to `paths` and hands out views into its strings, so the
// vector must stay alive and unchanged until the writer is done. The index is not checked: `paths`
// needs an entry for any record that the writer asks about.
LocalPathOfRecord path_in(const std::vector<std::string>& paths) {
  return [&paths](std::size_t n) -> std::string_view { return paths[n]; };
}

std::string start_page_of(const std::vector<CacheRecord>& records,
                          const std::vector<std::string>& paths, const DocumentFacts& facts,
                          const ExportCounts& counts) {
  return collected([&](const PieceSink& write) {
    return write_start_page(records, path_in(paths), facts, counts, write);
  });
}

std::string pictures_page_of(const std::vector<CacheRecord>& records,
                             const std::vector<std::string>& paths, const DocumentFacts& facts) {
  return collected([&](const PieceSink& write) {
    return write_pictures_page(records, path_in(paths), facts, write);
  });
}

TEST(StartPage, LinksEveryDocumentAndListsTheSkippedRecords) {
  ExportCounts counts;
  counts.documents = 2;
  counts.pages = 1;
  counts.local_links = 5;
  counts.web_links = 3;
  counts.warc_file = "cache.warc.gz";
  counts.warc_records = 3;
  // The second note holds < and >, so its expected form, cache&lt;1&gt;, shows that notes are
  // escaped like other text.
  counts.notes = {"index.lst has LF line ends: it was copied as text; read anyway",
                  "cache<1> looks converted by quilbex R"};
  DocumentFacts facts(3);
  facts.set_title(0, "Example & Co");
  const std::string page = start_page_of(sample_records(), kPaths, facts, counts);
  for (const char* part :
       {// the counts, then each note, then the archive, the pictures and the
        // sites, before each site's part
        "<p>2 documents from 1 site; 1 page rewritten: 5 links lead to documents here, 3 to the "
        "web. 1 record skipped.</p>\n"
        "<p class=\"note\">index.lst has LF line ends: it was copied as text; read anyway</p>\n"
        "<p class=\"note\">cache&lt;1&gt; looks converted by quilbex R</p>\n"
        "<p>Web archive: cache.warc.gz, 3 records.</p>\n"
        "<p><a href=\"@images.html\">Pictures</a>: 1 image as thumbnails, each with the page "
        "that shows it.</p>\n"
        "<h2>Sites</h2>\n<ul class=\"sites\">\n"
        "<li><a href=\"#site-1\">www.example.com</a> (2)</li>\n</ul>\n",
        // the filter, hidden but for the script
        "<p id=\"filter\" hidden><label>",
        "<section class=\"site\" id=\"site-1\"><h2>www.example.com</h2>\n"
        "<div class=\"rows\" style=\"contain-intrinsic-size:auto 6em\"><table>\n<thead><tr>"
        "<th class=\"address\">Document</th>"
        "<th class=\"title\">Title</th><th class=\"type\">Type</th><th class=\"size\">Size</th>"
        "<th class=\"time\">Captured (UTC)</th></tr></thead>\n<tbody>\n",
        "<tr><td class=\"address\"><a href=\"www.example.com/index.html\">http://www.example.com/"
        "</a></td><td class=\"title\">Example &amp; Co</td><td class=\"type\">text/html</td>"
        "<td class=\"size\">1,299</td><td class=\"time\">1997-06-01 18:00:17</td></tr>\n",
        // the link percent-encoded, the text escaped, control bytes shown as '?'
        "<a href=\"www.example.com/a&amp;b%3Cc%3E.gif\">http://www.example.com/a&amp;b%3Cc%3E</a>"
        "</td><td class=\"title\"></td>",
        "<td class=\"record\">3</td><td class=\"address\">mailto:x?y</td><td class=\"file\">"
        "C000003.HTM</td><td>no web address</td>",
        "<script>\n"}) {
    // Each fragment is searched for from the start of the page, so this loop proves that it is
    // there, not where. Order is proved only inside a fragment, which has to match as one unbroken
    // run.
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
  }
  EXPECT_EQ(page.find('\x1b'), std::string::npos);
  // This wording belongs to one_time_note(), which is expected on the page only when a caller puts
  // it into the notes; neither note above holds it.
  EXPECT_EQ(page.find("same time"), std::string::npos);
  // Nothing is loaded from elsewhere: the page's one script is its own.
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
}

TEST(StartPage, ListsTheSitesAndEachSitesDocumentsInTheOrderOfTheirPaths) {
  std::vector<CacheRecord> records;
  std::vector<std::string> paths;
  // The order expected is that of the path's bytes, not of folders before files: in b.example,
  // a.html comes before a/b.html because '.' (0x2E) is less than '/' (0x2F). The input mixes the
  // two sites, so they have to be grouped as well as sorted.
  for (const char* path : {"b.example/z.html", "a.example/index.html", "b.example/a/b.html",
                           "b.example/a.html", "a.example/about.html"}) {
    CacheRecord record;
    record.href = record.address = std::string("http://") + path;
    record.type = &web::content_type_of("C.HTM", "");
    records.push_back(record);
    paths.emplace_back(path);
  }
  const std::string page = start_page_of(records, paths, DocumentFacts(records.size()), {});
  std::vector<std::string> order;
  for (const char* part :
       {"<li><a href=\"#site-1\">a.example</a> (2)</li>\n<li><a href=\"#site-2\">b.example</a> "
        "(3)</li>",
        "id=\"site-1\"><h2>a.example</h2>", ">http://a.example/about.html<",
        ">http://a.example/index.html<", "id=\"site-2\"><h2>b.example</h2>",
        ">http://b.example/a.html<", ">http://b.example/a/b.html<", ">http://b.example/z.html<"}) {
    order.emplace_back(part);
  }
  std::size_t at = 0;
  for (const std::string& part : order) {
    // Searching on from the end of the last match makes this a test of order: a fragment that
    // stands only earlier on the page is not found.
    const std::size_t found = page.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << " not after " << at << "\n" << page;
    at = found + part.size();
  }
  // Without a picture there is no link to the pictures page.
  EXPECT_EQ(page.find("@images.html"), std::string::npos);
}

// Whatever an address or a title holds, it stays text in its element: the
// page holds exactly the markup it holds for a plain one, and the text reads
// back as it was, but for control bytes, shown as '?'.
TEST(StartPage, AddressesAndTitlesFromTheCacheNeverBreakOutOfTheirElements) {
  struct Case {
    const char* name;
    std::string text;     ///< a title, a skipped record's address, a site's name
    std::string escaped;  ///< as the page writes it
  };
  const std::vector<Case> cases = {
      {"plain", "Rowing club", "Rowing club"},
      {"a closing tag and a script", "</td></tr></table><script>alert(1)</script>",
       "&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a comment and CDATA", "<!-- x --><![CDATA[ y ]]>", "&lt;!-- x --&gt;&lt;![CDATA[ y ]]&gt;"},
      {"quotes and an attribute", "\" onmouseover=\"alert(1)\" x='",
       "&quot; onmouseover=&quot;alert(1)&quot; x='"},
      {"a reference, which stays as written", "&lt;b&gt; &amp; &#60;",
       "&amp;lt;b&amp;gt; &amp;amp; &amp;#60;"},
      {"control bytes and a NUL", std::string("a\x1b[2J\r\n\tb\x7f", 10) + std::string(1, '\0'),
       "a?[2J???b??"},
      {"UTF-8 kept", "Caf\xc3\xa9 \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac",
       "Caf\xc3\xa9 \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac"},
  };
  // Puts the text in two places of the start page at once: the title cell of record 0 and the
  // address cell of the skipped record 2.
  const auto page_with = [](const std::string& text) {
    std::vector<CacheRecord> records = sample_records();
    records[2].address = text;
    std::vector<std::string> paths = kPaths;
    DocumentFacts facts(records.size());
    facts.set_title(0, text);
    return start_page_of(records, paths, facts, {});
  };
  const auto pictures_with = [](const std::string& text) {
    std::vector<CacheRecord> records = sample_records();
    DocumentFacts facts(records.size());
    facts.set_title(0, text);
    // Names record 0 as the page that shows picture 1. Without this the caption would read "on no
    // page", and the title under test would not appear.
    facts.add_showing(1, 0);
    return pictures_page_of(records, kPaths, facts);
  };
  // Counting '<' is enough to notice new markup, since no tag or comment can start without one.
  // The case with the closing tags would add five if it were written raw: three closing tags and
  // the two script tags.
  const auto markup = [](const std::string& page) {
    return std::count(page.begin(), page.end(), '<');
  };
  // The pages for a harmless text give the counts to compare with. They differ from those of a
  // case in the text alone, so the number of '<' has to be equal.
  const std::string plain_page = page_with("plain");
  const std::string plain_pictures = pictures_with("plain");
  for (const Case& c : cases) {
    const std::string page = page_with(c.text);
    EXPECT_EQ(markup(page), markup(plain_page)) << c.name << "\n" << page;
    EXPECT_NE(page.find("<td class=\"title\">" + c.escaped + "</td>"), std::string::npos)
        << c.name << "\n"
        << page;
    EXPECT_NE(page.find("<td class=\"address\">" + c.escaped + "</td>"), std::string::npos)
        << c.name << "\n"
        << page;
    // The same text is tried on the pictures page, where the title is the text of the link under
    // the picture.
    const std::string pictures = pictures_with(c.text);
    EXPECT_EQ(markup(pictures), markup(plain_pictures)) << c.name << "\n" << pictures;
    EXPECT_NE(pictures.find("\">" + c.escaped + "</a></figcaption>"), std::string::npos)
        << c.name << "\n"
        << pictures;
  }
  // A site's name and a local path, which the layout makes of the address,
  // are escaped as well: a reference is percent-encoded, then escaped.
  std::vector<CacheRecord> records = sample_records();
  // The folder name a<b>&"c serves both as the site's name and as the start of a link. As text it
  // is only escaped, giving a&lt;b&gt;&amp;&quot;c; in the link <, > and the quote become %3C, %3E
  // and %22, while & stays and is then written as &amp;.
  const std::vector<std::string> paths = {"a<b>&\"c/index.html", "a<b>&\"c/x.gif", ""};
  const std::string page = start_page_of(records, paths, DocumentFacts(records.size()), {});
  // Both pages list the same records under one site, so only the paths differ and the number of
  // '<' must not change.
  EXPECT_EQ(markup(page), markup(start_page_of(records, kPaths, DocumentFacts(3), {}))) << page;
  EXPECT_NE(page.find("<a href=\"#site-1\">a&lt;b&gt;&amp;&quot;c</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"a%3Cb%3E&amp;%22c/index.html\">"), std::string::npos) << page;
}

TEST(StartPage, TheFilterIsThePagesOwnAndWithoutScriptEveryRowShows) {
  const std::string page = start_page_of(sample_records(), kPaths, DocumentFacts(3), {});
  // Nothing is hidden by the page itself but the box, which the script shows.
  const std::size_t script = page.find("<script>");
  ASSERT_NE(script, std::string::npos);
  // Only the part before the script is examined, so words such as "hidden" within the script's own
  // code do not count.
  const std::string markup = page.substr(0, script);
  const std::size_t hidden = markup.find(" hidden");
  // The 14 is the length of <p id="filter" and so the distance from the start of the tag to the
  // space before "hidden". If neither text were there, the check would still fail: npos + 14 wraps
  // round to 13, which is not npos.
  EXPECT_EQ(hidden, markup.find("<p id=\"filter\" hidden>") + 14) << markup;
  EXPECT_EQ(markup.find(" hidden", hidden + 1), std::string::npos) << markup;
  EXPECT_EQ(markup.find("display:none"), std::string::npos) << markup;
  // The search runs from the script to the end of the page, so the rows, whose addresses contain
  // "http", have to come before the script.
  EXPECT_EQ(page.find("http", script), std::string::npos) << "the script loads nothing";
}

TEST(StartPage, SaysWhenAllCacheFilesHaveOneTime) {
  const std::string note =
      "all cache files have the same time, 2026-12-31 18:42:01 UTC: copied without their "
      "times, they no longer tell when each was captured (cp -Rp, mcopy -m, xcopy and "
      "robocopy /COPY:DAT keep them)";
  EXPECT_EQ(one_time_note(1798742521), note);  // 2026-12-31 18:42:01 UTC
  ExportCounts counts;
  // The note reaches the page only through the counts; the sample records themselves have two
  // different times. It holds none of the characters that are escaped, so the page can be searched
  // for it unchanged.
  counts.notes = {note};
  const std::string page = start_page_of(sample_records(), kPaths, DocumentFacts(3), counts);
  EXPECT_NE(page.find("<p class=\"note\">" + note + "</p>\n"), std::string::npos) << page;
}

TEST(StartPage, CountsAgreeInNumber) {
  // One number fills all the counts of a case. Zero takes the plural, one the singular, also in
  // the verb ("1 link leads"), and 1234 shows the comma between thousands.
  struct Case {
    std::size_t count;
    std::string counts;
    std::string archive;
  };
  for (const Case& c : std::vector<Case>{
           {0,
            "<p>0 documents from 1 site; 0 pages rewritten: 0 links lead to documents here, 0 to "
            "the web. 1 record skipped.</p>",
            "<p>Web archive: a.warc.gz, 0 records.</p>"},
           {1,
            "<p>1 document from 1 site; 1 page rewritten: 1 link leads to documents here, 1 to "
            "the web. 1 record skipped.</p>",
            "<p>Web archive: a.warc.gz, 1 record.</p>"},
           {1234,
            "<p>1,234 documents from 1 site; 1,234 pages rewritten: 1,234 links lead to "
            "documents here, 1,234 to the web. 1 record skipped.</p>",
            "<p>Web archive: a.warc.gz, 1,234 records.</p>"}}) {
    ExportCounts counts;
    counts.documents = counts.pages = counts.local_links = counts.web_links = c.count;
    counts.warc_file = "a.warc.gz";
    counts.warc_records = c.count;
    // "1 site" and "1 record skipped" stay the same in all three cases, because they follow from
    // the records and paths and not from the counts passed in.
    const std::string page = start_page_of(sample_records(), kPaths, DocumentFacts(3), counts);
    EXPECT_NE(page.find(c.counts), std::string::npos) << page;
    EXPECT_NE(page.find(c.archive), std::string::npos) << page;
  }
}

// Pictures of two sites, each site's in the order of their paths, each
// linked to the first page that shows it, by that page's title or, without
// one, its address.
TEST(StartPage, ThePicturesPageShowsEveryPictureWithThePageThatShowsIt) {
  std::vector<CacheRecord> records;
  std::vector<std::string> paths;
  // Appends a record and its path together, which keeps their indices equal. The numbers beside
  // the calls below are those indices, and the facts refer to records by them.
  const auto add = [&](const char* path, const char* cache_file) {
    CacheRecord record;
    record.href = record.address = std::string("http://") + path;
    record.type = &web::content_type_of(cache_file, "");
    records.push_back(record);
    paths.emplace_back(path);
  };
  add("b.example/z.gif", "C1.GIF");        // 0
  add("a.example/index.html", "C2.HTM");   // 1
  add("a.example/p/photo.jpg", "C3.JPG");  // 2
  add("b.example/a.png", "C4.PNG");        // 3
  add("b.example/notes.txt", "C5.TXT");    // 4
  add("b.example/index.html", "C6.HTM");   // 5
  DocumentFacts facts(records.size());
  // Page 1 gets a title and page 5 none, so the caption of photo.jpg uses the escaped title, while
  // that of z.gif falls back to the address of b.example/index.html. Picture 3 is given no page at
  // all and is expected as "on no page".
  facts.set_title(1, "Home of <A>");
  facts.add_showing(2, 1);
  facts.add_showing(0, 5);
  facts.add_showing(0, 1);  // a later page: the first is kept
  const std::string page = pictures_page_of(records, paths, facts);
  std::size_t at = 0;
  for (const std::string part :
       {"<p><a href=\"@index.html\">Recovered cache</a></p>\n<h1>Pictures</h1>\n"
        "<p>3 images from 2 sites.</p>\n<h2>a.example</h2>\n<div class=\"pictures\">\n",
        "<figure><a href=\"a.example/p/photo.jpg\"><img src=\"a.example/p/photo.jpg\" "
        "loading=\"lazy\" alt=\"\"></a><figcaption>http://a.example/p/photo.jpg<br>on "
        "<a href=\"a.example/index.html\">Home of &lt;A&gt;</a></figcaption></figure>\n",
        "</div>\n<h2>b.example</h2>\n",
        "<figcaption>http://b.example/a.png<br>on no page</figcaption>",
        "<figcaption>http://b.example/z.gif<br>on <a href=\"b.example/index.html\">"
        "http://b.example/index.html</a></figcaption>"}) {
    const std::size_t found = page.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << " not after " << at << "\n" << page;
    at = found + part.size();
  }
  // Only the three image types are shown: a text file is left out altogether, and an HTML page may
  // be linked from a caption but never stands as a picture.
  EXPECT_EQ(page.find("notes.txt"), std::string::npos) << page;
  EXPECT_EQ(page.find("<img src=\"a.example/index.html\""), std::string::npos) << page;
}

TEST(StartPage, ALongTitleIsCutBeforeACharacter) {
  DocumentFacts facts(3);
  const std::string ellipsis = "\xe2\x80\xa6";
  // 299 bytes of 'a', then a two-byte letter that the cut falls inside.
  const std::string long_title =
      std::string(DocumentFacts::kMaxTitleBytes - 4, 'a') + "\xc3\xa9\xc3\xa9\xc3\xa9";
  facts.set_title(0, long_title);
  facts.set_title(2, "short");
  // The title is two bytes over the limit: kMaxTitleBytes - 4 plus 6. The ellipsis takes three
  // bytes, which leaves room for kMaxTitleBytes - 3, one byte into the first two-byte letter. That
  // letter is therefore dropped whole, and the result is one byte shorter than the limit.
  EXPECT_EQ(facts.title(0), std::string(DocumentFacts::kMaxTitleBytes - 4, 'a') + ellipsis);
  EXPECT_LE(facts.title(0).size(), DocumentFacts::kMaxTitleBytes);
  EXPECT_EQ(facts.title(1), "");
  EXPECT_EQ(facts.title(2), "short");
  // A title of exactly the limit is kept as it is, without an ellipsis.
  const std::string exactly(DocumentFacts::kMaxTitleBytes, 'b');
  facts.set_title(1, exactly);
  EXPECT_EQ(facts.title(1), exactly);
  // Titles and showing pages are kept apart: record 1 now has a title, but no page was added as
  // showing it, so the answer is kNone.
  EXPECT_EQ(facts.first_page_showing(1), DocumentFacts::kNone);
}

TEST(StartPage, TheManifestHasALinePerRecordWithItsFieldsEscaped) {
  const std::vector<CacheRecord> records = sample_records();
  // The whole manifest is compared, so column order and line ends count too. The tab within the
  // mailto address is written as \t, since a raw one would split the field and shift the columns
  // after it. A skipped record keeps its line, with empty fields for the path and the time.
  EXPECT_EQ(collected([&](const PieceSink& write) {
              return write_manifest(records, path_in(kPaths), write);
            }),
            "record\taddress\tcache file\tlocal path\tskipped\tcaptured\n"
            "1\thttp://www.example.com/\tC000001.HTM\twww.example.com/index.html\t\t"
            "1997-06-01T18:00:17Z\n"
            "2\thttp://www.example.com/a&b<c>\\x1B[2J\tC000002.GIF\twww.example.com/a&b<c>.gif\t\t"
            "1997-06-02T18:03:43Z\n"
            "3\tmailto:x\\ty\tC000003.HTM\t\tno web address\t\n");
}

// A long list is written as tables of a few hundred rows each, which the
// browser lays out as they come into view; the headings head the first.
TEST(StartPage, ALongListIsWrittenInTablesOfAFewHundredRows) {
  // 1001 is two full tables of 500 rows and one row more, so the last table is the smallest
  // possible.
  std::vector<CacheRecord> records(1001);
  std::vector<std::string> paths;
  for (std::size_t n = 0; n < records.size(); ++n) {
    records[n].href = records[n].address = "http://h/" + std::to_string(n) + ".txt";
    records[n].type = &web::content_type_of("C.TXT", "");
    paths.push_back("h/" + std::to_string(n) + ".txt");
  }
  const std::string page = start_page_of(records, paths, DocumentFacts(records.size()), {});
  const auto count = [&page](const std::string& part) {
    std::size_t found = 0;
    // Advances by a single byte after each match, so overlapping matches would be counted too.
    for (std::size_t at = page.find(part); at != std::string::npos; at = page.find(part, at + 1)) {
      ++found;
    }
    return found;
  };
  // Each as tall as its rows on one line each, until it is laid out.
  EXPECT_EQ(count("<div class=\"rows\" style=\"contain-intrinsic-size:auto 802em\"><table>\n"), 1u);
  EXPECT_EQ(count("<div class=\"rows\" style=\"contain-intrinsic-size:auto 800em\"><table>\n"), 1u);
  EXPECT_EQ(count("<div class=\"rows\" style=\"contain-intrinsic-size:auto 2em\"><table>\n"), 1u);
  EXPECT_EQ(count("</tbody></table></div>\n"), 3u);
  EXPECT_EQ(count("<thead>"), 1u);
  EXPECT_EQ(count("<tr><td class=\"address\">"), 1001u);
  // The second table starts after 500 rows, h/547.txt the 500th path in
  // the order of their bytes.
  const std::size_t second = page.find("<div class=\"rows\"", page.find("<div class=\"rows\"") + 1);
  // The last row that starts before the second table has to be the 500th, and the first row after
  // that point the 501st. In byte order 5.txt comes 447th, after 0 and the numbers starting with 1
  // to 4; 54.txt is 492nd, 540.txt 493rd and so 547.txt 500th.
  EXPECT_EQ(page.rfind("<tr>", second),
            page.find("<tr><td class=\"address\"><a href=\"h/547.txt\">"));
  EXPECT_EQ(page.find("<tr>", second),
            page.find("<tr><td class=\"address\"><a href=\"h/548.txt\">"));
}

// A piece that cannot be written ends the writing: no piece comes after it.
TEST(StartPage, AFailedPieceEndsTheWriting) {
  std::vector<CacheRecord> records;
  std::vector<std::string> paths;
  // All the records are pictures, so that the pictures page becomes long as well as the start page
  // and the manifest. Each writer has to need more than one piece for the check of a failure to
  // mean something.
  for (int n = 0; n < 5000; ++n) {
    CacheRecord record;
    record.href = record.address = "http://h/" + std::to_string(n) + ".gif";
    record.type = &web::content_type_of("C.GIF", "");
    records.push_back(record);
    paths.push_back("h/" + std::to_string(n) + ".gif");
  }
  const DocumentFacts facts(records.size());
  const std::vector<std::function<bool(const PieceSink&)>> writers = {
      [&](const PieceSink& write) {
        return write_start_page(records, path_in(paths), facts, {}, write);
      },
      [&](const PieceSink& write) {
        return write_pictures_page(records, path_in(paths), facts, write);
      },
      [&](const PieceSink& write) { return write_manifest(records, path_in(paths), write); }};
  for (const auto& write_pieces : writers) {
    int pieces = 0;
    // The sink counts the call and then refuses the piece, whatever the count is. A writer that
    // ignored the refusal, or tried the piece again, would bring the count above 1.
    EXPECT_FALSE(write_pieces([&pieces](std::string_view) { return ++pieces == 1 && false; }));
    EXPECT_EQ(pieces, 1);
    int whole = 0;
    EXPECT_TRUE(write_pieces([&whole](std::string_view) { return ++whole > 0; }));
    // Guards the check above: if a writer handed over everything in one piece, a count of 1 after
    // a failure would prove nothing.
    EXPECT_GT(whole, 1) << "so many records take several pieces";
  }
}

// A cache file read from its deleted entry (of a disk image) is marked
// beside its address and in a column of the manifest of its own; a
// manifest without one has no such column (see above).
TEST(StartPage, MarksACacheFileRecoveredFromItsDeletedEntry) {
  std::vector<CacheRecord> records = sample_records();
  // A single marked record is enough to add the column to the whole manifest. The other lines then
  // end in an empty field, so each line has as many fields as the heading.
  records[0].recovered = true;
  const std::string page = start_page_of(records, kPaths, DocumentFacts(records.size()), {});
  // The mark stands after the closing tag of the link, so it is not part of the link's text.
  EXPECT_NE(page.find("http://www.example.com/</a> (recovered)</td><td class=\"title\">"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("a&amp;b%3Cc%3E</a> (recovered)"), std::string::npos) << page;
  EXPECT_EQ(collected([&](const PieceSink& write) {
              return write_manifest(records, path_in(kPaths), write);
            }),
            "record\taddress\tcache file\tlocal path\tskipped\tcaptured\trecovered\n"
            "1\thttp://www.example.com/\tC000001.HTM\twww.example.com/index.html\t\t"
            "1997-06-01T18:00:17Z\trecovered\n"
            "2\thttp://www.example.com/a&b<c>\\x1B[2J\tC000002.GIF\twww.example.com/a&b<c>.gif\t\t"
            "1997-06-02T18:03:43Z\t\n"
            "3\tmailto:x\\ty\tC000003.HTM\t\tno web address\t\t\n");
}

}  // namespace
}  // namespace tree_export
