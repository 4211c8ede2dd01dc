// A page's title and text on byte strings: where the title is and is not,
// its references and white space, the encodings, and what of a page is its
// visible text.
#include "web/page_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace web {
namespace {

using namespace std::string_literals;

// One row of the table below: a page as raw bytes and the exact UTF-8 that read_page_text has to
// give for it.
struct Case {
  std::string name;
  // Bytes in `encoding`, not UTF-8 by default. A page that holds a NUL needs the `s` suffix on its
  // literal, since a plain one would end at the NUL.
  std::string page;
  // It may name an encoding by an alias: the case labelled iso-8859-1 expects byte 0x93 to read as
  // U+201C, as in windows-1252.
  std::string encoding;  ///< a label
  // Empty both for a page with no title and for one whose first title is empty.
  std::string title;
  std::string text;
};

TEST(PageText, ReadsTitleAndTextAsABrowser) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\xA0"
  // followed by "a" in one literal would read as a single escape. In the controls case, 0x01 gives
  // a space, 0x7F adds no second one and the space from 0x1F is dropped at the end, which leaves
  // "a b".
  const std::vector<Case> cases = {
      {"plain", "<html><head><title>Riverside</title></head><body><p>Hello</p></body>",
       "windows-1252", "Riverside", "Hello"},
      {"white space stripped and collapsed", "<title>\r\n  Notre \t\f histoire \n</title>",
       "windows-1252", "Notre histoire", ""},
      {"no-break space kept", "<title>&nbsp;a&#160;b </title>", "windows-1252",
       "\xC2\xA0"
       "a\xC2\xA0"
       "b",
       ""},
      {"references decoded as in text", "<title>Fish &amp; Chips &notit; &#x41;&#128;&#0;</title>",
       "windows-1252",
       "Fish & Chips \xC2\xAC"
       "it; A\xE2\x82\xAC\xEF\xBF\xBD",
       ""},
      {"controls in a title are spaces",
       "<title>a\x01\x7F"
       "b\x1F</title>",
       "windows-1252", "a b", ""},
      {"markup in a title is text", "<title>a <b>bold</b> <!-- c --></title>", "windows-1252",
       "a <b>bold</b> <!-- c -->", ""},
      {"no title", "<p>text</p>", "windows-1252", "", "text"},
      {"empty first title wins", "<title></title><title>second</title>", "windows-1252", "", ""},
      {"second title ignored", "<title>one</title><title>two</title>", "windows-1252", "one", ""},
      {"title in a comment", "<!-- <title>old</title> --><p>x", "windows-1252", "", "x"},
      {"title in svg", "<svg><title>shape</title></svg><title>page</title>", "windows-1252", "page",
       "shape"},
      {"title in a template", "<template><title>t</title></template>", "windows-1252", "", ""},
      {"title in noscript", "<noscript><title>n</title></noscript><p>y", "windows-1252", "", "y"},
      {"title in the body", "<body><p>a</p><title>late</title>", "windows-1252", "late", "a"},
      {"title the page ends in", "<title>open  to the end\n", "windows-1252", "open to the end",
       ""},
      {"upper case", "<TITLE>Caps</TiTlE >", "windows-1252", "Caps", ""},
      {"windows-1252 bytes", "<title>Notre histoire \xE0 caf\xE9</title>", "windows-1252",
       "Notre histoire \xC3\xA0 caf\xC3\xA9", ""},
      {"windows-1252 high bytes", "<title>\x93quoted\x94 \x80</title>", "iso-8859-1",
       "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC", ""},
      {"utf-8", "<title>caf\xC3\xA9</title>", "utf-8", "caf\xC3\xA9", ""},
      {"utf-8 with its byte order mark", "\xEF\xBB\xBF<p>x", "utf-8", "", "x"},
      {"utf-8 errors",
       "<title>a\xFF"
       "b</title>",
       "utf-8",
       "a\xEF\xBF\xBD"
       "b",
       ""},
      {"shift_jis", "<title>\x93\xFA\x96\x7B</title>", "shift_jis", "\xE6\x97\xA5\xE6\x9C\xAC", ""},
      {"an encoding read as bytes gives UTF-8 still", "<title>a\xFF</title>", "big5",
       "a\xEF\xBF\xBD", ""},
      {"scripts, styles and comments are no text",
       "<style>p{}</style><script>var a='<p>';</script><!-- c --><p>seen</p>"
       "<noscript>no</noscript><iframe>fallback</iframe>",
       "windows-1252", "", "seen"},
      {"text runs are words", "<p>one</p><p>two</p>three<br>four", "windows-1252", "",
       "one two three four"},
      {"text references and NUL", "<p>a&lt;b &copy 2\0x</p>"s, "windows-1252", "",
       "a<b \xC2\xA9 2x"},
      {"a < that starts no markup", "<p>1 < 2 <3", "windows-1252", "", "1 < 2 <3"},
      {"textarea, xmp and plaintext are seen",
       "<textarea>&amp;t</textarea><xmp>&amp;x</xmp><plaintext><b>&amp;</b>", "windows-1252", "",
       "&t &amp;x <b>&amp;</b>"},
      {"template contents are no text", "<template><p>t</p></template>u", "windows-1252", "", "u"},
      {"cdata in svg", "<svg><![CDATA[a<b]]></svg>", "windows-1252", "", "a<b"},
  };
  for (const Case& c : cases) {
    const TextEncoding* encoding = TextEncoding::for_label(c.encoding);
    // Ends the whole test on an unknown label, as the next line dereferences the pointer; the
    // checks after it let the remaining cases run.
    ASSERT_NE(encoding, nullptr) << c.name;
    // Pass the object that for_label points to, not a copy: read_page_text compares its address
    // with that of TextEncoding::utf8() to decide whether to strip a byte order mark.
    const PageText read = read_page_text(c.page, *encoding);
    EXPECT_EQ(read.title, c.title) << c.name;
    EXPECT_EQ(read.text, c.text) << c.name;
  }
}

// A page cut at any byte still gives a title and text that are UTF-8 and
// have no white space at either end.
TEST(PageText, AnyPrefixOfAPageReadsCleanly) {
  // Cuts can fall inside a tag, a reference, a script, CDATA, noscript or a textarea. The `-->`
  // ends the script's escaped part, so the one `</script>` closes it and the body is read as
  // markup.
  const std::string page =
      "<html><head><title>A &amp; B</title><script>x<!--<script>--></script></head>"
      "<body><svg><![CDATA[c]]></svg><p>caf\xE9 &eacute;<noscript><p>n</p></noscript>"
      "<textarea>t</textarea></body>";
  // Runs from the empty page to the whole one, both included.
  for (std::size_t size = 0; size <= page.size(); ++size) {
    const PageText read = read_page_text(page.substr(0, size), TextEncoding::windows_1252());
    for (const std::string* field : {&read.title, &read.text}) {
      // front() and back() are undefined on an empty string, which size 0 already gives.
      if (field->empty()) continue;
      // Testing for ' ' is enough, as append_collapsed turns each kind of white space it collapses
      // into that character.
      EXPECT_NE(field->front(), ' ') << size;
      EXPECT_NE(field->back(), ' ') << size;
    }
  }
  const PageText whole = read_page_text(page, TextEncoding::windows_1252());
  EXPECT_EQ(whole.title, "A & B");
  // "c" comes from the CDATA, the byte 0xE9 and `&eacute;` both become C3 A9, the noscript's "n"
  // is left out, and "t" comes from the textarea.
  EXPECT_EQ(whole.text, "c caf\xC3\xA9 \xC3\xA9 t");
}

}  // namespace
}  // namespace web
