// Tests of the tree layout: a table of addresses and their local paths for
// each rule, in record order; generated addresses checked against every
// promise of the layout; relative references resolved as a browser resolves
// them.
#include "tree_export/tree_layout.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/tree_layout_generator.h"
#include "text/case_fold.h"
#include "tree_export/portable_name.h"

namespace tree_export {
namespace {

using namespace std::string_literals;

// A type decides what may be added to a file name, so the choice of type steers each table row.
// With kHtml, /docs becomes docs.html and stands clear of a folder docs; kOther has no preferred
// extension, so its names stay bare, which the tests of file and folder contests need.
const TypeExtensions kHtml{"html", {"html", "htm", "shtml"}};
const TypeExtensions kText{"txt", {"txt", "text"}};
const TypeExtensions kGif{"gif", {"gif"}};
const TypeExtensions kGzip{"gz", {"gz", "tgz"}};
const TypeExtensions kOther{"", {}};

/// "scheme://host[:port]/path[?query]" in the parts the URL parser gives;
/// the host may be an IPv6 address in brackets.
DocumentAddress split_address(std::string_view text) {
  DocumentAddress address;
  const std::size_t scheme_end = text.find("://");
  address.scheme = std::string(text.substr(0, scheme_end));
  text.remove_prefix(scheme_end + 3);
  // An IPv6 host holds ':' itself, so its end is looked for at the bracket, which stays part of
  // the host: in "[::1]:8080/" the ']' is at 4 and the host is the first 5 bytes.
  std::size_t host_end = text[0] == '[' ? text.find(']') + 1 : text.find_first_of(":/");
  address.host = std::string(text.substr(0, host_end));
  text.remove_prefix(host_end);
  if (text[0] == ':') {
    const std::size_t port_end = text.find('/');
    // With ":8080/" left, port_end is 5 and the 4 bytes after the colon are the number. A scheme's
    // default port is not dropped here, so the tables write addresses without it, as
    // DocumentAddress wants them.
    address.port = static_cast<std::uint16_t>(std::stoi(std::string(text.substr(1, port_end - 1))));
    text.remove_prefix(port_end);
  }
  const std::size_t question = text.find('?');
  address.path = std::string(text.substr(0, question));
  // A '?' with nothing after it gives a query that is present but empty, which is not the same as
  // none: /empty? must become empty@.html, while an address without '?' gets no '@'.
  if (question != std::string_view::npos) address.query = std::string(text.substr(question + 1));
  return address;
}

// One row of a table. The address is given whole and goes through split_address(); the type stands
// beside it because the same address gets another file name under another type.
struct Placed {
  std::string address;
  TypeExtensions type;
  std::string expected;  // the local path
};

// The documents of one case share a layout and compete for names, so their order is part of the
// test: swapping two rows can move a '~' mark from one to the other. Separate cases never meet,
// and may use the host h again and again.
struct LayoutCase {
  std::string name;
  std::vector<Placed> documents;  // in record order
};

/// The local paths of the documents of `layout`, as place_all() hands them
/// to the run, by document number.
std::vector<std::string> placed_paths(TreeLayout& layout) {
  // Sized before placing, since the run stores by document number. A document that is handed no
  // path leaves an empty string here, and at() throws on a number that add() never gave. A layout
  // places just once, so a second call on it would return empty strings throughout.
  std::vector<std::string> paths(layout.size());
  layout.place_all([&](std::size_t n, std::string_view path) { paths.at(n) = path; });
  return paths;
}

// Relies on add() numbering from 0 in the order of the calls: the path at index n then belongs to
// the input at index n.
std::vector<std::string> lay_out(
    const std::vector<std::pair<std::string, TypeExtensions>>& documents) {
  TreeLayout layout;
  for (const auto& document : documents) layout.add(split_address(document.first), document.second);
  return placed_paths(layout);
}

// Lays out each case as a whole before comparing, because a later record can change the path of an
// earlier one: /docs alone is h/docs, but followed by /docs/page.html it is h/docs/index.
// EXPECT_EQ lets the remaining rows report too, and the record number in the message finds the
// row.
void expect_layouts(const std::vector<LayoutCase>& cases) {
  for (const LayoutCase& c : cases) {
    std::vector<std::pair<std::string, TypeExtensions>> documents;
    for (const Placed& placed : c.documents) documents.emplace_back(placed.address, placed.type);
    const std::vector<std::string> paths = lay_out(documents);
    for (std::size_t n = 0; n < c.documents.size(); ++n) {
      EXPECT_EQ(paths[n], c.documents[n].expected)
          << c.name << ", record " << n << ": " << c.documents[n].address;
    }
  }
}

// Each mark in the expected paths, '~' and 8 hex digits, is hash_mark() of
// what its rule names: a later record's whole address ("/x.html" gives
// ~885d7eba), a folder's path ("/docs/"), a site's host^port, or a long name
// itself. They were worked out with a separate FNV-1a implementation; the
// HashMark test ties hash_mark() to the published FNV-1a values.

TEST(TreeLayout, SiteFolders) {
  // The mark hashes path and query but not the scheme, so the https and ftp copies of /x.html get
  // the same ~885d7eba and the third needs the counter ~2. con_ is marked because con, the earlier
  // site, was already renamed to it; com1^81 needs no change, as the port makes it no device name.
  // The long host is cut to 39 bytes and a 9-byte mark, 48 in all, and its ".example" is not kept
  // as an extension.
  expect_layouts({
      {"one folder per host and port",
       {{"http://www.example.com/a.html", kHtml, "www.example.com/a.html"},
        {"http://www.example.com:8080/a.html", kHtml, "www.example.com^8080/a.html"},
        {"https://www.example.com/b.html", kHtml, "www.example.com/b.html"},
        {"ftp://www.example.com/pub/c.txt", kText, "www.example.com/pub/c.txt"},
        {"http://example.com/", kHtml, "example.com/index.html"}}},
      {"the schemes of one host meet the uniqueness rule",
       {{"http://a.example/x.html", kHtml, "a.example/x.html"},
        {"https://a.example/x.html", kHtml, "a.example/x~885d7eba.html"},
        {"ftp://a.example/x.html", kHtml, "a.example/x~885d7eba~2.html"}}},
      {"IPv6 hosts",
       {{"http://[::1]:8080/", kHtml, "[%3A%3A1]^8080/index.html"},
        {"http://[2001:db8::1]/a.gif", kGif, "[2001%3Adb8%3A%3A1]/a.gif"}}},
      {"hosts made portable",
       {{"http://con/", kHtml, "con_/index.html"},
        {"http://nul.example/", kHtml, "nul_.example/index.html"},
        {"http://example.com./x.html", kHtml, "example.com%2E/x.html"},
        {"http://a*b.example/", kHtml, "a%2Ab.example/index.html"},
        {"http://con_/", kHtml, "con_~1297908d/index.html"},
        {"http://com1:81/", kHtml, "com1^81/index.html"}}},
      {"a long host",
       {{"http://" + std::string(60, 'x') + ".example/", kHtml,
         std::string(39, 'x') + "~ae2b13e4/index.html"}}},
      {"a host that no parser gives still makes no name beginning with @",
       {{"http://@evil/", kHtml, "%40evil/index.html"}}},
  });
}

// The row order makes /dir/ claim index.html, so the real /dir/index.html is the later record and
// gets the mark. index.htm is another name with an accepted extension and stays as it is.
TEST(TreeLayout, FolderAddresses) {
  expect_layouts({
      {"index and the type's extension",
       {{"http://h/", kHtml, "h/index.html"},
        {"http://h/dir/", kHtml, "h/dir/index.html"},
        {"http://h/txt/", kText, "h/txt/index.txt"},
        {"http://h/raw/", kOther, "h/raw/index"},
        {"http://h/dir/index.html", kHtml, "h/dir/index~8cea4ec9.html"},
        {"http://h/dir/index.htm", kHtml, "h/dir/index.htm"}}},
  });
}

// The extension is judged on the name with its query already attached. In page.html@x=1 the last
// dot is followed by "html@x=1", which is no extension of HTML, so .html is added; in
// get@file=x.htm it is followed by "htm", and nothing is. Inside the query '/' and '?' stay
// escaped, while %23 may be decoded to '#'.
TEST(TreeLayout, Queries) {
  expect_layouts({
      {"the query in the last name",
       {{"http://h/cgi-bin/results?season=1997", kHtml, "h/cgi-bin/results@season=1997.html"},
        {"http://h/cgi-bin/results?season=1998", kHtml, "h/cgi-bin/results@season=1998.html"},
        {"http://h/cgi-bin/results", kHtml, "h/cgi-bin/results.html"},
        {"http://h/?q=1", kHtml, "h/index@q=1.html"},
        {"http://h/dir/?a/b", kHtml, "h/dir/index@a%2Fb.html"},
        {"http://h/page.html?x=1", kHtml, "h/page.html@x=1.html"},
        {"http://h/get?file=x.htm", kHtml, "h/get@file=x.htm"},
        {"http://h/empty?", kHtml, "h/empty@.html"},
        {"http://h/search?q=%C3%A9t%C3%A9", kHtml, "h/search@q=été.html"},
        {"http://h/q?a=?&b=%23", kHtml, "h/q@a=%3F&b=#.html"},
        {"http://h/list?a=1", kGif, "h/list@a=1.gif"}}},
  });
}

// What follows the last dot decides: "gz" fits in archive.tar.gz, "bak" does not in x.html.bak,
// and .htaccess counts as having the extension "htaccess". The folder v1.2 gets none, since the
// rule is for file names. The last row has an empty accepted list and still keeps notes.TXT, so
// the preferred extension counts as accepted by itself.
TEST(TreeLayout, Extensions) {
  expect_layouts({
      {"added when none fits",
       {{"http://h/LICENSE", kText, "h/LICENSE.txt"},
        {"http://h/page.asp", kHtml, "h/page.asp.html"},
        {"http://h/a.HTM", kHtml, "h/a.HTM"},
        {"http://h/b.Shtml", kHtml, "h/b.Shtml"},
        {"http://h/logo", kGif, "h/logo.gif"},
        {"http://h/logo.jpeg", kGif, "h/logo.jpeg.gif"},
        {"http://h/data.bin", kOther, "h/data.bin"},
        {"http://h/README", kOther, "h/README"},
        {"http://h/archive.tar.gz", kGzip, "h/archive.tar.gz"},
        {"http://h/x.html.bak", kHtml, "h/x.html.bak.html"},
        {"http://h/.htaccess", kText, "h/.htaccess.txt"},
        {"http://h/v1.2/", kHtml, "h/v1.2/index.html"},
        {"http://h/notes.TXT", TypeExtensions{"txt", {}}, "h/notes.TXT"}}},
  });
}

// Decoding is decided sequence by sequence, not for the name as a whole: %e9t%c3%a9 keeps its
// first byte escaped, now in upper case, and shows the last letter as é. It happens once, so %2541
// ends as %41 and not as A. 100%25 and 100% both come out as "100%", and the later one is marked.
TEST(TreeLayout, ReadableNames) {
  expect_layouts({
      {"escapes decoded where they make UTF-8 a name may hold",
       {{"http://h/%41%42.html", kHtml, "h/AB.html"},
        {"http://h/caf%C3%A9.html", kHtml, "h/café.html"},
        {"http://h/caf%E9.html", kHtml, "h/caf%E9.html"},
        {"http://h/%e9t%c3%a9.html", kHtml, "h/%E9té.html"},
        {"http://h/a%2Fb.html", kHtml, "h/a%2Fb.html"},
        {"http://h/a%5Cb.html", kHtml, "h/a%5Cb.html"},
        {"http://h/%C3.html", kHtml, "h/%C3.html"},
        {"http://h/%F0%9F%98%80.gif", kGif, "h/\xF0\x9F\x98\x80.gif"},
        {"http://h/%ED%A0%80.gif", kGif, "h/%ED%A0%80.gif"},  // a surrogate
        {"http://h/%C0%AF.gif", kGif, "h/%C0%AF.gif"},        // an overlong '/'
        {"http://h/a%20b.html", kHtml, "h/a b.html"},
        {"http://h/x%00y.gif", kGif, "h/x%00y.gif"},
        {"http://h/e%CC%81.gif", kGif, "h/e%CC%81.gif"},  // a combining accent
        {"http://h/%E3%81%8B%E3%82%99.gif", kGif, "h/か%E3%82%99.gif"},  // a kana voicing mark
        {"http://h/%E3%81%8C.gif", kGif, "h/が.gif"},                    // the same, precomposed
        {"http://h/%E1%84%92%E1%85%A1%E1%86%AB.gif", kGif, "h/%E1%84%92%E1%85%A1%E1%86%AB.gif"},
        {"http://h/%ED%95%9C.gif", kGif, "h/한.gif"},
        {"http://h/%C2%85.gif", kGif, "h/%C2%85.gif"},    // a C1 control
        {"http://h/r\xC3\xA9.gif", kGif, "h/ré.gif"},     // raw UTF-8
        {"http://h/r\xE9w.gif", kGif, "h/r%E9w.gif"},     // a raw Latin-1 byte
        {"http://h/%7Euser/", kHtml, "h/~user/index.html"}}},
      {"a percent sign means itself",
       {{"http://h/100%25.html", kHtml, "h/100%.html"},
        {"http://h/100%.html", kHtml, "h/100%~8b3ae2d1.html"},
        {"http://h/%2541.gif", kGif, "h/%41.gif"}}},
  });
}

TEST(TreeLayout, PortableNames) {
  expect_layouts({
      {"characters Windows refuses",
       {{"http://h/a:b.html", kHtml, "h/a%3Ab.html"},
        {"http://h/a|b*c.html", kHtml, "h/a%7Cb%2Ac.html"},
        {"http://h/%3C%3E%22%3F.html", kHtml, "h/%3C%3E%22%3F.html"}}},
      {"a dot or a space at the end",
       {{"http://h/dots./", kHtml, "h/dots%2E/index.html"},
        {"http://h/name.", kOther, "h/name%2E"},
        {"http://h/name%20", kOther, "h/name%20"},
        {"http://h/.../x.gif", kGif, "h/..%2E/x.gif"}}},
      {"device names",
       {{"http://h/CON.txt", kText, "h/CON_.txt"},
        {"http://h/com1", kOther, "h/com1_"},
        {"http://h/Lpt%C2%B9.gif", kGif, "h/Lpt¹_.gif"},
        {"http://h/aux/", kHtml, "h/aux_/index.html"},
        {"http://h/nul.tar.gz", kGzip, "h/nul_.tar.gz"},
        {"http://h/CON%20%20.txt", kText, "h/CON  _.txt"},
        {"http://h/conin$", kOther, "h/conin$_"},
        {"http://h/prn", kHtml, "h/prn_.html"},
        {"http://h/lpt0", kText, "h/lpt0_.txt"},
        {"http://h/COM%C2%B3/x.gif", kGif, "h/COM³_/x.gif"},
        {"http://h/com10.html", kHtml, "h/com10.html"},
        {"http://h/console.html", kHtml, "h/console.html"},
        {"http://h/com%C2%B4.gif", kGif, "h/com´.gif"}}},
      {"empty segments",
       {{"http://h/a//b.gif", kGif, "h/a/_/b.gif"},
        {"http://h/a/_/c.gif", kGif, "h/a/_~a75529d9/c.gif"},
        {"http://h//x.gif", kGif, "h/_/x.gif"}}},
  });
}

// The count is of units, not bytes: 150 times "%C3%A9" is 900 bytes in the address but 150 letters
// of 2 bytes each once decoded. Zero times gives an empty string.
std::string repeat(std::string_view text, std::size_t times) {
  std::string repeated;
  for (std::size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Limits are counted in bytes of the finished path, the site folder and each '/' included. A
// change to a folder's length, the mark's length or the limit shifts the numbers of these cases,
// which sit exactly on the borders.
TEST(TreeLayout, Lengths) {
  const std::string g48(48, 'g');
  // Three full folders with their slashes take 147 bytes, and "h/" 2 more. A fourth folder of 26
  // bytes and its slash bring that to 176 and leave 24 for the file; one of 27 bytes leaves 23,
  // and the document goes to ~deep.
  const std::string chain3 = g48 + "/" + g48 + "/" + g48 + "/";
  // With "h/" taken, 198 bytes remain for a file name. The mark takes 9 and ".html" 5, so 184
  // letters are kept. With ".gif" 185 bytes are left for the start: 92 é make 184, as half a
  // letter may not stay, and 61 escapes make 183. In ~deep the hash is there even when the name is
  // short, as in page.html@q~60107508.html. The name ~deep is taken just directly below the site,
  // so h2/x/~deep is free.
  expect_layouts({
      {"a long file name keeps its start and extension",
       {{"http://h/" + std::string(300, 'a') + ".html", kHtml,
         "h/" + std::string(184, 'a') + "~32136e59.html"}}},
      {"no cut inside a UTF-8 sequence",
       {{"http://h/" + repeat("%C3%A9", 150) + ".gif", kGif,
         "h/" + repeat("é", 92) + "~a2e61b5a.gif"}}},
      {"no cut inside an escape",
       {{"http://h/" + repeat("%E9", 100) + ".gif", kGif,
         "h/" + repeat("%E9", 61) + "~f7bd349e.gif"}}},
      {"folders: 48 bytes kept, 49 shortened",
       {{"http://h/" + g48 + "/x.gif", kGif, "h/" + g48 + "/x.gif"},
        {"http://h/" + std::string(49, 'f') + "/x.gif", kGif,
         "h/" + std::string(39, 'f') + "~66b4ee6d/x.gif"}}},
      {"24 bytes left for the name: it stays, and the path has 200",
       {{"http://h/" + chain3 + std::string(26, 'k') + "/" + std::string(30, 'n') + ".html", kHtml,
         "h/" + chain3 + std::string(26, 'k') + "/" + std::string(10, 'n') + "~cb35c28f.html"}}},
      {"23 bytes left: the fallback folder",
       {{"http://h/" + chain3 + std::string(27, 'k') + "/" + std::string(30, 'n') + ".html", kHtml,
         "h/~deep/" + std::string(30, 'n') + "~5d014a80.html"},
        {"http://h/" + chain3 + g48 + "/page.html?q", kHtml, "h/~deep/page.html@q~60107508.html"}}},
      {"the fallback folder's name is kept in every site folder",
       {{"http://h/~deep/x.gif", kGif, "h/~deep~37124b3f/x.gif"},
        {"http://h/~DEEP", kOther, "h/~DEEP~93867287"},
        {"http://h2/x/~deep", kOther, "h2/x/~deep"}}},
  });
}

// × and ÷ stand 0x20 apart like a capital and its small letter, but are no case pair, so both stay
// unmarked. /Docs and /docs/page.html are different addresses, so the folder does not win as it
// would against its own document: it comes later and is marked. In the last case a real file
// already holds the name that X.gif would get with its mark, and the counter follows the mark:
// X~68042eee~2.gif.
TEST(TreeLayout, UniqueIgnoringCase) {
  expect_layouts({
      {"ASCII case",
       {{"http://h/Index.html", kHtml, "h/Index.html"},
        {"http://h/index.HTML", kHtml, "h/index~9fc60d7e.HTML"},
        {"http://h/Dir/a.gif", kGif, "h/Dir/a.gif"},
        {"http://h/dir/b.gif", kGif, "h/dir~5590b8d2/b.gif"}}},
      {"different addresses, one decoded name",
       {{"http://h/%41.gif", kGif, "h/A.gif"},
        {"http://h/A.gif", kGif, "h/A~fd631906.gif"},
        {"http://h/a.gif", kGif, "h/a~50567007.gif"},
        {"http://h/a?b", kHtml, "h/a@b.html"},
        {"http://h/a@b", kHtml, "h/a@b~836ee6f3.html"},
        {"http://h/%25e9.gif", kGif, "h/%e9.gif"},
        {"http://h/%E9.gif", kGif, "h/%E9~8e4521dd.gif"}}},
      {"letters beyond ASCII",
       {{"http://h/%C3%89t%C3%A9.html", kHtml, "h/Été.html"},
        {"http://h/%C3%A9t%C3%A9.html", kHtml, "h/été~098629e0.html"},
        {"http://h/%C5%81.gif", kGif, "h/Ł.gif"},
        {"http://h/%C5%82.gif", kGif, "h/ł~080cecda.gif"},
        {"http://h/%CE%91.gif", kGif, "h/Α.gif"},
        {"http://h/%CE%B1.gif", kGif, "h/α~d39ab8ce.gif"},
        {"http://h/%D0%96.gif", kGif, "h/Ж.gif"},
        {"http://h/%D0%B6.gif", kGif, "h/ж~bbbf94a2.gif"},
        {"http://h/%C3%97.gif", kGif, "h/×.gif"},
        {"http://h/%C3%B7.gif", kGif, "h/÷.gif"}}},
      {"a file before a folder of the same name",
       {{"http://h/Docs", kOther, "h/Docs"},
        {"http://h/docs/page.html", kHtml, "h/docs~b89c1b1c/page.html"}}},
      {"the marked name taken too: a counter",
       {{"http://h/x.gif", kGif, "h/x.gif"},
        {"http://h/x~68042eee.gif", kGif, "h/x~68042eee.gif"},
        {"http://h/X.gif", kGif, "h/X~68042eee~2.gif"}}},
  });
}

// Names that NTFS, exFAT or APFS take for one, each pair in a folder of its
// own; the second of each pair is the later record and gets its mark.
// Lookalikes are written as bytes: the Kelvin sign U+212A, the Ohm sign
// U+2126, the Angstrom sign U+212B.
TEST(TreeLayout, UniqueUnderUnicodeCaseFoldingAndNormalization) {
  // The names written keep their own characters; folding and composing happen just in the key they
  // are compared by. So the Kelvin sign stays in its name but loses to K, and STRASSE loses to
  // Straße. İ is unmarked beside ı and I, because it folds to i and a combining dot, not to i
  // alone. The Hebrew pair differs in the order of two marks, which normalization sorts by their
  // combining class.
  expect_layouts({
      {"letters of every script, and the letterlike signs that fold to letters",
       {{"http://h/%C7%8D.html", kHtml, "h/Ǎ.html"},
        {"http://h/%C7%8E.html", kHtml, "h/ǎ~972cf8c0.html"},
        {"http://h/K.html", kHtml, "h/K.html"},
        {"http://h/%E2%84%AA.html", kHtml, "h/\xE2\x84\xAA~cec95be4.html"},
        {"http://h/%CE%A9.html", kHtml, "h/Ω.html"},
        {"http://h/%E2%84%A6.html", kHtml, "h/\xE2\x84\xA6~530289c8.html"},
        {"http://h/%E1%BA%A0.html", kHtml, "h/Ạ.html"},
        {"http://h/%E1%BA%A1.html", kHtml, "h/ạ~8a1af342.html"},
        {"http://h/%C3%85.html", kHtml, "h/Å.html"},
        {"http://h/%E2%84%AB.html", kHtml, "h/\xE2\x84\xAB~39622138.html"},
        {"http://h/%D4%B1.html", kHtml, "h/Ա.html"},
        {"http://h/%D5%A1.html", kHtml, "h/ա~785adde9.html"},
        {"http://h/%D2%90.html", kHtml, "h/Ґ.html"},
        {"http://h/%D2%91.html", kHtml, "h/ґ~3db1e46d.html"},
        {"http://h/%EF%BD%81.html", kHtml, "h/ａ.html"},
        {"http://h/%EF%BC%A1.html", kHtml, "h/Ａ~75f86b3e.html"}}},
      {"full folding: one letter to two, and the dotless i, which Windows upper-cases to I",
       {{"http://h/Stra%C3%9Fe.html", kHtml, "h/Straße.html"},
        {"http://h/STRASSE.html", kHtml, "h/STRASSE~d0fadb0d.html"},
        {"http://h/%EF%AC%81le.html", kHtml, "h/ﬁle.html"},
        {"http://h/FILE.html", kHtml, "h/FILE~47b56826.html"},
        {"http://h/%C4%B1.html", kHtml, "h/ı.html"},
        {"http://h/I.html", kHtml, "h/I~15af55b9.html"},
        {"http://h/%C4%B0.html", kHtml, "h/İ.html"}}},
      {"precomposed and decomposed, which APFS and HFS+ take for one",
       {{"http://h/%E0%A4%A9.html", kHtml, "h/ऩ.html"},
        {"http://h/%E0%A4%A8%E0%A4%BC.html", kHtml, "h/\xE0\xA4\xA8\xE0\xA4\xBC~17d87918.html"},
        {"http://h/%D8%A2.html", kHtml, "h/آ.html"},
        {"http://h/%D8%A7%D9%93.html", kHtml, "h/\xD8\xA7\xD9\x93~6264d33f.html"},
        {"http://h/%E0%AD%8B.html", kHtml, "h/ୋ.html"},
        {"http://h/%E0%AD%87%E0%AC%BE.html", kHtml, "h/\xE0\xAD\x87\xE0\xAC\xBE~0122facd.html"}}},
      {"a character that never stays composed, and a singleton, beside what they decompose to",
       {{"http://h/%E0%A5%98.html", kHtml, "h/\xE0\xA5\x98.html"},
        {"http://h/%E0%A4%95%E0%A4%BC.html", kHtml, "h/\xE0\xA4\x95\xE0\xA4\xBC~1fa921c3.html"},
        {"http://h/%EF%AC%AA.html", kHtml, "h/\xEF\xAC\xAA.html"},
        {"http://h/%D7%A9%D7%81.html", kHtml, "h/\xD7\xA9\xD7\x81~189b7eae.html"},
        {"http://h/%CE%AC.html", kHtml, "h/\xCE\xAC.html"},
        {"http://h/%E1%BD%B1.html", kHtml, "h/\xE1\xBD\xB1~3662f203.html"},
        {"http://h/%E8%B1%88.html", kHtml, "h/\xE8\xB1\x88.html"},
        {"http://h/%EF%A4%80.html", kHtml, "h/\xEF\xA4\x80~d9232fb4.html"}}},
      {"combining marks in either order",
       {{"http://h/%D7%91%D6%BC%D6%B8.html", kHtml, "h/\xD7\x91\xD6\xBC\xD6\xB8.html"},
        {"http://h/%D7%91%D6%B8%D6%BC.html", kHtml, "h/\xD7\x91\xD6\xB8\xD6\xBC~bcd5834a.html"}}},
  });
}

// Two names clash in a folder when these keys are equal, so a wrong key either joins two files on
// some disk or adds marks that nobody needs and changes exported paths. The keys are therefore
// fixed byte for byte here, apart from any layout.
TEST(PortableName, CaseKeys) {
  // Both sides are bytes, not characters, so a row may hold invalid UTF-8 such as \xFF.
  struct Case {
    std::string name;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"Index.HTML", "index.html"},
      {"Straße", "strasse"},                     // full folding
      {"\xE2\x84\xAB", "\xC3\xA5"},              // the Angstrom sign, a singleton, folds to å
      {"A\xCC\x8A", "\xC3\xA5"},                 // A and a combining ring compose
      {"XA\xCC\x8AY", "x\xC3\xA5y"},             // between other letters too
      {"\xE1\xBE\x88", "\xE1\xBC\x80\xCE\xB9"},  // ᾈ folds to ἀ and ι
      {"\xC4\xB1I\xC4\xB0", "iii\xCC\x87"},      // dotless ı and I as i; İ to i and a dot
      {"\xC4\xB1\xCC\x88", "\xC3\xAF"},          // ı read as i before it composes
      {"A\xFF\xC3\x84", "a\xFF\xC3\xA4"},        // a byte that starts no UTF-8 stays
      {"A\xFF\xCC\x8A", "a\xFF\xCC\x8A"},        // and nothing composes across it
      {repeat("\xC7\x8D", 300), repeat("\xC7\x8E", 300)},  // Ǎ: longer than a name
  };
  for (const Case& c : cases) {
    // The text put there first shows that the key is appended and that what the caller already had
    // is neither cleared nor composed with the new bytes.
    std::string key = "kept:";
    append_case_key(c.name, &key);
    EXPECT_EQ(key, "kept:" + c.key) << c.name;
  }
}

// Compares two ways to the same result: append_case_key() and text::append_folded_nfc() over the
// entire name. The pieces of the pool are joined at random, so a mark may come first, follow
// another mark or follow a letter it composes with, which a table by hand would hardly cover.
TEST(PortableName, CaseKeyFoldedInPiecesIsTheWholeFolded) {
  // Names of ASCII, combining marks of several classes, letters that fold
  // or decompose, and Hangul jamo, which compose across what the key's pieces
  // would cut if they were cut wrong.
  const std::vector<std::string> pool = {"A",
                                         "e",
                                         "I",
                                         "z",
                                         ".",
                                         "1",
                                         "\xCC\x81",       // combining acute
                                         "\xCC\xA3",       // combining dot below
                                         "\xCC\x8A",       // combining ring
                                         "\xE0\xA4\xBC",   // Devanagari nukta
                                         "\xD6\xB8",       // Hebrew qamats
                                         "\xD6\xBC",       // Hebrew dagesh
                                         "\xC3\x89",       // É
                                         "\xC3\x9F",       // ß
                                         "\xE2\x84\xAA",   // Kelvin sign
                                         "\xEF\xAC\x81",   // ligature ﬁ
                                         "\xE1\x84\x80",   // Hangul L
                                         "\xE1\x85\xA1",   // Hangul V
                                         "\xE1\x86\xA8",   // Hangul T
                                         "\xEA\xB0\x80",   // Hangul LV
                                         "\xE0\xAD\x87",   // Oriya e
                                         "\xE0\xAC\xBE"};  // Oriya aa
  // The fixed seed makes each run build the same 20000 names, so a failure comes back when the
  // test is run again.
  Sequence sequence(11);
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    for (std::size_t n = sequence.between(1, 10); n > 0; --n) name += sequence.pick(pool);
    std::string key, whole;
    append_case_key(name, &key);
    text::append_folded_nfc(name, &whole);
    // ASSERT_EQ stops at the first difference; a mistake in folding would otherwise be reported
    // for a great many of the names.
    ASSERT_EQ(key, whole) << name;
  }
}

// The contest arises when the document's own path is the folder's path and its file name is left
// bare, so most rows use kOther. /d becomes d/index and then competes with /d/, whose name is also
// index: the earlier record keeps it, which is shown in both orders. /%64ocs decodes to docs but
// is not the path /docs, so it stays a file and the folder, coming later, gets the mark.
TEST(TreeLayout, DocumentThatIsAlsoAFolder) {
  expect_layouts({
      {"the document first",
       {{"http://h/docs", kOther, "h/docs/index"},
        {"http://h/docs/page.html", kHtml, "h/docs/page.html"}}},
      {"the folder first",
       {{"http://h/docs/page.html", kHtml, "h/docs/page.html"},
        {"http://h/docs", kOther, "h/docs/index"}}},
      {"a name with its extension",
       {{"http://h/a.html", kHtml, "h/a.html/index.html"},
        {"http://h/a.html/b.html", kHtml, "h/a.html/b.html"}}},
      {"side by side when an extension is added",
       {{"http://h/docs", kHtml, "h/docs.html"},
        {"http://h/docs/x.html", kHtml, "h/docs/x.html"},
        {"http://h/LICENSE", kText, "h/LICENSE.txt"},
        {"http://h/LICENSE/x.gif", kGif, "h/LICENSE/x.gif"}}},
      {"beside the folder's own address",
       {{"http://h/d", kOther, "h/d/index"},
        {"http://h/d/", kOther, "h/d/index~086f5f24"},
        {"http://h/d/x.gif", kGif, "h/d/x.gif"},
        {"http://h/e/", kOther, "h/e/index"},
        {"http://h/e", kOther, "h/e/index~b34ab166"}}},
      {"a query stays beside the folder",
       {{"http://h/e?x", kOther, "h/e@x"}, {"http://h/e/y.gif", kGif, "h/e/y.gif"}}},
      {"deep in the tree",
       {{"http://h/p/q", kOther, "h/p/q/index"}, {"http://h/p/q/r/s.gif", kGif, "h/p/q/r/s.gif"}}},
      {"another address of the same name is the uniqueness rule",
       {{"http://h/%64ocs", kOther, "h/docs"},
        {"http://h/docs/x.gif", kGif, "h/docs~b89c1b1c/x.gif"}}},
  });
}

// Guards the life of a layout: add() still hands out numbers after place_all(), so a caller's
// count stays right, but the calls after the first place nothing.
TEST(TreeLayout, PlacesOnce) {
  TreeLayout layout;
  EXPECT_EQ(layout.add(split_address("http://h/a.html"), kHtml), 0u);
  EXPECT_EQ(layout.add(split_address("http://h/b.html"), kHtml), 1u);
  // Kept as a list of number and path, not by index, so that the comparison below also sees the
  // order of the calls and any document handed over twice. The view is copied because the layout
  // keeps no paths.
  std::vector<std::pair<std::size_t, std::string>> placed;
  const auto keep = [&](std::size_t n, std::string_view path) { placed.emplace_back(n, path); };
  layout.place_all(keep);
  // A later document gets a number but no path, and a second call changes nothing.
  EXPECT_EQ(layout.add(split_address("http://h/c.html"), kHtml), 2u);
  layout.place_all(keep);
  EXPECT_EQ(layout.size(), 3u);
  const std::vector<std::pair<std::size_t, std::string>> expected = {{0, "h/a.html"},
                                                                     {1, "h/b.html"}};
  EXPECT_EQ(placed, expected);
}

// from and to are local paths with names as they stand on disk, while expected is the reference as
// it stands in a link, percent-encoded: '%' in to is "%25" in expected.
struct ReferenceCase {
  std::string from, to, expected;
};

TEST(RelativeReference, Table) {
  // One "../" is due for each folder of from below the last common one. h/d/a.html and g/d/b.html
  // differ at the first name, so the equal d below it does not help and two steps up are needed.
  // Folders are compared as whole names: h/d and h/dd share just h. The "./" is wanted when the
  // reference would begin with the name that holds ':' or '|'; after "../" it is not.
  const std::vector<ReferenceCase> cases = {
      {"h/a.html", "h/b.html", "b.html"},
      {"h/a.html", "h/a.html", "a.html"},  // to itself
      {"h/d/a.html", "h/b.html", "../b.html"},
      {"h/a.html", "h/d/e/b.html", "d/e/b.html"},
      {"h/d/a.html", "g/d/b.html", "../../g/d/b.html"},
      {"h/d/a.html", "h/dd/b.html", "../dd/b.html"},  // a common start is no common folder
      {"h/dd/a.html", "h/d/b.html", "../d/b.html"},
      {"h^8080/x.html", "h/a.html", "../h/a.html"},
      {"h/x.html", "h/a b#c?.html", "a%20b%23c%3F.html"},
      {"h/x.html", "h/100%.html", "100%25.html"},
      {"h/x.html", "h/caf%E9.html", "caf%25E9.html"},
      {"h/x.html", "h/café.html", "caf%C3%A9.html"},
      {"h/x.html", "h/a\\b\"<>`{}\x7f.gif", "a%5Cb%22%3C%3E%60%7B%7D%7F.gif"},
      {"h/x.html", "h/!$&'()*+,;=@[]^~.gif", "!$&'()*+,;=@[]^~.gif"},
      {"h/x.html", "h/a:b.html", "./a:b.html"},  // not a scheme
      {"h/x/y.html", "h/a:b/c.html", "../a:b/c.html"},
      {"h/x.html", "h/c|/x.html", "./c|/x.html"},  // not drive C:
      {"h/x.html", "h/~deep/a~12345678.html", "~deep/a~12345678.html"},
      {"@index.html", "h/a.html", "h/a.html"},
      {"h/a.html", "@index.html", "../@index.html"},
  };
  // As a page's links are written: one RelativeReferences for each page,
  // appending into the page written so far.
  for (const ReferenceCase& c : cases) {
    // Holds a view of c.from, not a copy, so the case must outlive it; the vector is const and
    // stays until the test ends.
    const RelativeReferences references(c.from);
    std::string page = "<a href=";
    references.append(c.to, &page);
    EXPECT_EQ(page, "<a href=" + c.expected) << c.from << " -> " << c.to;
  }
}

// Ties the marks in the layout tables to a known hash. If this test fails, the marks there are
// wrong as well and this is the place to look first.
TEST(PortableName, HashMarkIsFoldedFnv1a64) {
  struct Case {
    std::string bytes;
    std::uint64_t fnv;
    std::string mark;
  };
  // The FNV-1a 64 values are the published test vectors.
  const std::vector<Case> cases = {
      {"", 0xcbf29ce484222325u, "~4fd0bfc1"},
      {"a", 0xaf63dc4c8601ec8cu, "~296230c0"},
      {"foobar", 0x85944171f73967e8u, "~72ad2699"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fnv1a64(c.bytes), c.fnv) << c.bytes;
    EXPECT_EQ(hash_mark(c.bytes), c.mark) << c.bytes;
    // The mark is the upper half of the hash XOR the lower half, in 8 hex digits. For the empty
    // input 0xcbf29ce4 XOR 0x84222325 is 0x4fd0bfc1. Working it out here checks the table's own
    // marks against its hashes, without hash_mark().
    const std::uint64_t folded = (c.fnv >> 32) ^ (c.fnv & 0xFFFFFFFFu);
    EXPECT_EQ(std::stoull(c.mark.substr(1), nullptr, 16), folded) << c.bytes;
  }
}

// ---------------------------------------------------------------------------
// Properties over generated addresses.

std::vector<std::string_view> split_names(std::string_view path) {
  // Keeps empty names instead of skipping them, so that a fault in a path shows: "a//b" gives "a",
  // "", "b", a '/' at the end gives a last empty name, and an empty path gives one empty name. The
  // result is thus never empty, and callers may read names[0]. The views point into path, which
  // must outlive them.
  std::vector<std::string_view> names;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    names.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return names;
    start = slash + 1;
  }
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE3 >> 4 is 14,
    // so 3; 0xF0 >> 3 is 30, so 4. A continuation byte in first place matches none of them and
    // gives 0. 0xC0 and 0xC1 look like the start of 2 bytes but could just encode ASCII the long
    // way, so they are refused.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size() || (n == 2 && b < 0xC2)) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

/// Why Windows, macOS or Linux would refuse or misread the name; empty
/// when none would.
std::string portability_fault(std::string_view name) {
  // Comes first because the look at the last byte further down needs a name that has one. The
  // first fault found is returned, so a name with several is reported for one of them.
  if (name.empty()) return "empty";
  if (name == "." || name == "..") return "a dot name";
  if (name.size() > 255) return "longer than 255 bytes";
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return "a control character";
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
      return "a reserved character";
  }
  if (name.back() == '.' || name.back() == ' ') return "a dot or space at the end";
  if (!is_valid_utf8(name)) return "not UTF-8";
  // Windows ignores an extension and the spaces before it when it looks for a device: "CON  .txt"
  // is reduced to "CON" and refused, while "nul_.tar.gz" gives "NUL_" and passes. Without a dot
  // the whole name is taken.
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Built at the first call and kept, since this runs for every name of every path. Two stems with
  // 13 digits each and the four plain names make 30 entries; the superscript digits are in UTF-8,
  // as they are in the names.
  static const std::set<std::string> kDevices = [] {
    std::set<std::string> devices = {"CON", "PRN", "AUX", "NUL"};
    for (const char* stem : {"COM", "LPT"}) {
      for (const char* digit :
           {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
        devices.insert(std::string(stem) + digit);
      }
    }
    return devices;
  }();
  if (kDevices.count(base) != 0) return "a device name";
  return "";
}

/// The name as Windows and macOS compare it, as far as this test needs:
/// ASCII and the Latin-1 letters folded to lower case.
std::string folded(std::string_view name) {
  // Finds fewer clashes than append_case_key(), and does so without calling it, so a mistake there
  // cannot hide itself here. Clashes between other letters are left to the tables above.
  std::string key;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b >= 'A' && b <= 'Z') {
      key += static_cast<char>(b + 32);
    } else if (b == 0xC3 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9E &&
               static_cast<unsigned char>(name[i + 1]) != 0x97) {
      // In UTF-8 the capitals from À to Þ are 0xC3 and 0x80 to 0x9E, each 0x20 below its small
      // letter: É, C3 89, becomes C3 A9. 0x97 is left out because it is ×, and 0x20 above it
      // stands ÷. The index moves once more to pass the second byte.
      key += name[i];
      key += static_cast<char>(name[i + 1] + 0x20);
      ++i;
    } else {
      key += name[i];
    }
  }
  return key;
}

/// Checks every promise of the layout over the placed documents; the first
/// faults found are reported with their paths.
void check_layout_promises(const std::vector<GeneratedDocument>& documents,
                           const std::vector<std::string>& paths) {
  // What was first seen under a key. The document number has a meaning for files alone; a folder
  // is shared by many documents and stores 0.
  struct Entry {
    std::string name;
    bool folder;
    std::size_t document;
  };
  // Parents go into the key as spelled and the last name folded: h/Docs/a.gif enters "/h",
  // "/h/docs" and "/h/Docs/a.gif". Names are thus compared within one folder, and two spellings of
  // a folder meet at the folder itself.
  std::map<std::string, Entry> entries;  // by parent path and case-folded name
  std::map<std::string, std::string> site_folders, site_keys;
  int faults = 0;
  // The first 20 faults become test failures and the later ones are just counted, so that one
  // broken rule does not flood the output of 3000 documents.
  const auto fault = [&](std::size_t n, const std::string& what) {
    if (++faults <= 20) {
      ADD_FAILURE() << what << ": " << paths[n] << " (" << documents[n].address.host
                    << documents[n].address.path << ")";
    }
  };
  for (std::size_t n = 0; n < documents.size(); ++n) {
    const std::string& path = paths[n];
    if (path.size() > 200) fault(n, "longer than 200 bytes");
    if (path.empty() || path[0] == '/') fault(n, "empty or absolute");
    const std::vector<std::string_view> names = split_names(path);
    if (names.size() < 2) fault(n, "not inside a site folder");
    if (!names[0].empty() && names[0][0] == '@') fault(n, "a top-level name beginning with @");
    for (std::string_view name : names) {
      const std::string why = portability_fault(name);
      if (!why.empty()) fault(n, "a name with " + why);
    }
    const DocumentAddress& address = documents[n].address;
    // The scheme is left out since http, https and ftp share a site folder, and an absent port is
    // written as 0: "a.example^0".
    const std::string site_key = address.host + "^" + std::to_string(address.port.value_or(0));
    const std::string site_folder(names[0]);
    // emplace() does not overwrite, so the folder seen first for a site stays and each later one
    // is compared with it. The second map does the same the other way round; together they show
    // that sites and site folders match one to one.
    if (site_folders.emplace(site_key, site_folder).first->second != site_folder)
      fault(n, "another site folder for its site");
    if (site_keys.emplace(site_folder, site_key).first->second != site_key)
      fault(n, "a site folder of another site");
    std::string parent;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const bool folder = i + 1 < names.size();
      const Entry entry{std::string(names[i]), folder, folder ? 0 : n};
      // When the key is taken, this returns the earlier entry, and the checks tell the cases
      // apart: another spelling is a clash of case, another kind is a file against a folder, and a
      // file whose key was already there has lost its path to an earlier record. Meeting the same
      // folder again is normal.
      const auto placed = entries.emplace(parent + "/" + folded(names[i]), entry);
      const Entry& there = placed.first->second;
      if (there.name != entry.name) fault(n, "a name equal but for case to " + there.name);
      if (there.folder != folder)
        fault(n, folder ? "a file where a folder is needed" : "a file where a folder is");
      if (!folder && !placed.second)
        fault(n, "the file of record " + std::to_string(there.document));
      parent += "/" + std::string(names[i]);
    }
  }
}

TEST(TreeLayout, PromisesHoldForGeneratedAddresses) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Each seed gives another set of 3000 documents with different addresses, as TreeLayout
    // requires; the trace above names the seed in a failure.
    const std::vector<GeneratedDocument> documents = generate_documents(seed, 3000);
    TreeLayout layout;
    for (const GeneratedDocument& g : documents) layout.add(g.address, g.type);
    const std::vector<std::string> paths = placed_paths(layout);
    check_layout_promises(documents, paths);

    // The addresses reach the rare rules: the fallback folder, a path of
    // nearly 200 bytes, and documents moved into the folder of their name.
    int fallback = 0, long_paths = 0, moved = 0;
    for (std::size_t n = 0; n < documents.size(); ++n) {
      const std::string& path = paths[n];
      const DocumentAddress& address = documents[n].address;
      const std::string last = address.path.substr(address.path.rfind('/') + 1);
      fallback += path.find("/~deep/") != std::string::npos;
      long_paths += path.size() >= 190;
      // The document's own last segment is not empty, has no query and does not begin with
      // "index", yet its file name does, so the move into the folder of its name must have given
      // it. Searching from the last '/' restricts the match to the file name.
      moved += !last.empty() && !address.query && folded(last).rfind("index", 0) != 0 &&
               path.find("/index", path.rfind('/')) != std::string::npos;
    }
    // Without these three counts the test could pass on addresses that never reach the rules in
    // question. If a change to the generator makes one zero, the addresses need adjusting, not the
    // layout.
    EXPECT_GT(fallback, 0);
    EXPECT_GT(long_paths, 0);
    EXPECT_GT(moved, 0);

    // The same records give the same paths.
    TreeLayout again;
    // A second layout, because the first has placed its documents and would hand out nothing more.
    // Files already exported are found again just when an equal input gives equal paths.
    for (const GeneratedDocument& g : documents) again.add(g.address, g.type);
    const std::vector<std::string> paths_again = placed_paths(again);
    for (std::size_t n = 0; n < documents.size(); ++n) {
      ASSERT_EQ(paths_again[n], paths[n]) << n;
    }
  }
}

// ---------------------------------------------------------------------------
// Relative references, resolved as a browser resolves them.

/// The name of a file as a browser writes it in a file: URL: the bytes of
/// the URL standard's path percent-encode set (C0 controls, space, '"',
/// '#', '<', '>', '?', '`', '{', '}', DEL and every non-ASCII byte), and
/// '%' and '\', which in a file's name mean themselves, percent-encoded.
std::string browser_encoded(std::string_view path) {
  // Takes a whole path: '/' is not among the encoded bytes and goes on separating names.
  // "h/caf%E9.html" becomes "h/caf%25E9.html", so that a browser decodes it back to the name on
  // disk. The encoding is written out here and not borrowed from the code under test.
  std::string out;
  for (char c : path) {
    // char may be signed. Without the cast a byte such as 0xC3 would be negative, count as below
    // 0x20 in the test and give a wrong index into the hex digits.
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F ||
        std::string_view("\"#<>?`{}%\\").find(c) != std::string_view::npos) {
      static const char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// A name that really holds "%2e" does not match: in a link its '%' is encoded, and it arrives here
// as "%252e".
bool is_dot(std::string_view segment) {
  return segment == "." || segment == "%2e" || segment == "%2E";
}

bool is_double_dot(std::string_view segment) {
  // Lower case first, so that %2E and %2e in any mixture come down to four spellings.
  std::string lower(segment);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

/// Resolves `reference` against the URL `base` of a file below file:///, as
/// the URL standard does for what a link between files may hold: '/' and
/// '\' separate segments, "." and ".." (also as %2e) are dot segments.
/// Anything else a link might mean (a scheme, a query, a fragment, an
/// absolute path, a Windows drive) gives std::nullopt: such a link would
/// not reach the file.
std::optional<std::string> resolve(std::string_view reference, std::string_view base) {
  // A letter and '|' count as a drive when nothing or a separator follows: "c|/x.html" is refused,
  // "c|x.html" is an ordinary name. The size is tested before the third byte is read.
  if (reference.size() >= 2 && std::isalpha(static_cast<unsigned char>(reference[0])) &&
      (reference[1] == ':' || reference[1] == '|') &&
      (reference.size() == 2 ||
       std::string_view("/\\?#").find(reference[2]) != std::string_view::npos)) {
    return std::nullopt;
  }
  const std::size_t colon = reference.find(':');
  // A colon makes a scheme when a letter comes first and just letters, digits, '+', '-' and '.'
  // stand before it. "a:b.html" is refused; "./a:b.html" begins with a dot and "d/a:b.html" has a
  // '/' before the colon, so both are read as paths.
  if (colon != std::string_view::npos && std::isalpha(static_cast<unsigned char>(reference[0]))) {
    const std::string_view scheme = reference.substr(0, colon);
    if (scheme.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
        std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (reference.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  if (reference.empty() || reference[0] == '/' || reference[0] == '\\') return std::nullopt;
  const std::string_view prefix = "file:///";
  std::vector<std::string> path;
  for (std::string_view segment : split_names(base.substr(prefix.size())))
    path.emplace_back(segment);
  path.pop_back();
  std::string segment;
  // Runs one round past the last byte, so that the last segment, which no separator follows, is
  // handled as well. In that round "last" is tested first and keeps the index from being read
  // outside the reference.
  for (std::size_t i = 0; i <= reference.size(); ++i) {
    const bool last = i == reference.size();
    if (!last && reference[i] != '/' && reference[i] != '\\') {
      segment += reference[i];
      continue;
    }
    if (is_double_dot(segment)) {
      // Going up from the top stays at the top, as in a browser. A reference that ends in ".." or
      // "." means a folder, and the empty segment added then leaves a '/' at the end of the
      // address.
      if (!path.empty()) path.pop_back();
      if (last) path.emplace_back();
    } else if (is_dot(segment)) {
      if (last) path.emplace_back();
    } else {
      path.push_back(segment);
    }
    segment.clear();
  }
  std::string href(prefix);
  for (std::size_t i = 0; i < path.size(); ++i) href += (i ? "/" : "") + path[i];
  return href;
}

/// Checks that the link from `from` to `to` reaches `to` from a copy of the
/// tree in file:///OUT/.
void expect_reaches(std::string_view from, std::string_view to) {
  std::string reference;
  append_relative_reference(from, to, &reference);
  // OUT stands for the output folder. With one "../" too many a link would leave OUT and resolve
  // to an address without it, where a base directly at the top would hide the mistake. A link that
  // resolve() refuses gives no value, which equals no address, so it fails too.
  const std::optional<std::string> href =
      resolve(reference, "file:///OUT/" + browser_encoded(from));
  EXPECT_EQ(href, "file:///OUT/" + browser_encoded(to))
      << from << " -> " << to << " via " << reference;
}

// Uses paths the layout really makes, with their marks, escapes and ~deep folders. The pairs are
// drawn at random from 2000 documents, so most links lead from one site folder to another, and a
// file may be paired with itself.
TEST(RelativeReference, ReachesEveryPlacedDocument) {
  const std::vector<GeneratedDocument> documents = generate_documents(7, 2000);
  TreeLayout layout;
  for (const GeneratedDocument& g : documents) layout.add(g.address, g.type);
  const std::vector<std::string> paths = placed_paths(layout);
  Sequence sequence(7);
  for (int i = 0; i < 5000; ++i) {
    // Both arguments draw from the same sequence and C++ does not fix which is evaluated first, so
    // from and to may be swapped between builds. The check must hold in both directions.
    expect_reaches(paths[sequence.below(documents.size())],
                   paths[sequence.below(documents.size())]);
  }
}

// Goes beyond what the layout makes: these names hold ':', '?', '\' and bytes that are not UTF-8,
// so the encoding is tested by itself and does not lean on portable_name.h having removed them.
TEST(RelativeReference, ReachesFilesOfAnyName) {
  Sequence sequence(11);
  for (int i = 0; i < 5000; ++i) {
    const std::string from = generate_link_path(&sequence, false);
    // Often a neighbour, so that the links are short as well as long.
    const std::string to = sequence.chance(50) ? from.substr(0, from.rfind('/') + 1) +
                                                      generate_link_path(&sequence, false)
                                                : generate_link_path(&sequence, false);
    expect_reaches(from, to);
  }
}

}  // namespace
}  // namespace tree_export
