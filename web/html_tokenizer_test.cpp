// The HTML tokenizer on byte strings: tags and attributes written back from
// the spans it reports, the text states, the page ending anywhere, and the
// decoding of references in attribute values.
#include "web/html_tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "text/ascii.h"

namespace web {
namespace {

using namespace std::string_literals;

/// Every start tag of the page written back from what the tokenizer reports:
/// its name, then each attribute's name and its value's bytes taken from the
/// page through the spans, with the quote character reported, and " /" when
/// self-closing; tags are separated by spaces. Also checks that each tag's
/// span starts with '<' and ends with '>' and that each name's span spells
/// the name.
std::string tags_of(std::string_view page) {
  // The page is taken as a view and the tokenizer keeps a view of it too, so the caller's string
  // must live until this returns. Every span reported is an offset into that same view.
  HtmlTokenizer tokenizer(page);
  HtmlStartTag tag;
  std::string out;
  while (tokenizer.next_start_tag(&tag)) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in a function that
    // returns void, and this one returns the string it builds.
    EXPECT_EQ(page[tag.begin], '<');
    EXPECT_EQ(page[tag.end - 1], '>');
    if (!out.empty()) out += ' ';
    out += "<" + tag.name;
    for (const HtmlAttribute& attribute : tag.attributes) {
      std::string spelled;
      // The spelled name is rebuilt byte by byte, since it can be longer than its span: a NUL is
      // one byte in the page but the three bytes of U+FFFD in the reported name. Lengths of span
      // and name therefore cannot simply be compared.
      for (char c : page.substr(attribute.name_begin, attribute.name_end - attribute.name_begin)) {
        if (c == '\0') {
          spelled += "\xEF\xBF\xBD";
        } else {
          spelled += text::ascii_lower(c);
        }
      }
      EXPECT_EQ(spelled, attribute.name);
      out += " " + attribute.name;
      // Stopping here keeps a bare attribute apart from an empty value. `<input checked>` gives `
      // checked`, while `<a alt= >` goes on and gives ` alt=` with nothing after the sign.
      if (!attribute.has_value) continue;
      // A quote of 0 must become an empty string; `std::string(1, 0)` would put a NUL byte on both
      // sides of the unquoted value.
      std::string quote = attribute.quote == 0 ? "" : std::string(1, attribute.quote);
      out += "=" + quote +
             std::string(
                 page.substr(attribute.value_begin, attribute.value_end - attribute.value_begin)) +
             quote;
    }
    // The space before the slash tells the flag from a slash that belongs to an unquoted value.
    // `<br/>` comes out as `<br />`, but `<a href=a/b/>` comes out unchanged, as its last slash is
    // part of the value `a/b/` and the tag is not self-closing.
    if (tag.self_closing) out += " /";
    out += ">";
  }
  return out;
}

// The members own their bytes, so the views taken of `page` stay valid while a case runs. A page
// or expected text holding a NUL needs the `s` suffix: a plain literal converted to std::string
// stops at the first NUL. The placement test also uses this type, with `expected` in the form that
// placements_of() writes.
struct Case {
  std::string name;
  std::string page;
  std::string expected;  ///< as tags_of() writes it
};

// All cases share this one EXPECT, so a failure's source line says nothing about which case it
// was; the streamed name does. A case that fails does not stop the ones after it.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(tags_of(c.page), c.expected) << c.name;
}

// Only an ASCII letter right after `<` opens a tag, so `<1>`, `<=x>` and a byte of 0x80 or above
// give nothing. Once open, the name runs to white space, `/` or `>`, which is why `<a<b c>` is a
// tag named `a<b` with an attribute `c`.
TEST(HtmlTokenizer, Tags) {
  // Some expected strings are split into two literals after `\xBD`. A hex escape takes every hex
  // digit that follows, so a `b` written directly after it would be read as part of the escape.
  check({
      {"plain", "<p>x<a href=x>y</a>", "<p> <a href=x>"},
      {"upper case", "<TABLE BORDER=1><Td VAlign=TOP>", "<table border=1> <td valign=TOP>"},
      {"no letter after <", "a < b <1> <-> <=x> <\xe9> <> <", ""},
      {"name up to / or space", "<br/><a/b><h1\tid=x>", "<br /> <a b> <h1 id=x>"},
      {"odd bytes in names", "<a\x80\xff b> <a<b c> <x\"y>"s, "<a\x80\xff b> <a<b c> <x\"y>"},
      {"NUL in a tag name", "<a\0b c>"s,
       "<a\xEF\xBF\xBD"
       "b c>"},
      {"end tags are not reported", "</a href=x></table><td>", "<td>"},
      {"end tag quotes hide a '>'", "</p title='>'><b>", "<b>"},
      {"page ends in a tag", "<p><a href=x", "<p>"},
      {"page ends after the name", "<p><a", "<p>"},
      {"page ends after '/'", "<p><br/", "<p>"},
      {"page ends in an end tag", "<p></a href='x>", "<p>"},
  });
}

// An `=` where a name should start is the first byte of that name. So `<a =x>` has one bare
// attribute `=x`, `<b ==y>` has the name `=` with the value `y`, and `<i =x =y>` has the name `=x`
// with the value `y`, which is written back as `=x=y`.
TEST(HtmlTokenizer, Attributes) {
  // A slash ends a name but not an unquoted value: in `<a/href=x/title=y / id=z>` the value of
  // `href` is `x/title=y`, and the lone slash after it is dropped. NUL is replaced in names only;
  // a value's span still covers the raw bytes. The replacement comes before duplicates are looked
  // for, so a name of one NUL repeats an earlier U+FFFD.
  check({
      {"three quotings", "<a href=x title='t u' alt=\"v w\">",
       "<a href=x title='t u' alt=\"v w\">"},
      {"quotes inside other quotes", "<a title=\"it's\" alt='say \"x\"'>",
       "<a title=\"it's\" alt='say \"x\"'>"},
      {"'>' inside quotes", "<a title=\"a>b\">", "<a title=\"a>b\">"},
      {"unquoted ends at space or '>'", "<a href=x\"y'z<=`>", "<a href=x\"y'z<=`>"},
      {"unquoted keeps '/'", "<a href=a/b/>", "<a href=a/b/>"},
      {"white space around '='", "<a href \n=\r\n \"x\">", "<a href=\"x\">"},
      {"CR and FF are white space", "<a\rhref=x\fid=y>", "<a href=x id=y>"},
      {"valueless", "<input checked disabled>", "<input checked disabled>"},
      {"empty values", "<a href=\"\" id='' alt= >", "<a href=\"\" id='' alt=>"},
      {"'=' then '>'", "<a href=>", "<a href=>"},
      {"'=' starts a name", "<a =x><b ==y><i =x =y>", "<a =x> <b ==y> <i =x=y>"},
      {"quotes and '<' in names", "<a \"b=1 'c=2 <d=3 e\"f=4>", "<a \"b=1 'c=2 <d=3 e\"f=4>"},
      {"'/' between attributes", "<a/href=x/title=y / id=z>", "<a href=x/title=y id=z>"},
      {"'/' not before '>'", "<a / href=x>", "<a href=x>"},
      {"self-closing", "<img src=a />", "<img src=a />"},
      {"no space after a quoted value", "<a href=\"x\"id=y>", "<a href=\"x\" id=y>"},
      {"first of duplicates kept", "<a HREF=1 href=2 Href='3' id=4 ID>", "<a href=1 id=4>"},
      {"NUL in names and values", "<a h\0ref=\0x\0>"s, "<a h\xEF\xBF\xBDref=\0x\0>"s},
      // Gumbo reads these two otherwise, and the comparison excuses it.
      {"NUL name after '/' repeats U+FFFD", "<a \xEF\xBF\xBD/\0>"s, "<a \xEF\xBF\xBD>"},
      {"reference past 32 bits in a value", "<a h=\"&#xffffffff\">x<b c=d>",
       "<a h=\"&#xffffffff\"> <b c=d>"},
      {"8-bit bytes", "<img alt=\xe9t\xe9 src=\"\x93q\x94\">",
       "<img alt=\xe9t\xe9 src=\"\x93q\x94\">"},
      {"names that differ in 8-bit bytes", "<a \x80=1 \x81=2>", "<a \x80=1 \x81=2>"},
      {"page ends in a value", "<a href=\"x>", ""},
      {"page ends after '='", "<a href=", ""},
  });
}

// Outside foreign content `<![CDATA[` is a bogus comment that ends at the first `>`. In `<![CDATA[
// <x> ]]><a>` that is the one of `<x>`, and ` ]]>` is plain text; after `<svg>` the same opening
// runs on to `]]>`.
TEST(HtmlTokenizer, CommentsAndDeclarations) {
  // A `</` followed by neither a letter nor `>` also swallows everything up to the next `>`. In
  // `</ <x><a>` the tag `x` is inside such a comment and `a` is the first one told. Quotes do not
  // protect a `>` in a DOCTYPE, unlike in a tag.
  check({
      {"comment", "<!-- <a> --><b>", "<b>"},
      {"abrupt comments", "<!--><a><!---><b>", "<a> <b>"},
      {"dashes before the end", "<!-- x ---><a><!----><b>", "<a> <b>"},
      {"--!>", "<!-- x --!><a>", "<a>"},
      {"-- without > goes on", "<!-- -- <x> --x --!x -><a> --><b>", "<b>"},
      {"unclosed comment", "<a><!-- <b>", "<a>"},
      {"<!- is a bogus comment", "<!-x><a>", "<a>"},
      {"doctype ends at the first '>'", "<!DOCTYPE html PUBLIC \"a>b\"><a>", "<a>"},
      {"CDATA outside foreign content", "<![CDATA[ <x> ]]><a>", "<a>"},
      {"CDATA in foreign content", "<svg><![CDATA[ > <x> ]]><a>", "<svg> <a>"},
      {"unclosed CDATA", "<math><![CDATA[ <x>", "<math>"},
      {"processing instruction", "<?xml version='1.0'?><a>", "<a>"},
      {"</ then no letter", "</ <x><a></3 x><b></><c>", "<a> <b> <c>"},
      {"</ at the end", "<a></", "<a>"},
  });
}

// The tag inside each text state is the probe: if the state were not entered, or ended too early,
// `<a>` would appear in the result. The tag after the end tag shows that ordinary reading resumes.
// Inside `<svg>` the same names open no text state, so there the inner tags are expected.
TEST(HtmlTokenizer, TextStates) {
  check({
      {"title", "<title><a></title><b>", "<title> <b>"},
      {"textarea ends only at its own end tag", "<textarea></title><a></textarea><b>",
       "<textarea> <b>"},
      {"end tag name must end", "<title></titlex><a></title1></TITLE\t><b>", "<title> <b>"},
      {"end tag then '/'", "<style></style/><a>", "<style> <a>"},
      {"end tag attributes", "<xmp></xmp title='>'><a>", "<xmp> <a>"},
      {"RAWTEXT has no comments", "<style><!--</style><a>-->", "<style> <a>"},
      {"iframe", "<iframe><a></iframe><b>", "<iframe> <b>"},
      {"noembed", "<noembed><a></noembed><b>", "<noembed> <b>"},
      {"noframes", "<noframes><a></noframes><b>", "<noframes> <b>"},
      {"noscript is content", "<noscript><a></noscript>", "<noscript> <a>"},
      {"self-closing does not matter", "<title/><a></title><b>", "<title /> <b>"},
      {"plaintext", "<plaintext></plaintext><a>", "<plaintext>"},
      {"unclosed title", "<title><a>", "<title>"},
      {"page ends in the end tag", "<title></title", "<title>"},
      {"page ends in the end tag's attributes", "<title></title x='", "<title>"},
      {"svg title holds HTML, and is no text", "<svg><title><a></title><b></svg>",
       "<svg> <title> <a> <b>"},
      {"svg style and script are plain elements", "<svg><style><a></style><script><b></svg>",
       "<svg> <style> <a> <script> <b>"},
      {"style after the svg is RAWTEXT again", "<svg><style></style></svg><style><a></style>",
       "<svg> <style> <style>"},
  });
}

// In script data `<!--` starts the escaped state and a `<script` in it the double-escaped one,
// where `</script>` only steps back to escaped. In
// `<script><!--<script></script><a>--></script><b>` the first end tag takes that step, `<a>` is
// still text, `-->` returns to plain script data, and the second end tag closes the element.
TEST(HtmlTokenizer, ScriptData) {
  // The escaped state alone does not hold the element open: `<!-- x </script>` ends it without a
  // `-->`. `<!-->` opens and closes the escape at once, so a `<script>` after it is ordinary
  // script text and the next end tag counts.
  check({
      {"plain script", "<script>if (a<b) x='<a>';</script><b>", "<script> <b>"},
      {"upper case end tag", "<SCRIPT>x</SCRIPT ><b>", "<script> <b>"},
      {"not an end tag", "<script></scriptx></scrip><a></script><b>", "<script> <b>"},
      {"escaped", "<script><!-- x </script><b>", "<script> <b>"},
      {"escaped ends at -->", "<script><!-- x --></script><b>", "<script> <b>"},
      {"double escaped", "<script><!--<script></script><a>--></script><b>", "<script> <b>"},
      {"double escaped, then back", "<script><!--<script>x</script></script><b>", "<script> <b>"},
      {"--> leaves double escaping", "<script><!--<script>--></script><b>", "<script> <b>"},
      {"<scriptx> does not double escape", "<script><!--<scriptx></script><b>", "<script> <b>"},
      {"<!--> is escaped and closed", "<script><!--><script></script><b>", "<script> <b>"},
      {"<!- is not escaped", "<script><!-<script></script><b>", "<script> <b>"},
      {"1990s comment hiding",
       "<script language=javascript><!--\ndocument.write('<a>');\n// -->\n</script><b>",
       "<script language=javascript> <b>"},
      {"unclosed script", "<script>x<a>", "<script>"},
      {"page ends double escaped", "<script><!--<script><b></script>", "<script>"},
  });
}

/// Every start tag of the page with where the tree builder puts it: its
/// name, then "/f" for foreign content, "/t" in a template's contents, "/n"
/// in a noscript read as markup and "/x" for a noscript whose content is
/// text; tags are separated by spaces.
std::string placements_of(std::string_view page) {
  // The placement flags are all set by next_start_tag() itself, so reading the page once in order
  // is enough. The state behind them carries over from tag to tag, and each page gets a tokenizer
  // of its own.
  HtmlTokenizer tokenizer(page);
  HtmlStartTag tag;
  std::string out;
  while (tokenizer.next_start_tag(&tag)) {
    if (!out.empty()) out += ' ';
    out += tag.name;
    // The suffixes are added in a fixed order, which expected strings must follow: a tag in a
    // noscript inside a template is `a/t/n`, and foreign content in a template is `g/f/t`.
    if (tag.foreign) out += "/f";
    if (tag.in_template) out += "/t";
    if (tag.in_noscript) out += "/n";
    if (tag.noscript_text) out += "/x";
    // This runs for every tag of every placement page. noscript_text is left out on purpose of the
    // condition: a noscript whose content is text is itself still an element of the document.
    EXPECT_EQ(tag.in_document_html(), !tag.foreign && !tag.in_template && !tag.in_noscript);
  }
  return out;
}

// The choice of probe tag matters when adding a case. `a` and `g` do not break out of foreign
// content, so placed after an end tag they show whether it is still open. `b`, `p` and `div` break
// out of it and would come out as HTML in either case.
TEST(HtmlTokenizer, WhereTheTreeBuilderPutsEachElement) {
  // HTML elements in an integration point are only counted. In
  // `<svg><desc><p></desc><g></p></desc><g>` the first `</desc>` uses up the open `p`, `</p>` uses
  // up the HTML `g`, and only the second `</desc>` closes the element itself, so the last `g` is
  // foreign. For noscript, the first `</noscript` decides: if it lies in a quoted value, comment
  // or text state, the content is text up to there and reading goes on just after that end tag.
  const std::vector<Case> cases = {
      {"svg and its content", "<svg><g><a></a></g></svg><a>", "svg/f g/f a/f a"},
      {"math and its content", "<MATH><mrow><mfrac></mrow></math><p>", "math/f mrow/f mfrac/f p"},
      {"a self-closing svg holds nothing", "<svg/><g>", "svg/f g"},
      {"a self-closing foreign element holds nothing", "<svg><g/><a></svg><a>", "svg/f g/f a/f a"},
      {"an end tag closes its element and those above it", "<svg><g><a></g><a></svg><a>",
       "svg/f g/f a/f a/f a"},
      {"an end tag of a deeper svg closes the inner one only", "<svg><svg></svg><g></svg><g>",
       "svg/f svg/f g/f g"},
      {"an end tag finds its element among others", "<svg><g1><G2><g3></g2><a></G1><b></svg><g>",
       "svg/f g1/f g2/f g3/f a/f b g"},
      {"names are read as HTML5 reads them", "<svg><G\0x><g></g\xEF\xBF\xBDX><a></svg><a>"s,
       "svg/f g\xEF\xBF\xBDx/f g/f a/f a"},
      {"HTML tags break out", "<svg><g><div><g><math><ul><g>", "svg/f g/f div g math/f ul g"},
      {"font breaks out with color, face or size only",
       "<svg><font><font SIZE=2><g><math><font face=x>", "svg/f font/f font g math/f font"},
      {"</p> and </br> break out", "<svg><g></p><a><math></br><a>", "svg/f g/f a math/f a"},
      {"an end tag of no open foreign element closes it as the HTML one around it",
       "<div><svg><g></div><a>", "div svg/f g/f a"},
      {"foreignObject, desc and title hold HTML",
       "<svg><foreignObject><p>x</p><svg><g></svg></foreignObject><g><desc><i></i></desc>"
       "<title><b></b></title><g><title><b></title><g>",
       "svg/f foreignobject/f p svg/f g/f g/f desc/f i title/f b g/f title/f b g"},
      {"an end tag inside an integration point closes the HTML element opened there",
       "<svg><desc><p></desc><g></p></desc><g>", "svg/f desc/f p g g/f"},
      {"no end tag reaches past an integration point that holds HTML",
       "<svg><foreignObject><p><svg></foreignObject></svg><g>", "svg/f foreignobject/f p svg/f g"},
      {"mi, mo, mn, ms and mtext hold HTML but for mglyph and malignmark",
       "<math><mi><b>x</b></mi><mo><mglyph/><i></i></mo><ms><malignmark><p>",
       "math/f mi/f b mo/f mglyph/f i ms/f malignmark/f p"},
      {"annotation-xml holds HTML for an HTML encoding only",
       "<math><annotation-xml encoding=\"Text/HTML\"><a></a></annotation-xml>"
       "<annotation-xml encoding=image/svg+xml><a></annotation-xml><annotation-xml><svg><g>",
       "math/f annotation-xml/f a annotation-xml/f a/f annotation-xml/f svg/f g/f"},
      {"text states are HTML's again in an integration point",
       "<svg><foreignObject><style><a></style></foreignObject><style><b>",
       "svg/f foreignobject/f style style/f b"},
      {"template contents", "<template><a><template><b></template><c></template><d>",
       "template a/t template/t b/t c/t d"},
      {"a self-closing template still holds its contents", "<template/><a></template><b>",
       "template a/t b"},
      {"</template> closes the foreign content in it", "<template><svg><g></template><a>",
       "template svg/f/t g/f/t a"},
      {"an svg template is no template", "<svg><template><a></template></svg><b>",
       "svg/f template/f a/f b"},
      {"</template>, </body> and </html> close no foreign content",
       "</template><a><svg></template></body></html><g>", "a svg/f g/f"},
      {"noscript read as markup", "<noscript><a><base></noscript><b>", "noscript a/n base/n b"},
      {"a noscript never closed", "<noscript><a>", "noscript a/n"},
      {"noscript inside a noscript read as markup", "<noscript><noscript><a></noscript><b>",
       "noscript noscript/n a/n b"},
      {"a quoted value past the end tag makes the content text",
       "<noscript><a title=\"</noscript>\"><b>", "noscript/x b"},
      {"a comment past the end tag", "<noscript><!--</noscript>--><a>", "noscript/x a"},
      {"a text state past the end tag", "<noscript><style></noscript></style><a>", "noscript/x a"},
      {"a tag cut by the end tag", "<noscript><a</noscript><b>", "noscript/x b"},
      {"\"</\" before the end tag", "<noscript></</noscript><b>", "noscript/x b"},
      {"'<' before the end tag is text", "<noscript><a><</noscript><b>", "noscript a/n b"},
      {"CDATA of foreign content past the end tag", "<noscript><svg><![CDATA[</noscript>]]><a>",
       "noscript/x a"},
      {"foreign content left open at the end tag", "<noscript><svg><g></noscript><a>",
       "noscript svg/f/n g/f/n a"},
      {"a noscript of foreign content is an element", "<svg><noscript><a></noscript></svg><b>",
       "svg/f noscript/f a/f b"},
      {"a noscript in an integration point", "<svg><desc><noscript><g></noscript><g>",
       "svg/f desc/f noscript g/n g"},
      {"a noscript in a template", "<template><noscript><a></noscript></template><b>",
       "template noscript/t a/t/n b"},
      {"the end tag is found in any case", "<noscript><a></NOSCRIPT\t><b>", "noscript a/n b"},
  };
  // These cases go through placements_of() and not check(), which would write attributes and
  // brackets instead of the placement suffixes.
  for (const Case& c : cases) EXPECT_EQ(placements_of(c.page), c.expected) << c.name;
}

TEST(HtmlTokenizer, EndTagsInDeepForeignContent) {
  // Deeper than the few topmost elements that an end tag is compared with,
  // the names of the open elements are found through their table.
  const auto times = [](const std::string& piece, int count) {
    std::string out;
    for (int n = 0; n < count; ++n) out += piece;
    return out;
  };
  // `</x>` has 20 elements above it and closes 21. Then 20 `g` less 5 leave 15, and `</Y>` closes
  // `y` with the 10 above it, leaving `svg`, `a` and 15 `g`, so `b1` is still foreign.
  // `</nomatch>` finds no element in the second svg and closes all of it as the end tag of an HTML
  // element around it, so `c` is HTML.
  const std::string page = "<svg><x>" + times("<g>", 20) + "</x><a>" + times("<g>", 20) +
                           times("</g>", 5) + "<y>" + times("<g>", 10) + "</Y><b1></svg><a>" +
                           "<svg>" + times("<g>", 10) + "</nomatch><c><math>" +
                           times("<mrow>", 12) + "</MATH><d>";
  // Each repeated piece starts with its own space, because placements_of() puts one between tags
  // and none at either end.
  const std::string expected = "svg/f x/f" + times(" g/f", 20) + " a/f" + times(" g/f", 20) +
                               " y/f" + times(" g/f", 10) + " b1/f a svg/f" + times(" g/f", 10) +
                               " c math/f" + times(" mrow/f", 12) + " d";
  EXPECT_EQ(placements_of(page), expected);
}

TEST(HtmlTokenizer, ATagOfManyAttributes) {
  // A tag of many names, each once and some again, then a tag of few, then
  // one of many other names: the names of one tag never count for another.
  std::string page = "<a";
  // Each attribute's value is its own number, so the value alone tells which occurrence of a name
  // was kept.
  for (int n = 0; n < 1000; ++n) page += " n" + std::to_string(n) + "=" + std::to_string(n);
  // These repeats lie far from their first occurrences, one of them in another letter case, and
  // `n1000` is new and comes last. A value of `again` in the result would mean that a later
  // duplicate won.
  page += " n999=again N5=again n1000=1000><b n5=1 n5=2><i";
  for (int n = 0; n < 100; ++n) page += " m" + std::to_string(n);
  // `n5` was used by both tags before but is new in this one, while `m0` and `m99` repeat names of
  // this tag.
  page += " n5 m0 m99>";
  for (HtmlTokenizer::Names names : {HtmlTokenizer::Names::kCopied, HtmlTokenizer::Names::kSpans}) {
    HtmlTokenizer tokenizer(page, names);
    HtmlStartTag tag;
    ASSERT_TRUE(tokenizer.next_start_tag(&tag));
    if (names == HtmlTokenizer::Names::kSpans) {
      // With spans only, nothing is dropped: 1000 names and the 3 added after them.
      EXPECT_EQ(tag.attributes.size(), 1003u);
      // The checks below look attributes up by name, and in this mode every `name` is empty, so
      // find() would have nothing to match.
      continue;
    }
    // Of the 1003 written, the second `n999` and the `N5` are dropped.
    ASSERT_EQ(tag.attributes.size(), 1001u);
    // The first `n999` has the 3-byte value `999`; the repeated one would have the 5 bytes of
    // `again`.
    EXPECT_EQ(tag.find("n999")->value_end - tag.find("n999")->value_begin, 3u);
    EXPECT_EQ(page.substr(tag.find("n5")->value_begin, 1), "5");
    EXPECT_EQ(tag.attributes.back().name, "n1000");
    ASSERT_TRUE(tokenizer.next_start_tag(&tag));
    // One attribute means two things: `n5` of the first tag did not make this one a duplicate, and
    // the second `n5` within this short tag was dropped.
    ASSERT_EQ(tag.attributes.size(), 1u);
    EXPECT_EQ(page.substr(tag.attributes[0].value_begin, 1), "1");
    ASSERT_TRUE(tokenizer.next_start_tag(&tag));
    // 100 names `m0` to `m99` and `n5`. Had `n5` been remembered from an earlier tag, the count
    // would be 100 and the last name `m99`.
    ASSERT_EQ(tag.attributes.size(), 101u);
    EXPECT_EQ(tag.attributes.back().name, "n5");
  }
}

TEST(HtmlTokenizer, EveryPrefixHoldsTheTagsThatEndInIt) {
  // The tokenizer never looks back, so a page cut anywhere yields the tags
  // of the whole page that end before the cut, and no others.
  const std::string page =
      "<!DOCTYPE html><HTML><TITLE>T<a></TITLE><!-- c <b> --><A HREF=\"x.html\" id=a>"
      "<script><!--<script></script>--></script><img src='y.gif' alt=z/>"
      "<style>p{}</style><p title=\"a>b\" class><textarea><i></textarea><br/><!--><em>";
  // The page has no `<noscript>`, and must not get one, as how its content is read depends on
  // bytes further on. Cut after `a`, `<noscript><a>` tells `a`; continued as
  // `<noscript><a><style></noscript></style>` its content is text and `a` is never told.
  HtmlTokenizer whole(page);
  HtmlStartTag tag;
  std::vector<std::pair<std::size_t, std::size_t>> all;
  while (whole.next_start_tag(&tag)) all.emplace_back(tag.begin, tag.end);
  // The ten are html, title, a, script, img, style, p, textarea, br and em. The tags in the title,
  // the comment, the script and the textarea do not count.
  ASSERT_EQ(all.size(), 10u);
  // Both ends are included: size 0 is the empty page, and the last round is the whole page, which
  // must give all ten again.
  for (std::size_t size = 0; size <= page.size(); ++size) {
    // The cut is made on a string_view. `page.substr()` on the std::string would return a
    // temporary that is destroyed at the end of this statement, while the tokenizer goes on
    // reading through its view.
    HtmlTokenizer tokenizer(std::string_view(page).substr(0, size));
    std::vector<std::pair<std::size_t, std::size_t>> found;
    while (tokenizer.next_start_tag(&tag)) found.emplace_back(tag.begin, tag.end);
    std::vector<std::pair<std::size_t, std::size_t>> expected;
    for (const auto& span : all) {
      // A tag's end is the offset just after its `>`, so a tag that ends exactly at the cut is
      // complete and belongs in the list.
      if (span.second <= size) expected.push_back(span);
    }
    EXPECT_EQ(found, expected) << "prefix of " << size << " bytes";
  }
}

TEST(HtmlTokenizer, SpansAndReuseOfTheTagObject) {
  const std::string page = "<A HREF = 'a.html' Checked id=x><b>";
  HtmlTokenizer tokenizer(page);
  HtmlStartTag tag;
  ASSERT_TRUE(tokenizer.next_start_tag(&tag));
  EXPECT_EQ(tag.begin, 0u);
  // The `>` is byte 31 and the end is one past it. The next tag begins at that same offset 32, as
  // checked below.
  EXPECT_EQ(tag.end, 32u);
  ASSERT_EQ(tag.attributes.size(), 3u);
  // The pointer leads into the tag's own vector of attributes, so it may be used only until
  // next_start_tag() fills the tag again.
  const HtmlAttribute* href = tag.find("href");
  // ASSERT, because the lines after it dereference the pointer.
  ASSERT_NE(href, nullptr);
  EXPECT_EQ(href->name_begin, 3u);
  EXPECT_EQ(href->name_end, 7u);
  // The opening quote is byte 10 and the closing one byte 17, so the span 11 to 17 is just the six
  // bytes of `a.html`, whatever white space stands around the `=`.
  EXPECT_EQ(href->value_begin, 11u);
  EXPECT_EQ(href->value_end, 17u);
  EXPECT_EQ(href->quote, '\'');
  const HtmlAttribute* checked = tag.find("checked");
  ASSERT_NE(checked, nullptr);
  EXPECT_FALSE(checked->has_value);
  // The stored names are lower-cased but the argument is not, so a caller must pass the lower-case
  // name even when the page spells it in capitals.
  EXPECT_EQ(tag.find("HREF"), nullptr);
  // The next tag starts afresh in the same object.
  ASSERT_TRUE(tokenizer.next_start_tag(&tag));
  EXPECT_EQ(tag.name, "b");
  EXPECT_TRUE(tag.attributes.empty());
  EXPECT_EQ(tag.begin, 32u);
  EXPECT_FALSE(tokenizer.next_start_tag(&tag));
  // The end of the page is a lasting state: asking again after false gives false again.
  EXPECT_FALSE(tokenizer.next_start_tag(&tag));
}

// In an attribute a name without `;` is left alone when a letter, digit or `=` follows, so that
// `?a=1&copy=2` stays a query string. The longest known name decides: `&notit;` matches only
// `&not`, and as `i` follows, nothing is decoded.
TEST(HtmlTokenizer, DecodeAttributeValue) {
  struct DecodeCase {
    std::string raw;
    std::string expected;
  };
  // Zero, surrogates and numbers above 0x10FFFF each give one U+FFFD, even where the number
  // exceeds 32 bits. 0x80 to 0x9F go through windows-1252: `&#150;` is 0x96 and becomes U+2013,
  // the bytes E2 80 93, while 0x81 has no character there and stays U+0081, the bytes C2 81.
  const std::vector<DecodeCase> cases = {
      {"a.html?x=1&amp;y=2", "a.html?x=1&y=2"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&AMP;&AMP", "&&"},                                  // legacy name without ';' at the end
      {"?a=1&copy=2", "?a=1&copy=2"},                       // legacy name before '='
      {"&copyx &copy; &copy", "&copyx \xC2\xA9 \xC2\xA9"},  // before a letter, then ended
      {"&notin; &notit; &not", "\xE2\x88\x89 &notit; \xC2\xAC"},  // longest match
      {"&nosuch; & &; &#; &#x; &#xg", "&nosuch; & &; &#; &#x; &#xg"},
      {"&NotNestedLessLess;", "\xE2\xAA\xA1\xCC\xB8"},  // two code points
      {"&#65;&#x41;&#X41&#0065", "AAAA"},
      {"&#x20AC;&#8364;", "\xE2\x82\xAC\xE2\x82\xAC"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#0;&#xD800;&#xDFFF;&#x110000;&#99999999999;",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#xffffffff;&#4294967295", "\xEF\xBF\xBD\xEF\xBF\xBD"},    // past 32 bits
      {"&#x80;&#x9F;&#150;", "\xE2\x82\xAC\xC5\xB8\xE2\x80\x93"},  // windows-1252's characters
      {"&#x81;&#x8D;", "\xC2\x81\xC2\x8D"},                        // no character there: kept
      {"&#1;&#x7F;&#xFFFE;&#xFDD0;", "\x01\x7F\xEF\xBF\xBE\xEF\xB7\x90"},  // kept
      {"\xe9&eacute;\0\r"s,
       "\xe9\xC3\xA9\xEF\xBF\xBD\r"s},  // NUL reads as U+FFFD, other bytes stay
      {"a\0&amp;\0\0b"s,
       "a\xEF\xBF\xBD&\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"s},
      {"&", "&"},
      {"&amp", "&"},
      {"&#x41", "A"},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(decode_attribute_value(c.raw), c.expected) << c.raw;
}

/// The pieces of the pages the two ways of reading names are compared on.
const std::vector<std::string> kTagPieces = {"<a href=x>",
                                             "<A HREF=x Href=y>",
                                             "<IMG SRC=\"a.gif\" src=b>",
                                             "<a\0b c\0=1 C\0=2>"s,
                                             "<p a\xEF\xBF\xBD=1 a\0=2>"s,
                                             "<\xC3\x89 \xC3\xA9=1 \xC3\x89=2>",
                                             "<x =a ==b>",
                                             "<td valign=top VALIGN=bottom>",
                                             "</a href='>'>",
                                             "<!-- <a href=c> -->",
                                             "<TITLE>",
                                             "</Title>",
                                             "<script>",
                                             "</SCRIPT >",
                                             "<STYLE>a{}</style>",
                                             "<br/>",
                                             "<a/b/c>",
                                             "text ",
                                             "<",
                                             ">",
                                             "\"",
                                             "'",
                                             "=",
                                             " ",
                                             "\r\n",
                                             "<meta HTTP-EQUIV=Refresh content=0>",
                                             "<svg>",
                                             "</SVG>",
                                             "<math><mi>",
                                             "<font Color=red color>",
                                             "<foreignObject>",
                                             "<annotation-xml ENCODING=text/html encoding=x>",
                                             "<![CDATA[",
                                             "]]>",
                                             "<noscript>",
                                             "</noscript>",
                                             "<template>",
                                             "</template>"};

/// A name as HTML5 reads it: ASCII letters in lower case, NUL as U+FFFD.
std::string read_name(std::string_view bytes) {
  // This is the test's own rendering of a name, against which the copied names are checked; bytes
  // of 0x80 and above pass through as they are.
  std::string name;
  for (char c : bytes) {
    if (c == 0) {
      name += "\xEF\xBF\xBD";
    } else {
      name += text::ascii_lower(c);
    }
  }
  return name;
}

TEST(HtmlTokenizer, NamesLeftAsSpansGiveTheTagsOfCopiedNames) {
  // The starting value is fixed, so each run builds the same 3000 pages and a failure can be
  // repeated.
  std::uint64_t state = 1997;
  for (int n = 0; n < 3000; ++n) {
    std::string page;
    for (int k = 0; k < 12; ++k) {
      // A linear congruential step; the unsigned arithmetic wraps modulo 2^64, as intended. The
      // low bits of such a generator repeat after short periods, so the index below is taken from
      // the top 31 bits.
      state = state * 6364136223846793005u + 1442695040888963407u;
      // Pieces are joined with nothing between them, so a lone quote or `<` can swallow the pieces
      // after it. Adding a piece to the list changes the modulus and with it the pages that are
      // built.
      page += kTagPieces[(state >> 33) % kTagPieces.size()];
    }
    HtmlTokenizer copied(page);
    HtmlTokenizer spans(page, HtmlTokenizer::Names::kSpans);
    HtmlStartTag a, b;
    for (;;) {
      const bool more = copied.next_start_tag(&a);
      // Both tokenizers advance once per round, so the two tags always stand for the same place in
      // the page, and both must report the end in the same round.
      ASSERT_EQ(spans.next_start_tag(&b), more) << page;
      if (!more) break;
      ASSERT_EQ(b.name, "") << page;
      // The span starts one past the `<`. Reading it by HTML5's rules must give the copied name,
      // as for `<a\0b`, where the NUL becomes U+FFFD.
      ASSERT_EQ(read_name(page.substr(b.begin + 1, b.name_end - b.begin - 1)), a.name) << page;
      ASSERT_EQ(std::make_tuple(a.begin, a.end, a.name_end, a.self_closing, a.foreign,
                                a.in_template, a.in_noscript, a.noscript_text),
                std::make_tuple(b.begin, b.end, b.name_end, b.self_closing, b.foreign,
                                b.in_template, b.in_noscript, b.noscript_text))
          << page;
      // The spans keep the attributes whose names an earlier one has; the
      // copied names drop them.
      std::vector<const HtmlAttribute*> first;
      // Kept in step with `first`: the name at an index belongs to the attribute pointed to at the
      // same index, which the comparison below relies on.
      std::vector<std::string> names;
      for (const HtmlAttribute& y : b.attributes) {
        ASSERT_EQ(y.name, "") << page;
        const std::string name = read_name(page.substr(y.name_begin, y.name_end - y.name_begin));
        // Names are compared after read_name(), so `HREF` repeats `href` and a NUL repeats a
        // written U+FFFD. The two-byte letters C3 A9 and C3 89 stay two names, as only ASCII
        // letters are lower-cased.
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        names.push_back(name);
        first.push_back(&y);
      }
      // For `<td valign=top VALIGN=bottom>` the spans hold two attributes, `first` keeps one, and
      // the copied tag has one. The sizes must agree before the loop below may index both lists.
      ASSERT_EQ(first.size(), a.attributes.size()) << page;
      for (std::size_t i = 0; i < first.size(); ++i) {
        const HtmlAttribute& x = a.attributes[i];
        const HtmlAttribute& y = *first[i];
        ASSERT_EQ(names[i], x.name) << page;
        // Keeping the right name is not enough: the spans and the quote must be those of the first
        // occurrence, so a value taken from a later duplicate shows up here.
        ASSERT_EQ(std::make_tuple(x.name_begin, x.name_end, x.has_value, x.value_begin, x.value_end,
                                  x.quote),
                  std::make_tuple(y.name_begin, y.name_end, y.has_value, y.value_begin, y.value_end,
                                  y.quote))
            << page;
      }
    }
  }
}

// The runs of text a tokenizer tells when asked: each written as its kind,
// its element when it has one, '~' in a template or noscript, and its
// bytes. Text states tell their content even when empty; a '<' that starts
// no markup stays in its run; markup, comments and end tags are no text.
TEST(HtmlTokenizer, TellsTheRunsOfTextItPasses) {
  const auto runs_of = [](std::string_view page) {
    // Indexed by the numeric value of HtmlText::Kind, so the strings must stay in the order of its
    // enumerators, from kData at 0 to kNoscript at 6.
    static const char* const kKinds[] = {"data",       "cdata",     "rcdata",  "rawtext",
                                         "scriptdata", "plaintext", "noscript"};
    std::vector<HtmlText> texts;
    HtmlTokenizer tokenizer(page);
    // Must come before the first next_start_tag(), since runs are appended only from this call on.
    tokenizer.report_text(&texts);
    HtmlStartTag tag;
    // The tags themselves are not wanted, but the loop has to go on until false: text after the
    // last tag, such as the `f` that ends the first page, is told by the call that finds no more
    // tags.
    while (tokenizer.next_start_tag(&tag)) {
    }
    std::string out;
    for (const HtmlText& text : texts) {
      if (!out.empty()) out += ' ';
      out += kKinds[static_cast<int>(text.kind)];
      if (!text.element.empty()) out += ":" + std::string(text.element);
      if (text.in_template || text.in_noscript) out += "~";
      out += "[" + std::string(page.substr(text.begin, text.end - text.begin)) + "]";
    }
    return out;
  };
  // In `1 < 2 <3 </ 4> 5` the first two `<` open nothing and stay in the run, while `</ 4>` is a
  // bogus comment that splits the text in two. In the noscript case the first content is markup,
  // told as data with `~`; the second has its end tag inside a quoted value, so it is a noscript
  // run without `~`, and the `'>` after that end tag is ordinary data.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a<b>c</b>d<!-- e -->f", "data[a] data[c] data[d] data[f]"},
      {"1 < 2 <3 </ 4> 5", "data[1 < 2 <3 ] data[ 5]"},
      {"<TITLE></title><Title>t</TITLE>", "rcdata:title[] rcdata:title[t]"},
      {"<textarea><b></textarea><style>s</style><xmp>x</xmp>",
       "rcdata:textarea[<b>] rawtext:style[s] rawtext:xmp[x]"},
      {"<script>a<!--<script></script>-->b</script>c",
       "scriptdata:script[a<!--<script></script>-->b] data[c]"},
      {"<svg><title>s</title><![CDATA[<c>]]></svg>", "data[s] cdata[<c>]"},
      {"<template>t<title>u</title></template>v", "data~[t] rcdata:title~[u] data[v]"},
      {"<noscript>n</noscript><noscript><a title='</noscript>'>",
       "data~[n] noscript:noscript[<a title='] data['>]"},
      {"<title>open", "rcdata:title[open]"},
      {"<plaintext></plaintext>x", "plaintext:plaintext[</plaintext>x]"},
      {"end<", "data[end<]"},
  };
  for (const auto& [page, expected] : cases) EXPECT_EQ(runs_of(page), expected) << page;
}

}  // namespace
}  // namespace web
