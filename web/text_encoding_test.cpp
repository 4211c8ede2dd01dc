// Tests of the text encodings: how a page's encoding is found, the labels,
// the edges of the decoders, the charset of a content type. Every byte and
// character of every table is checked against headless Chromium by
// tests/reference/encoding.
#include "web/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace web {
namespace {

using namespace std::string_literals;

// Gives a null encoding a printable name of its own, so that a label that names nothing is
// compared and reported like the others and name() is not called through a null pointer.
std::string name_of(const TextEncoding* encoding) {
  return encoding ? std::string(encoding->name()) : "(none)";
}

TEST(TextEncoding, ReadsLabelsAsBrowsersDo) {
  // Pairs of a label and the name expected. White space around a label is dropped (" \tUTF8\n" is
  // read as "utf8"), but other bytes count: "utf-8;" keeps its semicolon and names nothing. A
  // label resolves whether or not its encoding can be decoded, as "gb2312" does to "gbk".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"utf-8", "utf-8"},
      {" \tUTF8\n", "utf-8"},
      {"ISO-8859-1", "windows-1252"},  // as browsers read Latin-1
      {"us-ascii", "windows-1252"},
      {"latin1", "windows-1252"},
      {"Shift_JIS", "shift_jis"},
      {"x-sjis", "shift_jis"},
      {"EUC-JP", "euc-jp"},
      {"ks_c_5601-1987", "euc-kr"},
      {"gb2312", "gbk"},
      {"iso-2022-kr", "replacement"},
      {"koi8-ru", "koi8-u"},
      {"utf-7", "(none)"},
      {"", "(none)"},
      {"utf-8;", "(none)"},
      {"a-label-longer-than-any-label-of-the-table", "(none)"},
  };
  for (const auto& [label, expected] : cases) {
    EXPECT_EQ(name_of(TextEncoding::for_label(label)), expected) << label;
  }
  // Compares addresses, not names: the URL parser tests its encoding against &TextEncoding::utf8()
  // to tell whether a query needs the page's encoding, so an alias has to lead to that same
  // object.
  EXPECT_EQ(&TextEncoding::utf8(), TextEncoding::for_label("unicode-1-1-utf-8"));
  EXPECT_TRUE(TextEncoding::for_label("shift_jis")->is_supported());
  // The pointer is not null here: big5 is a known label, and is_supported() alone tells that its
  // bytes are not decoded.
  EXPECT_FALSE(TextEncoding::for_label("big5")->is_supported());
}

TEST(TextEncoding, FindsAPageEncodingAsABrowserDoes) {
  struct Case {
    const char* name;
    // A std::string because a page may hold NUL bytes: the UTF-16 case is six bytes long, and a
    // plain C string would end at its first NUL, after three.
    std::string page;
    const char* charset;  // of the content type
    const char* expected;
    EncodingSource source;
  };
  // As long as kPrescanBytes, so a <meta> put after it starts at offset 1024, the first byte the
  // prescan does not read. With ten spaces fewer, the prescan still sees "<meta char" and must not
  // take a charset from that cut tag.
  const std::string filler(1024, ' ');
  const std::vector<Case> cases = {
      {"nothing said", "<p>caf\xe9", "", "windows-1252", EncodingSource::kDefault},
      {"a UTF-8 byte order mark", "\xef\xbb\xbf<meta charset=shift_jis>", "euc-kr", "utf-8",
       EncodingSource::kByteOrderMark},
      {"a UTF-16 byte order mark", "\xff\xfe<\0p\0"s, "", "utf-16le",
       EncodingSource::kByteOrderMark},
      {"the content type before the meta", "<meta charset=shift_jis>", "EUC-KR", "euc-kr",
       EncodingSource::kContentType},
      {"a content type's unknown label is passed over", "<meta charset=shift_jis>", "bogus",
       "shift_jis", EncodingSource::kMeta},
      {"meta charset", "<html><head><META CHARSET=\"Shift_JIS\">", "", "shift_jis",
       EncodingSource::kMeta},
      {"meta charset with a slash", "<meta/charset=euc-jp>", "", "euc-jp", EncodingSource::kMeta},
      {"http-equiv and content",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\">", "",
       "iso-8859-2", EncodingSource::kMeta},
      {"content before http-equiv",
       "<meta content='text/html;charset = \"koi8-r\"' http-equiv=content-type>", "", "koi8-r",
       EncodingSource::kMeta},
      {"content without http-equiv", "<meta content=\"text/html; charset=koi8-r\">", "",
       "windows-1252", EncodingSource::kDefault},
      {"the first of two charsets", "<meta charset=koi8-r charset=shift_jis>", "", "koi8-r",
       EncodingSource::kMeta},
      {"an unknown charset lets a later meta tell", "<meta charset=bogus><meta charset=euc-kr>", "",
       "euc-kr", EncodingSource::kMeta},
      {"UTF-16 in a meta means UTF-8", "<meta charset=utf-16le>", "", "utf-8",
       EncodingSource::kMeta},
      {"x-user-defined in a meta means windows-1252", "<meta charset=x-user-defined>", "",
       "windows-1252", EncodingSource::kMeta},
      {"in a comment", "<!-- <meta charset=shift_jis> --><p>", "", "windows-1252",
       EncodingSource::kDefault},
      {"after a comment that ends at once", "<!--><meta charset=shift_jis>", "", "shift_jis",
       EncodingSource::kMeta},
      {"in another tag's attribute", "<a title='<meta charset=shift_jis>'>", "", "windows-1252",
       EncodingSource::kDefault},
      {"in a processing instruction, to its first '>'", "<?xml <meta charset=euc-kr>?>", "",
       "windows-1252", EncodingSource::kDefault},
      {"after a processing instruction", "<?xml?><meta charset=euc-kr>", "", "euc-kr",
       EncodingSource::kMeta},
      {"not a meta", "<metal charset=shift_jis>", "", "windows-1252", EncodingSource::kDefault},
      {"after the first 1024 bytes", filler + "<meta charset=shift_jis>", "", "windows-1252",
       EncodingSource::kDefault},
      {"cut by the first 1024 bytes", filler.substr(10) + "<meta charset=shift_jis>", "",
       "windows-1252", EncodingSource::kDefault},
  };
  for (const Case& c : cases) {
    const PageEncoding found = find_page_encoding(c.page, c.charset);
    EXPECT_EQ(name_of(found.encoding), c.expected) << c.name;
    // The name alone would not do: windows-1252 comes both from the fallback and from a <meta>
    // that says x-user-defined, and the source tells these apart.
    EXPECT_EQ(found.source, c.source) << c.name;
  }
  // A fallback given stands only where nothing names an encoding.
  const TextEncoding& koi8 = *TextEncoding::for_label("koi8-r");
  for (const Case& c : cases) {
    const PageEncoding found = find_page_encoding(c.page, c.charset, koi8);
    // Cases that ended in the fallback now expect koi8-r, the others what they had. In "content
    // without http-equiv" the ignored <meta> names koi8-r too, so there the check of the source
    // below is what shows that it was passed over.
    EXPECT_EQ(name_of(found.encoding), c.source == EncodingSource::kDefault ? "koi8-r" : c.expected)
        << c.name;
    EXPECT_EQ(found.source, c.source) << c.name;
  }
}

TEST(TextEncoding, DecodesErrorsAsBrowsersDo) {
  struct Case {
    const char* encoding;
    std::string bytes;
    std::string expected;  // UTF-8
  };
  // U+FFFD in UTF-8. The number of times it is repeated in an expected text is the number of
  // errors the decoder must count.
  const std::string kError = "\xef\xbf\xbd";
  // "\xe2\x82" starts a valid sequence and is one error, while 0x80 cannot follow 0xF0, so
  // "\xf0\x80\x80" is three. Literals such as "\xb0" "A" are split because A is a hex digit and
  // would be read into the escape.
  const std::vector<Case> cases = {
      {"windows-1252", "caf\xe9 \x80\x81", "caf\xc3\xa9 \xe2\x82\xac\xc2\x81"},
      {"iso-8859-3", "\xa5", kError},  // a byte the encoding leaves out
      {"utf-8", "a\xc3\xa9z", "a\xc3\xa9z"},
      {"utf-8",
       "\xe2\x82"
       "A",
       kError + "A"},  // a cut sequence is one error
      {"utf-8", "\xf0\x80\x80", kError + kError + kError},
      {"utf-8", "\xed\xa0\x80", kError + kError + kError},  // a surrogate
      {"utf-8", "\xc0\xaf", kError + kError},
      {"shift_jis", "\x83\x5c.html", "\xe3\x82\xbd.html"},
      {"shift_jis", "\x81\"", kError + "\""},  // the ASCII byte is read again
      {"shift_jis", "\x81\xff", kError},
      {"shift_jis", "\x82", kError},
      {"shift_jis", "\xf0\x40", "\xee\x80\x80"},  // private use
      {"euc-jp", "\xa5\xbd\x8e\xb1", "\xe3\x82\xbd\xef\xbd\xb1"},
      {"euc-jp", "\x8f\xa2\xaf", "\xcb\x98"},  // JIS X 0212
      {"euc-jp", "\x8f\xa2", kError},
      {"euc-jp",
       "\x8f"
       "A",
       kError + "A"},
      {"euc-kr", "\xb0\xa1", "\xea\xb0\x80"},
      {"euc-kr",
       "\xb0"
       "A",
       "\xec\xba\x9a"},
      {"euc-kr",
       "\xff"
       "A",
       kError + "A"},
      {"x-user-defined", "\x80\xff", "\xef\x9e\x80\xef\x9f\xbf"},
      {"big5", "\xa4\x40", "\xa4\x40"},  // not read here: the bytes as they are
  };
  for (const Case& c : cases) {
    // Fresh for each case, since decode() appends to what the string already holds.
    std::string text;
    // The result of for_label() is used unchecked, so a case added above needs a label that the
    // table knows.
    TextEncoding::for_label(c.encoding)->decode(c.bytes, &text);
    EXPECT_EQ(text, c.expected) << c.encoding << " " << c.bytes;
  }
}

TEST(TextEncoding, FindsTheCharsetOfAContentType) {
  // The value keeps its case ("EUC-JP"), as for_label() ignores case anyway. A semicolon inside
  // quotes does not end a parameter, a backslash in quotes yields the character after it, and of
  // two charsets the first counts.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text/html", ""},
      {"text/html; charset=shift_jis", "shift_jis"},
      {"text/html;charset=\"EUC-JP\"", "EUC-JP"},
      {"text/html; name=\"a;b\"; charset=koi8-r ", "koi8-r"},
      {"text/html; Charset=utf-8; charset=euc-kr", "utf-8"},
      {"text/html; charset=", ""},
      {"text/html; charset", ""},
      {"text/html; format=flowed; CHARSET=\"a\\\"b\"", "a\"b"},
  };
  // A missing charset and an empty one both give "", which find_page_encoding() takes as no
  // charset and goes on to the <meta> elements.
  for (const auto& [type, expected] : cases)
    EXPECT_EQ(charset_of_content_type(type), expected) << type;
}

}  // namespace
}  // namespace web
