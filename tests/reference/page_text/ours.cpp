// The C++ half of the reference test of page titles against headless
// Chromium (title_reference_test.sh runs both halves): writes, as JSON, a
// table of tricky titles, each page's bytes, the charset it is served with
// (none: the browser's fallback, windows-1252 in an English locale) and the
// title read_page_text() finds in it.
//   title_reference FILE
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "web/page_text.h"

namespace {

using namespace std::string_literals;
using testing_support::to_hex;

// One row of the table. The name and the charset go into the JSON unescaped, so neither may hold a
// quote, a backslash or a control character; the page may hold any bytes, because it is written as
// hex.
struct Case {
  std::string name;
  std::string page;
  std::string charset;  ///< the label served with the page, or empty
};

// Pages are raw bytes in the row's own charset. A \x escape takes in every hex digit that follows
// it, so a literal is split where the next character is one: "\x7F" "b" is two bytes, while
// "\x7Fb" would be one oversized escape. A page with a NUL needs the s suffix, since conversion
// from a plain literal would end at the NUL. Rows are written in table order.
const std::vector<Case> kCases = {
    {"plain", "<title>Riverside Books</title>", "windows-1252"},
    {"white space", "<title>\r\n\t Notre \f\f histoire\r </title>", "windows-1252"},
    {"no-break spaces stay", "<title>&nbsp;a&#160; b&nbsp;</title>", "windows-1252"},
    {"references", "<title>&amp; &lt;b&gt; &notit; &notin; &AMP &#x20AC;&#150;&#0;&#xD800;</title>",
     "windows-1252"},
    {"markup is text", "<title>a <b>b</b> <!--c--> &lt;</title>", "windows-1252"},
    {"none", "<p>no title</p>", "windows-1252"},
    {"in a comment", "<!-- <title>old</title> --><p>x</p>", "windows-1252"},
    {"in a bogus comment", "<! <title>b</title> ><?x <title>q</title> >", "windows-1252"},
    {"in svg", "<svg><title>shape</title></svg>", "windows-1252"},
    {"after svg", "<svg><title>shape</title></svg><title>page</title>", "windows-1252"},
    {"in svg foreignObject", "<svg><foreignObject><title>inner</title></foreignObject></svg>",
     "windows-1252"},
    {"in math mi", "<math><mi><title>mi</title></mi></math>", "windows-1252"},
    {"in a template", "<template><title>t</title></template>", "windows-1252"},
    {"after a template", "<template><title>t</title></template><title>real</title>",
     "windows-1252"},
    {"in noscript", "<noscript><title>n</title></noscript>", "windows-1252"},
    {"in noscript of the body", "<body><noscript><p><title>n</title></noscript>", "windows-1252"},
    {"in a script", "<script>document.x='<title>s</title>'</script>", "windows-1252"},
    {"in a style", "<style><title>s</title></style>", "windows-1252"},
    {"in a textarea", "<textarea><title>s</title></textarea>", "windows-1252"},
    {"in an iframe", "<iframe><title>s</title></iframe>", "windows-1252"},
    {"in the body", "<body><p>a</p><title>late</title></body>", "windows-1252"},
    {"after the html", "<html></html><title>after</title>", "windows-1252"},
    {"in a table", "<table><tr><td><title>cell</title></td></tr></table>", "windows-1252"},
    {"empty first", "<title></title><title>second</title>", "windows-1252"},
    {"two", "<title>one</title><title>two</title>", "windows-1252"},
    {"self-closing", "<title/>x</title>", "windows-1252"},
    {"end tag variants", "<TITLE>a</title x='>'>b</TiTlE>", "windows-1252"},
    {"not its end tag", "<title>a</titles></title >", "windows-1252"},
    {"never closed", "<title>open to the end\n<p>x", "windows-1252"},
    {"NUL", "<title>a\0b</title>"s, "windows-1252"},
    {"control bytes",
     "<title>a\x01\x7F"
     "b</title>",
     "windows-1252"},
    {"windows-1252", "<title>Notre histoire \xE0 caf\xE9</title>", "windows-1252"},
    {"windows-1252 by default", "<title>Notre histoire \xE0 caf\xE9 \x80 \x93q\x94</title>", ""},
    {"latin1 label", "<title>\x81\x8D\x8F\x90\x9D\xFF</title>", "iso-8859-1"},
    {"utf-8", "<title>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</title>", "utf-8"},
    {"utf-8 errors",
     "<title>a\xFF"
     "b\xE2\x82"
     "c\xED\xA0\x80</title>",
     "utf-8"},
    {"utf-8 byte order mark", "\xEF\xBB\xBF<title>\xEF\xBB\xBFx</title>", "utf-8"},
    {"shift_jis", "<title>\x93\xFA\x96\x7B\x8C\xEA \xB1\xB2</title>", "shift_jis"},
    {"euc-jp", "<title>\xC6\xFC\xCB\xDC</title>", "euc-jp"},
    {"euc-kr", "<title>\xC7\xD1\xB1\xB9</title>", "euc-kr"},
    {"koi8-r", "<title>\xF0\xD2\xC9\xD7\xC5\xD4</title>", "koi8-r"},
    {"windows-1251", "<title>\xCF\xF0\xE8\xE2\xE5\xF2</title>", "windows-1251"},
};

}  // namespace

// Exits with 0 when the whole table was written, 1 for an unknown charset label or a failed write,
// and 2 for a wrong command line.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: title_reference FILE\n";
    return 2;
  }
  // Whether the file opened is not tested here: a failed open leaves the stream in a failed state,
  // the writes then do nothing, and the last line returns 1.
  std::ofstream out(argv[1], std::ios::binary);
  out << "[\n";
  for (std::size_t k = 0; k < kCases.size(); ++k) {
    const Case& c = kCases[k];
    // The default stands in only for this lookup. The JSON below keeps the empty charset, so a
    // reader can still tell a page served without a label from one labelled windows-1252.
    const web::TextEncoding* encoding =
        web::TextEncoding::for_label(c.charset.empty() ? std::string("windows-1252") : c.charset);
    // A null result means the label is not known, for instance after a typing error in a new row.
    // The program stops at once, leaving a file without its closing bracket that does not parse as
    // JSON.
    if (encoding == nullptr) {
      std::cerr << c.name << ": no encoding " << c.charset << "\n";
      return 1;
    }
    const std::string title = web::read_page_text(c.page, *encoding).title;
    // Page and title are written as hex because they can hold quotes, control bytes and sequences
    // that are not valid UTF-8, which a JSON string cannot carry as they are. The separator
    // depends on the index, since JSON allows no comma after the last element.
    out << "{\"name\":\"" << c.name << "\",\"charset\":\"" << c.charset << "\",\"page\":\""
        << to_hex(c.page) << "\",\"title\":\"" << to_hex(title) << "\"}"
        << (k + 1 < kCases.size() ? ",\n" : "\n");
  }
  out << "]\n";
  // Closing flushes the buffer, so an error that appears only then, such as a full disk, is
  // recorded in the stream before its state decides the exit code.
  out.close();
  return out ? 0 : 1;
}
