#include "tree_export/link_rewriting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tree_export {
namespace {

using namespace std::string_literals;

/// The documents of a small tree, by address.
const std::map<std::string, std::string> kTree = {
    {"http://www.example.com/docs/guide/page.html", "www.example.com/docs/guide/page.html"},
    {"http://www.example.com/docs/guide/other.html", "www.example.com/docs/guide/other.html"},
    {"http://www.example.com/docs/", "www.example.com/docs/index.html"},
    {"http://www.example.com/img/logo.gif", "www.example.com/img/logo.gif"},
    {"http://www.example.com/img/big%20logo.gif", "www.example.com/img/big logo.gif"},
    {"http://www.example.com/cgi-bin/results?season=1997",
     "www.example.com/cgi-bin/results@season=1997.html"},
    {"http://other.example/x.html", "other.example/x.html"},
    {"http://www.example.com/docs/guide/caf%C3%A9.html",
     "www.example.com/docs/guide/caf\xc3\xa9.html"},
};

// One page, the exact bytes it must become, and how many of its links must count as local and as
// web. The pages are std::string rather than char pointers because some hold NUL bytes, at which a
// C string would end.
struct RewriteCase {
  // Streamed into each failed expectation, as it is the only thing that tells which row of a table
  // failed.
  const char* name;
  std::string page;
  std::string expected;
  // Links are counted, not tags or attributes: each srcset candidate counts by itself, a fragment
  // such as #sec counts as a link to the page's own document, and the href of a base is not
  // counted. Values left alone, such as mailto:, add to neither number.
  std::size_t local = 0;
  std::size_t web = 0;
};

/// kTree as the run holds it, each document a record.
const LinkTargets& tree_targets() {
  // Built once, on the first call. That call comes from a running test, by which time kTree,
  // initialised at namespace scope, is complete. Being static, the table also outlives each page
  // rewritten against it, so the reference returned stays good.
  static const LinkTargets targets = [] {
    // Told the number of documents beforehand; the record numbers given below run from 0 to one
    // less than that.
    LinkTargets made(kTree.size());
    std::uint32_t n = 0;
    for (const auto& [address, path] : kTree) made.add(n++, address, path);
    return made;
  }();
  return targets;
}

/// The page rewritten as a worker of the run rewrites it, in one rewriter
/// kept from page to page.
std::string rewrite(const std::string& page, LinkCounts* counts, std::string_view charset = {}) {
  // Shared by the tests of this program, so the pages reach it one after another and whatever it
  // keeps from one page is still there for the next. A base, encoding or link left over from an
  // earlier page would show up as a wrong result in a later case.
  static LinkRewriter rewriter;
  // This address is itself in kTree, which is why "#sec" and "page.html#sec" count as local. A
  // relative link is resolved from its folder, /docs/guide/.
  const std::optional<web::Url> address =
      web::parse_url("http://www.example.com/docs/guide/page.html");
  std::string rewritten;
  rewriter.rewrite(page, *address, "www.example.com/docs/guide/page.html", tree_targets(), counts,
                   &rewritten, charset);
  return rewritten;
}

/// Each page rewritten into its expected bytes, with its counts of links.
void expect_rewrites(const std::vector<RewriteCase>& cases) {
  // A failed EXPECT does not end the test, so the remaining rows still run and one run reports
  // each row that fails.
  for (const RewriteCase& c : cases) {
    // New for each page, so the totals start at zero and the numbers in a row speak of that page
    // alone.
    LinkCounts counts;
    EXPECT_EQ(rewrite(c.page, &counts), c.expected) << c.name;
    EXPECT_EQ(counts.local, c.local) << c.name;
    EXPECT_EQ(counts.web, c.web) << c.name;
  }
}

TEST(LinkRewriting, LinksToDocumentsOfTheTreeBecomeRelativePathsAndOthersAbsolute) {
  // In srcset, "/img/logo.gif, /docs/ 2x" holds two candidates, because the comma ends the first
  // URL, but "/img/logo.gif,x 3x" is one URL with a comma in it, which the tree does not hold, and
  // so it goes to the web. The literals with a NUL byte need the s suffix on both page and
  // expected text; without it each would be cut at the NUL and the rest of the row would go
  // untested.
  const std::vector<RewriteCase> cases = {
      {"a relative link that already works stays", "<a href=\"other.html\">",
       "<a href=\"other.html\">", 1, 0},
      {"an absolute link into the tree, default port and case normalised",
       "<img src=\"HTTP://WWW.EXAMPLE.COM:80/img/logo.gif\">", "<img src=\"../../img/logo.gif\">",
       1, 0},
      {"a folder address leads to its index page", "<a href=../>", "<a href=../index.html>", 1, 0},
      {"a query is part of the file name", "<a href=\"/cgi-bin/results?season=1997\">",
       "<a href=\"../../cgi-bin/results@season=1997.html\">", 1, 0},
      {"a fragment is kept", "<a href='/docs/#top'>", "<a href='../index.html#top'>", 1, 0},
      {"another site of the tree", "<a href=http://other.example/x.html>",
       "<a href=../../../other.example/x.html>", 1, 0},
      {"a name with a space is written percent-encoded", "<img src=\"/img/big%20logo.gif\">",
       "<img src=\"../../img/big%20logo.gif\">", 1, 0},
      {"a document not in the tree becomes its absolute address", "<a href=missing.html>",
       "<a href=http://www.example.com/docs/guide/missing.html>", 0, 1},
      {"quotes are added where the new value needs them", "<a href=missing.html?a=1&amp;b=2>",
       "<a href=\"http://www.example.com/docs/guide/missing.html?a=1&amp;b=2\">", 0, 1},
      {"an ampersand is written as a reference", "<a href=\"?x&amp;y\">",
       "<a href=\"http://www.example.com/docs/guide/page.html?x&amp;y\">", 0, 1},
      {"a fragment of the page itself stays", "<a href=\"#sec\">", "<a href=\"#sec\">", 1, 0},
      {"the page itself by name", "<a href=\"page.html#sec\">", "<a href=\"page.html#sec\">", 1, 0},
      {"other schemes stay", "<a href=\"mailto:a@b\"><a href=\"javascript:go('x.html')\">",
       "<a href=\"mailto:a@b\"><a href=\"javascript:go('x.html')\">", 0, 0},
      {"a value that is no URL stays", "<a href=\"http://[x/\">", "<a href=\"http://[x/\">", 0, 0},
      {"a bare attribute stays", "<a href>x</a>", "<a href>x</a>", 0, 0},
      {"upper-case tags and attributes", "<IMG SRC=/img/logo.gif BORDER=0>",
       "<IMG SRC=../../img/logo.gif BORDER=0>", 1, 0},
      {"every URL attribute",
       "<body background=/img/logo.gif><form action=/docs/><blockquote cite=/docs/>"
       "<object data=/img/logo.gif codebase=/docs/><img lowsrc=/img/logo.gif usemap=#m "
       "longdesc=/docs/><video poster=/img/logo.gif>",
       "<body background=../../img/logo.gif><form action=../index.html>"
       "<blockquote cite=../index.html><object data=../../img/logo.gif codebase=../index.html>"
       "<img lowsrc=../../img/logo.gif usemap=#m longdesc=../index.html>"
       "<video poster=../../img/logo.gif>",
       9, 0},
      {"other attributes stay", "<a title=\"/img/logo.gif\" name=/docs/>",
       "<a title=\"/img/logo.gif\" name=/docs/>", 0, 0},
      {"srcset, each candidate",
       "<img srcset=\"/img/logo.gif 1x,http://other.example/x.html 2x, missing.gif 3x\">",
       "<img srcset=\"../../img/logo.gif 1x,../../../other.example/x.html 2x, "
       "http://www.example.com/docs/guide/missing.gif 3x\">",
       2, 1},
      {"srcset: a comma after a URL ends it, one inside belongs to it",
       "<img srcset=\"/img/logo.gif, /docs/ 2x, /img/logo.gif,x 3x\">",
       "<img srcset=\"../../img/logo.gif, ../index.html 2x, "
       "http://www.example.com/img/logo.gif,x 3x\">",
       2, 1},
      {"meta refresh", "<META HTTP-EQUIV=Refresh CONTENT=\"0; URL=/docs/\">",
       "<META HTTP-EQUIV=Refresh CONTENT=\"0; URL=../index.html\">", 1, 0},
      {"meta refresh with a quoted URL", "<meta http-equiv=\"refresh\" content=\"5;url='/docs/'\">",
       "<meta http-equiv=\"refresh\" content=\"5;url='../index.html'\">", 1, 0},
      {"the content of another meta stays", "<meta name=refresh content=\"0; URL=/docs/\">",
       "<meta name=refresh content=\"0; URL=/docs/\">", 0, 0},
      {"comments, scripts, styles and titles hold no links",
       "<!-- <a href=/docs/> --><script>w('<a href=/docs/>')</script><style>a{}</style>"
       "<title><a href=/docs/></title><textarea><a href=/docs/></textarea><xmp><a "
       "href=/docs/></xmp>",
       "<!-- <a href=/docs/> --><script>w('<a href=/docs/>')</script><style>a{}</style>"
       "<title><a href=/docs/></title><textarea><a href=/docs/></textarea><xmp><a "
       "href=/docs/></xmp>",
       0, 0},
      {"bytes that are not UTF-8 and NUL bytes stay",
       "<p>\xe9\xff\0</p><a href=/docs/ title=\"\xe9\">"s,
       "<p>\xe9\xff\0</p><a href=../index.html title=\"\xe9\">"s, 1, 0},
      {"a base re-roots the links, and is emptied",
       "<base href=\"http://www.example.com/docs/\" target=_top><a href=\"guide/other.html\">",
       "<base href=\"\" target=_top><a href=\"other.html\">", 1, 0},
      {"the base counts for the links before it too",
       "<a href=\"guide/other.html\"><BASE HREF=http://www.example.com/docs/>",
       "<a href=\"other.html\"><BASE HREF=\"\">", 1, 0},
      {"only the first base counts", "<base href=/img/><base href=/docs/><a href=logo.gif>",
       "<base href=\"\"><base href=/docs/><a href=../../img/logo.gif>", 1, 0},
      {"a fragment resolves against the base",
       "<base href=\"http://other.example/x.html\"><a href=\"#s\">",
       "<base href=\"\"><a href=\"../../../other.example/x.html#s\">", 1, 0},
  };
  // The last rows set different bases and run back to back in the same rewriter: the page whose
  // first base is /img/ comes right after pages with the base /docs/, so logo.gif is found only if
  // the earlier base is gone.
  expect_rewrites(cases);
}

// A page's links are read in its encoding: the path and fragment as UTF-8,
// the query in the page's encoding, as a browser resolves them (the same
// pages are in tests/browser_links/cases/encodings.sh, read by Chromium).
TEST(LinkRewriting, LinksAreReadInThePageEncoding) {
  // Apart from RewriteCase because these rows need a charset to go in and a flag to come out. The
  // link counts are not compared here; whether a link was found shows in the output, as a relative
  // path or an absolute address.
  struct Case {
    const char* name;
    std::string page;
    // Empty stands for a page sent without a charset, which leaves the encoding to the page's own
    // bytes: its byte order mark, its meta, or else windows-1252.
    const char* charset;  // of the content type
    std::string expected;
    // True where the counts must name an encoding that is not read, as for Big5. Its bytes A4 40
    // then come out as "%A4@", each byte taken by itself.
    bool read_as_bytes;
  };
  // The byte E9 is é in windows-1252. In a path it becomes UTF-8, caf%C3%A9.html, which kTree
  // holds, but in a query it stays %E9. The reference &#12354; has no windows-1252 byte, so the
  // query carries the reference itself, percent-encoded as %26%2312354%3B. In Shift_JIS, 83 5C is
  // one character whose second byte equals a backslash; that byte must not be taken for a path
  // separator, and it is written as it is.
  const std::vector<Case> cases = {
      {"windows-1252 when nothing is said", "<a href=\"caf\xe9.html\">", "",
       "<a href=\"caf%C3%A9.html\">", false},
      {"the query in windows-1252", "<a href=\"missing.html?q=caf\xe9#caf\xe9\">", "",
       "<a href=\"http://www.example.com/docs/guide/missing.html?q=caf%E9#caf%C3%A9\">", false},
      {"named and numeric references", "<a href=\"caf&eacute;.html\"><a href=\"caf&#233;.html\">",
       "", "<a href=\"caf%C3%A9.html\"><a href=\"caf%C3%A9.html\">", false},
      {"a reference in the query in the page's encoding", "<a href=\"x?q=&#233;&#12354;\">", "",
       "<a href=\"http://www.example.com/docs/guide/x?q=%E9%26%2312354%3B\">", false},
      {"UTF-8 by its meta",
       "<meta charset=utf-8><a href=\"caf\xc3\xa9.html\"><a href=\"?q=\xc3\xa9\">", "",
       "<meta charset=utf-8><a href=\"caf%C3%A9.html\"><a "
       "href=\"http://www.example.com/docs/guide/page.html?q=%C3%A9\">",
       false},
      {"UTF-8 bytes read as windows-1252", "<a href=\"caf\xc3\xa9.html\">", "",
       "<a href=\"http://www.example.com/docs/guide/caf%C3%83%C2%A9.html\">", false},
      {"Shift_JIS by the content type", "<a href=\"?q=\x83\x5c\">", "shift_jis",
       "<a href=\"http://www.example.com/docs/guide/page.html?q=%83\\\">", false},
      {"a byte order mark before the content type", "\xef\xbb\xbf<a href=\"caf\xc3\xa9.html\">",
       "shift_jis", "\xef\xbb\xbf<a href=\"caf%C3%A9.html\">", false},
      {"a base in the page's encoding", "<base href=\"x?q=\xe9\"><a href=\"#f\">", "",
       "<base href=\"\"><a href=\"http://www.example.com/docs/guide/x?q=%E9#f\">", false},
      {"Big5 is read as bytes", "<meta charset=big5><a href=\"\xa4\x40.html\">", "",
       "<meta charset=big5><a href=\"http://www.example.com/docs/guide/%A4@.html\">", true},
  };
  for (const Case& c : cases) {
    LinkCounts counts;
    EXPECT_EQ(rewrite(c.page, &counts, c.charset), c.expected) << c.name;
    // Only whether an encoding was reported is compared, not which one.
    EXPECT_EQ(counts.unread_encoding != nullptr, c.read_as_bytes) << c.name;
  }
}

TEST(LinkRewriting, TheBaseIsTheOneABrowserWithScriptingTakes) {
  // Each page's links resolve against the page itself unless it says.
  const std::vector<RewriteCase> cases = {
      {"a bare href makes the first base the page itself",
       "<base href><base href=\"http://other.example/\"><a href=other.html>",
       "<base href><base href=\"http://other.example/\"><a href=other.html>", 1, 0},
      {"so does an empty one", "<base href=''><BASE HREF=/img/><a href=other.html>",
       "<base href=''><BASE HREF=/img/><a href=other.html>", 1, 0},
      {"a base without href is none", "<base target=_top><base href=/img/><a href=logo.gif>",
       "<base target=_top><base href=\"\"><a href=../../img/logo.gif>", 1, 0},
      {"a base of foreign content is none",
       "<svg><base href=\"http://other.example/\"/></svg><math><base href=/img/></math>"
       "<a href=other.html>",
       "<svg><base href=\"http://other.example/\"/></svg><math><base href=/img/></math>"
       "<a href=other.html>",
       1, 0},
      {"but one in an integration point is",
       "<svg><foreignObject><base href=/img/></foreignObject></svg><a href=logo.gif>",
       "<svg><foreignObject><base href=\"\"></foreignObject></svg><a href=../../img/logo.gif>", 1,
       0},
      {"a base of a template's contents is none",
       "<template><base href=\"http://other.example/\"></template><a href=other.html>",
       "<template><base href=\"http://other.example/\"></template><a href=other.html>", 1, 0},
      {"a base in a noscript is none, and is emptied for a browser without scripting",
       "<noscript><base href=\"http://other.example/\"></noscript><a href=other.html>",
       "<noscript><base href=\"\"></noscript><a href=other.html>", 1, 0},
      {"then the base after it",
       "<noscript><base href=/img/><base href=/></noscript><base href=/docs/>"
       "<a href=\"guide/other.html\">",
       "<noscript><base href=\"\"><base href=/></noscript><base href=\"\">"
       "<a href=\"other.html\">",
       1, 0},
      {"a noscript whose markup would hide the base reads as text",
       "<noscript><a title=\"</noscript><base href=/docs/>\"></noscript>"
       "<a href=guide/other.html>",
       "<noscript><a title=\"</noscript><base href=\"\">\"></noscript><a href=other.html>", 1, 0},
      {"links inside a noscript, in foreign content and in templates are rewritten",
       "<noscript><a href=/docs/></noscript><svg><a href=/docs/></svg>"
       "<template><img src=/img/logo.gif></template>",
       "<noscript><a href=../index.html></noscript><svg><a href=../index.html></svg>"
       "<template><img src=../../img/logo.gif></template>",
       3, 0},
      {"a NUL byte in a link reads as U+FFFD: the link leads to no document of the tree",
       "<a href=\"other.html\0\"><a href=\0other.html>"s,
       "<a href=\"http://www.example.com/docs/guide/other.html%EF%BF%BD\">"
       "<a href=http://www.example.com/docs/guide/%EF%BF%BDother.html>"s,
       0, 2},
  };
  // A base emptied inside a noscript must not move any link: there other.html still resolves
  // against the page. Where a real base follows, both it and the first one in the noscript are
  // emptied, while the second one in the noscript keeps its href.
  expect_rewrites(cases);
}

// A browser drops a repeated attribute, so rewriting the second one would change bytes without
// changing where the link leads. The first decides even when it holds nothing: in <a href
// HREF=/docs/> the bare href wins and no link is left to count.
TEST(LinkRewriting, OnlyTheFirstAttributeOfANameCounts) {
  const std::vector<RewriteCase> cases = {
      {"a second href, in another case", "<a href=/docs/ HREF=/img/logo.gif>",
       "<a href=../index.html HREF=/img/logo.gif>", 1, 0},
      {"a first href without a value", "<a href HREF=/docs/>", "<a href HREF=/docs/>", 0, 0},
      {"a name with a NUL byte is another name", "<a hr\0ef=/docs/ href=/img/logo.gif>"s,
       "<a hr\0ef=/docs/ href=../../img/logo.gif>"s, 1, 0},
      {"a second href of the base", "<base href=/img/ HREF=/docs/><a href=logo.gif>",
       "<base href=\"\" HREF=/docs/><a href=../../img/logo.gif>", 1, 0},
      {"a second http-equiv", "<meta http-equiv=refresh http-equiv=x content=\"0; url=/docs/\">",
       "<meta http-equiv=refresh http-equiv=x content=\"0; url=../index.html\">", 1, 0},
      {"a second srcset", "<img srcset=/docs/ SrcSet=/img/logo.gif>",
       "<img srcset=../index.html SrcSet=/img/logo.gif>", 1, 0},
  };
  expect_rewrites(cases);
}

TEST(LinkRewriting, EveryByteOutsideTheRewrittenValuesStays) {
  // A page of the 1990s: unclosed elements, unquoted values, mixed case,
  // CR LF line ends, a 0x1A byte, text in another charset.
  const std::string page =
      "<HTML><HEAD><TITLE>Club \xe0 l'eau</TITLE></HEAD>\r\n"
      "<BODY BGCOLOR=#FFFFFF><P>Rowing<BR>\r\n"
      "<TABLE><TR><TD><A HREF=/docs/ TARGET=main>Docs</A><TD><IMG SRC=\"/img/logo.gif\" "
      "ALT=\"\">\r\n"
      "<P>\x1a<A HREF=\"http://elsewhere.example/\">away</A>\r\n";
  // Only the values of the three links may differ between page and result, and the third comes out
  // the same, since it is already the absolute address it would be given. Line ends, letter case,
  // missing end tags and the missing quotes of HREF=/docs/ must come through, which a result
  // written out anew from a parsed tree would not manage.
  LinkCounts counts;
  const std::string rewritten = rewrite(page, &counts);
  EXPECT_EQ(rewritten,
            "<HTML><HEAD><TITLE>Club \xe0 l'eau</TITLE></HEAD>\r\n"
            "<BODY BGCOLOR=#FFFFFF><P>Rowing<BR>\r\n"
            "<TABLE><TR><TD><A HREF=../index.html TARGET=main>Docs</A><TD>"
            "<IMG SRC=\"../../img/logo.gif\" ALT=\"\">\r\n"
            "<P>\x1a<A HREF=\"http://elsewhere.example/\">away</A>\r\n");
  EXPECT_EQ(counts.local, 2u);
  // The link to elsewhere.example counts although none of its bytes change: the count tells where
  // links lead, not how many values were altered.
  EXPECT_EQ(counts.web, 1u);
}

TEST(LinkRewriting, AttributeTextQuotesAndEscapesOnlyWhereNeeded) {
  struct Case {
    std::string value;
    // The quote already standing in the page around the value, or 0 for none. With a quote given,
    // only the text between the quotes is appended, so x"y&z gives x&quot;y&amp;z with no quotes
    // around it; with 0, the function adds double quotes itself when the value needs them.
    char quote;
    std::string expected;
  };
  // Without quotes, a space, '=', either quote character or an empty value calls for them, while
  // '&' alone does not: a&b becomes a&amp;b, still unquoted. Inside single quotes a double quote
  // stays as it is, and the single quote becomes &#39;.
  const std::vector<Case> cases = {
      {"a.html", 0, "a.html"}, {"a b.html", 0, "\"a b.html\""},   {"", 0, "\"\""},
      {"a=b", 0, "\"a=b\""},   {"x\"y", 0, "\"x&quot;y\""},       {"x'y", 0, "\"x'y\""},
      {"a&b", 0, "a&amp;b"},   {"x\"y&z", '"', "x&quot;y&amp;z"}, {"x'y\"", '\'', "x&#39;y\""},
  };
  // As the rewriting writes a value: appended to the page written so far.
  for (const Case& c : cases) {
    // Starts with text already in it, so a function that replaced the string instead of adding to
    // it would fail.
    std::string page = "<a href=";
    append_attribute_text(c.value, c.quote, &page);
    EXPECT_EQ(page, "<a href=" + c.expected) << c.value;
  }
}

// The documents a page shows as images, for the pictures page: only the
// attributes that show what they lead to as an image count, and only links to
// documents of the tree.
TEST(LinkRewriting, TellsTheDocumentsThePageShowsAsImages) {
  // Pictures are told by local path, not by the URL written in the page: the link
  // /img/big%20logo.gif is reported with a plain space in its name.
  const std::string logo = "www.example.com/img/logo.gif";
  const std::string big = "www.example.com/img/big logo.gif";
  struct Case {
    const char* name;
    std::string page;
    // In the order the page shows them, with repeats kept, since vectors compare element by
    // element. Two different spellings, /img/logo.gif and ../../img/logo.gif, lead to one document
    // and give its path twice.
    std::vector<std::string> pictures;
  };
  const std::vector<Case> cases = {
      {"an img's src", "<img src=/img/logo.gif>", {logo}},
      {"in any letter case", "<IMG SRC=/img/logo.gif>", {logo}},
      {"an img's lowsrc and srcset",
       "<img lowsrc=/img/logo.gif srcset='/img/big%20logo.gif 2x'>",
       {logo, big}},
      {"a picture's source", "<picture><source srcset=/img/logo.gif></picture>", {logo}},
      {"an image button", "<input type=image src=/img/logo.gif>", {logo}},
      {"a background and a poster",
       "<body background=/img/logo.gif><video poster=/img/big%20logo.gif>",
       {logo, big}},
      {"as often as shown", "<img src=/img/logo.gif><img src=../../img/logo.gif>", {logo, logo}},
      {"a link to an image is no picture shown", "<a href=/img/logo.gif>logo</a>", {}},
      {"nor an img's longdesc", "<img longdesc=/img/logo.gif>", {}},
      {"nor an image of the web", "<img src=http://elsewhere.example/x.gif>", {}},
      {"nor a script's src", "<script src=/img/logo.gif></script>", {}},
  };
  for (const Case& c : cases) {
    LinkCounts counts;
    // The rewritten page is not looked at here; only the pictures gathered in the counts matter.
    rewrite(c.page, &counts);
    // The counts hold string views, so they are copied into strings to compare with the expected
    // vector, whose element type must be the same.
    EXPECT_EQ(std::vector<std::string>(counts.pictures.begin(), counts.pictures.end()), c.pictures)
        << c.name;
  }
}

}  // namespace
}  // namespace tree_export
