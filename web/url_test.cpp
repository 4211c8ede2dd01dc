// Tests of the URL parser: links resolved against page addresses, rule by
// rule, as tables of (input, base, expected href or failure).
#include "web/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace web {
namespace {

using namespace std::string_literals;

constexpr const char* kFailure = nullptr;
constexpr const char* kNoBase = nullptr;

const char* const kPage = "http://www.example.com/dir/sub/page.html?view=1#top";
const char* const kSecure = "https://secure.example.com:8443/a/b/c";
const char* const kFtp = "ftp://ftp.example.org/pub/files/";
const char* const kDrive = "file:///C:/cache/pages/index.htm";
const char* const kShare = "file://server/share/dir/x.htm";
const char* const kNews = "news://news.example.net/comp.lang.c/123";
const char* const kMailto = "mailto:webmaster@example.com";

struct ResolveCase {
  const char* name;
  std::string input;
  const char* base;      // kNoBase: the input alone, as a cache address is parsed
  const char* expected;  // the href, or kFailure
};

const std::vector<ResolveCase> kResolveCases = {
    // Clean-up of the raw value.
    {"leading and trailing controls and spaces", "\x01 \x1f page.html \x00\t"s, kPage,
     "http://www.example.com/dir/sub/page.html"},
    {"tabs and newlines anywhere, even in the scheme", "h\tt\ntp://ex\rample.com/a\tb", kNoBase,
     "http://example.com/ab"},
    {"no-break space is not trimmed", "\xc2\xa0x", kPage, "http://www.example.com/dir/sub/%C2%A0x"},
    {"a space inside is encoded", "Page With Space.html", kPage,
     "http://www.example.com/dir/sub/Page%20With%20Space.html"},
    {"only blanks: the page itself", " \t\n ", kPage, "http://www.example.com/dir/sub/page.html?view=1"},

    // Relative references.
    {"empty link", "", kPage, "http://www.example.com/dir/sub/page.html?view=1"},
    {"fragment only keeps the query", "#sec", kPage,
     "http://www.example.com/dir/sub/page.html?view=1#sec"},
    {"query only", "?q=2", kPage, "http://www.example.com/dir/sub/page.html?q=2"},
    {"empty query and fragment", "?#", kPage, "http://www.example.com/dir/sub/page.html?#"},
    {"same folder", "other.html", kPage, "http://www.example.com/dir/sub/other.html"},
    {"absolute path", "/top.html", kPage, "http://www.example.com/top.html"},
    {"scheme-relative", "//other.example.com/x", kPage, "http://other.example.com/x"},
    {"three slashes in a special URL skip to the host", "///x/y", kPage, "http://x/y"},
    {"backslashes as slashes", "\\\\other\\x\\y.htm", kPage, "http://other/x/y.htm"},
    {"backslash path", "..\\up.htm", kPage, "http://www.example.com/dir/up.htm"},
    {"same scheme without slashes is relative", "http:foo.html", kPage,
     "http://www.example.com/dir/sub/foo.html"},
    {"same scheme in capitals", "HTTP:foo.html", kPage, "http://www.example.com/dir/sub/foo.html"},
    {"same scheme with one slash", "http:/foo.html", kPage, "http://www.example.com/foo.html"},
    {"other scheme without slashes names a host", "http:foo.html", kSecure, "http://foo.html/"},
    {"port of the base kept", "x?y", kSecure, "https://secure.example.com:8443/a/b/x?y"},
    {"no base: relative fails", "page.html", kNoBase, kFailure},
    {"no base: empty fails", "", kNoBase, kFailure},
    {"special URL without a host fails", "http://", kNoBase, kFailure},
    {"special URL with only slashes fails", "http:///", kPage, kFailure},

    // Dot segments, also percent-encoded.
    {"parent", "../x", kPage, "http://www.example.com/dir/x"},
    {"parent beyond the root", "../../../../x", kPage, "http://www.example.com/x"},
    {"final parent keeps a slash", "a/..", kPage, "http://www.example.com/dir/sub/"},
    {"final dot keeps a slash", "a/.", kPage, "http://www.example.com/dir/sub/a/"},
    {"encoded double dots", "%2e%2E/x", kPage, "http://www.example.com/dir/x"},
    {"half-encoded double dots", ".%2E/%2e./x", kPage, "http://www.example.com/x"},
    {"encoded dot", "a/%2e/b", kPage, "http://www.example.com/dir/sub/a/b"},
    {"dots before a query", "x/..?q", kPage, "http://www.example.com/dir/sub/?q"},
    {"backslash ends a dot segment", "x\\..\\y", kPage, "http://www.example.com/dir/sub/y"},
    {"three dots are a name", ".../x", kPage, "http://www.example.com/dir/sub/.../x"},
    {"encoded slash is no separator", "a%2f..", kPage, "http://www.example.com/dir/sub/a%2f.."},
    {"empty segments kept", "a//b/../c", kPage, "http://www.example.com/dir/sub/a//c"},
    {"dots in a query stay", "?/../x", kPage, "http://www.example.com/dir/sub/page.html?/../x"},

    // Schemes.
    {"scheme lower-cased", "HTTPS://Example.COM/A", kNoBase, "https://example.com/A"},
    {"digit first is no scheme", "1a:x", kPage, "http://www.example.com/dir/sub/1a:x"},
    {"letters and dots before a colon are a scheme", "page.html:1", kPage, "page.html:1"},
    {"a colon after a slash is in the path", "./page.html:1", kPage,
     "http://www.example.com/dir/sub/page.html:1"},
    {"scheme characters", "a1+-.:x", kNoBase, "a1+-.:x"},

    // Non-special schemes.
    {"mailto keeps spaces and case", "mailto:Some One <a@b>?subject=a b#x y", kPage,
     "mailto:Some One <a@b>?subject=a%20b#x%20y"},
    {"javascript", "javascript:alert('x y')", kPage, "javascript:alert('x y')"},
    {"opaque path encodes controls and 8-bit bytes", "data:a\x01\x7f\xe9", kNoBase,
     "data:a%01%7F%E9"},
    {"news with a host", "news://news.example.net/x", kNoBase, "news://news.example.net/x"},
    {"non-special dot segments", "foo://h/a/../b", kNoBase, "foo://h/b"},
    {"non-special backslash is a byte", "foo://h/a\\..\\b", kNoBase, "foo://h/a\\..\\b"},
    // Node's URL class answers "foo://h" here, and resolves the two links with a
    // '#' against an opaque path below: tests/reference/url counts those cases.
    {"non-special final parent keeps a slash", "foo://h/..", kNoBase, "foo://h/"},
    {"non-special without a path", "foo://h?q#f", kNoBase, "foo://h?q#f"},
    {"non-special empty host", "foo://", kNoBase, "foo://"},
    {"non-special path starting with two slashes", "foo:/.//x", kNoBase, "foo:/.//x"},
    {"dot segments making two slashes", "foo:/a/..//x", kNoBase, "foo:/.//x"},
    {"relative against a non-special base", "../x", kNews, "news://news.example.net/x"},
    {"relative slashes against a non-special base", "///x", kNews, "news:///x"},
    {"fragment against an opaque path", "#f", kMailto, "mailto:webmaster@example.com#f"},
    {"query against an opaque path fails", "?q", kMailto, kFailure},
    {"path with a fragment against an opaque path fails", "x#y", kMailto, kFailure},
    {"scheme-relative against an opaque path fails", "//h/x#", kMailto, kFailure},
    {"opaque host keeps its case and escapes", "foo://H%41%zz/", kNoBase, "foo://H%41%zz/"},
    {"opaque host encodes controls", "foo://a\x01\x7f/", kNoBase, "foo://a%01%7F/"},
    {"opaque host with a space fails", "foo://a b/", kNoBase, kFailure},
    {"non-special port kept", "foo://h:80/", kNoBase, "foo://h:80/"},

    // Percent-encoding, part by part.
    {"path set", "a b\"<>`{}|^%zz", kPage,
     "http://www.example.com/dir/sub/a%20b%22%3C%3E%60%7B%7D|^%zz"},
    {"special query set encodes the apostrophe", "?a b'\"<>`{}", kPage,
     "http://www.example.com/dir/sub/page.html?a%20b%27%22%3C%3E`{}"},
    {"non-special query set keeps it", "foo://h/?a b'\"<>", kNoBase, "foo://h/?a%20b'%22%3C%3E"},
    {"fragment set", "#a b'\"<>`{}#", kPage,
     "http://www.example.com/dir/sub/page.html?view=1#a%20b'%22%3C%3E%60{}#"},
    {"userinfo set", "http://u;=[]^|`:p@q@h/", kNoBase, "http://u%3B%3D%5B%5D%5E%7C%60:p%40q@h/"},
    {"controls everywhere", "/\x01?\x01#\x01x", kPage, "http://www.example.com/%01?%01#%01x"},
    {"8-bit bytes as they are (Latin-1 page)", "caf\xe9/\xff?\xe9#\xe9", kPage,
     "http://www.example.com/dir/sub/caf%E9/%FF?%E9#%E9"},
    {"8-bit bytes in userinfo", "http://\xe9:\xe9@h/", kNoBase, "http://%E9:%E9@h/"},
    {"UTF-8 is its bytes", "caf\xc3\xa9?\xe2\x82\xac", kPage,
     "http://www.example.com/dir/sub/caf%C3%A9?%E2%82%AC"},
    {"a zero byte", "a\0b"s, kPage, "http://www.example.com/dir/sub/a%00b"},

    // Userinfo.
    {"user and password", "http://user:pass@host/", kNoBase, "http://user:pass@host/"},
    {"empty credentials vanish", "http://:@host/", kNoBase, "http://host/"},
    {"empty password vanishes", "http://a:@host/", kNoBase, "http://a@host/"},
    {"only a password", "http://:b@host/", kNoBase, "http://:b@host/"},
    {"two at signs", "http://a@b@c/", kNoBase, "http://a%40b@c/"},
    {"second colon is in the password", "http://a:b:c@host/", kNoBase, "http://a:b%3Ac@host/"},
    {"at sign without a host fails", "http://user@/", kNoBase, kFailure},
    {"userinfo in a scheme-relative link", "//u@h/x", kPage, "http://u@h/x"},

    // Hosts.
    {"host lower-cased", "http://WWW.Example.COM/", kNoBase, "http://www.example.com/"},
    {"host percent-decoded", "http://EX%41MPLE.com%2e/", kNoBase, "http://example.com./"},
    {"bad escape in a host fails", "http://ex%zzample/", kNoBase, kFailure},
    {"escaped percent in a host fails", "http://a%25b/", kNoBase, kFailure},
    {"escaped zero in a host fails", "http://a%00b/", kNoBase, kFailure},
    {"space in a host fails", "http://exa mple.com/", kNoBase, kFailure},
    {"escaped space in a host fails", "http://exa%20mple.com/", kNoBase, kFailure},
    {"forbidden host characters fail", "http://a<b/", kNoBase, kFailure},
    {"caret in a host fails", "http://a^b/", kNoBase, kFailure},
    {"DEL in a host fails", "http://a\x7f" "b/", kNoBase, kFailure},
    {"other punctuation is allowed", "http://a!$&'()*+,;=_{}`\"-b/", kNoBase,
     "http://a!$&'()*+,;=_{}`\"-b/"},
    {"empty labels allowed", "http://a..b/", kNoBase, "http://a..b/"},
    {"query right after the host", "http://host?x", kNoBase, "http://host/?x"},
    {"fragment right after the host", "http://host#x", kNoBase, "http://host/#x"},
    {"backslash right after the host", "http://host\\x", kNoBase, "http://host/x"},

    // IPv4.
    {"dotted decimal", "http://127.0.0.1/", kNoBase, "http://127.0.0.1/"},
    {"hex and short", "http://0x7f.1/", kNoBase, "http://127.0.0.1/"},
    {"octal", "http://0177.0.0.01/", kNoBase, "http://127.0.0.1/"},
    {"one number", "http://2130706433/", kNoBase, "http://127.0.0.1/"},
    {"three parts", "http://1.2.3/", kNoBase, "http://1.2.0.3/"},
    {"largest number", "http://4294967295/", kNoBase, "http://255.255.255.255/"},
    {"number too large", "http://4294967296/", kNoBase, kFailure},
    {"hex too large", "http://0x100000000/", kNoBase, kFailure},
    {"very long number", "http://999999999999999999999/", kNoBase, kFailure},
    {"long hex with leading zeros", "http://0x00000000000000000000007f.1/", kNoBase,
     "http://127.0.0.1/"},
    {"part above 255 before the last", "http://256.0.0.1/", kNoBase, kFailure},
    {"last part above 255", "http://1.2.3.256/", kNoBase, kFailure},
    {"last part fills the rest", "http://1.65535/", kNoBase, "http://1.0.255.255/"},
    {"five parts", "http://1.2.3.4.5/", kNoBase, kFailure},
    {"trailing dot", "http://1.2.3.4./", kNoBase, "http://1.2.3.4/"},
    {"two trailing dots are a domain", "http://1.2.3.4../", kNoBase, "http://1.2.3.4../"},
    {"bad octal", "http://09.1/", kNoBase, kFailure},
    {"lone 0x", "http://0x/", kNoBase, "http://0.0.0.0/"},
    {"ends in 0x: not a domain", "http://a.0x/", kNoBase, kFailure},
    {"ends in a number: not a domain", "http://foo.1/", kNoBase, kFailure},
    {"number first is a domain", "http://1.foo/", kNoBase, "http://1.foo/"},
    {"empty part fails", "http://1..2/", kNoBase, kFailure},
    {"decoded before the check", "http://%31%32%37.0.0.1/", kNoBase, "http://127.0.0.1/"},
    {"ends in a hex word: a domain", "http://a.0xg/", kNoBase, "http://a.0xg/"},
    {"non-special hosts are never numbers", "foo://0x7f.1/", kNoBase, "foo://0x7f.1/"},

    // IPv6.
    {"loopback", "http://[::1]/", kNoBase, "http://[::1]/"},
    {"all zero", "http://[0:0:0:0:0:0:0:0]/", kNoBase, "http://[::]/"},
    {"first longest run compressed", "http://[1:0:0:2:0:0:0:3]/", kNoBase, "http://[1:0:0:2::3]/"},
    {"first of equal runs", "http://[1:0:0:2:0:0:3:4]/", kNoBase, "http://[1::2:0:0:3:4]/"},
    {"single zeros are not compressed", "http://[0:1:0:1:0:1:0:1]/", kNoBase,
     "http://[0:1:0:1:0:1:0:1]/"},
    {"upper-case hex and leading zeros", "http://[ABCD:00EF::0001]/", kNoBase,
     "http://[abcd:ef::1]/"},
    {"trailing run", "http://[1:2:3:4:5:6::]/", kNoBase, "http://[1:2:3:4:5:6::]/"},
    {"compression of one zero", "http://[1:2:3:4:5:6:7::]/", kNoBase, "http://[1:2:3:4:5:6:7:0]/"},
    {"embedded IPv4", "http://[::ffff:192.168.0.1]/", kNoBase, "http://[::ffff:c0a8:1]/"},
    {"embedded IPv4 after six pieces", "http://[1:2:3:4:5:6:1.2.3.4]/", kNoBase,
     "http://[1:2:3:4:5:6:102:304]/"},
    {"embedded IPv4 too late", "http://[1:2:3:4:5:6:7:1.2.3.4]/", kNoBase, kFailure},
    {"embedded IPv4 too short", "http://[::1.2.3]/", kNoBase, kFailure},
    {"embedded IPv4 leading zero", "http://[::1.2.3.04]/", kNoBase, kFailure},
    {"embedded IPv4 above 255", "http://[::1.2.3.256]/", kNoBase, kFailure},
    {"two compressions", "http://[1::2::3]/", kNoBase, kFailure},
    {"nine pieces", "http://[1:2:3:4:5:6:7:8:9]/", kNoBase, kFailure},
    {"seven pieces", "http://[1:2:3:4:5:6:7]/", kNoBase, kFailure},
    {"lone leading colon", "http://[:1]/", kNoBase, kFailure},
    {"trailing colon", "http://[1:]/", kNoBase, kFailure},
    {"five hex digits", "http://[12345::]/", kNoBase, kFailure},
    {"unclosed", "http://[::1/", kNoBase, kFailure},
    {"bytes after the bracket", "http://[::1]x/", kNoBase, kFailure},
    {"with a port", "http://[::1]:8080/x", kNoBase, "http://[::1]:8080/x"},
    {"in a non-special URL", "foo://[::1]/", kNoBase, "foo://[::1]/"},
    {"not decoded", "http://[::%31]/", kNoBase, kFailure},

    // Ports.
    {"default port dropped", "http://h:80/", kNoBase, "http://h/"},
    {"https default", "https://h:443/", kNoBase, "https://h/"},
    {"ftp default", "ftp://h:21/", kNoBase, "ftp://h/"},
    {"ws default", "ws://h:80/", kNoBase, "ws://h/"},
    {"wss default", "wss://h:443/", kNoBase, "wss://h/"},
    {"another scheme's default kept", "https://h:80/", kNoBase, "https://h:80/"},
    {"leading zeros", "http://h:00000000000000000080/", kNoBase, "http://h/"},
    {"leading zeros kept off", "http://h:0081/", kNoBase, "http://h:81/"},
    {"port zero", "http://h:0/", kNoBase, "http://h:0/"},
    {"largest port", "http://h:65535/", kNoBase, "http://h:65535/"},
    {"port too large", "http://h:65536/", kNoBase, kFailure},
    {"port far too large", "http://h:99999999999999999999/", kNoBase, kFailure},
    {"empty port", "http://h:/x", kNoBase, "http://h/x"},
    {"letter in the port", "http://h:8a/", kNoBase, kFailure},
    {"sign in the port", "http://h:-1/", kNoBase, kFailure},
    {"port ended by a query", "http://h:8080?q", kNoBase, "http://h:8080/?q"},
    {"port ended by a backslash", "http://h:8080\\x", kNoBase, "http://h:8080/x"},
    {"empty host before a port fails", "http://:80/", kNoBase, kFailure},

    // file: URLs and drive letters.
    {"file with three slashes", "file:///home/x.htm", kNoBase, "file:///home/x.htm"},
    {"file without slashes", "file:x.htm", kNoBase, "file:///x.htm"},
    {"file host", "file://server/x", kNoBase, "file://server/x"},
    {"localhost is no host", "file://LocalHost/x", kNoBase, "file:///x"},
    {"file host with a port fails", "file://h:80/", kNoBase, kFailure},
    {"file host lower-cased", "FILE://SERVER/X", kNoBase, "file://server/X"},
    {"drive letter with a bar", "file:///c|/x", kNoBase, "file:///c:/x"},
    {"drive letter in the host place", "file://C|/x", kNoBase, "file:///C:/x"},
    {"drive letter without slashes", "file:c:\\dir\\f.htm", kNoBase, "file:///c:/dir/f.htm"},
    {"parent stops at the drive", "file:///c|/x/../..", kNoBase, "file:///c:/"},
    {"drive letter only first", "file:///x/c|/..", kNoBase, "file:///x/"},
    // Node's URL class keeps "c:x" and "c:%2e" here.
    {"longer first segment is no drive", "file:c:x/..", kNoBase, "file:///"},
    {"longer first segment removed by parents", "file:///c:%2e/../..", kNoBase, "file:///"},
    {"relative keeps the base's drive", "../../x", kDrive, "file:///C:/x"},
    {"absolute path keeps the base's drive", "/x", kDrive, "file:///C:/x"},
    {"absolute path with its own drive", "/D:/x", kDrive, "file:///D:/x"},
    {"drive letter link replaces the path", "D|/x", kDrive, "file:///D:/x"},
    {"drive letter link keeps the base's host", "C|/x", kShare, "file://server/C:/x"},
    {"relative against a share", "../y", kShare, "file://server/share/y"},
    {"query against a file base", "?q", kDrive, "file:///C:/cache/pages/index.htm?q"},
    {"backslashes in file", "file:\\\\server\\x", kNoBase, "file://server/x"},
    {"file IPv4 host", "file://0x7f.1/x", kNoBase, "file://127.0.0.1/x"},
    {"file IPv6 host", "file://[::1]/x", kNoBase, "file://[::1]/x"},
    {"ftp base: file link", "file:x", kFtp, "file:///x"},
    {"ftp base relative", "../up", kFtp, "ftp://ftp.example.org/pub/up"},
};

TEST(Url, ResolvesLinksAsABrowserDoes) {
  for (const ResolveCase& c : kResolveCases) {
    std::optional<Url> base;
    if (c.base != kNoBase) {
      base = parse_url(c.base);
      ASSERT_TRUE(base) << c.name;
    }
    std::optional<Url> url = parse_url(c.input, base ? &*base : nullptr);
    if (c.expected == kFailure) {
      EXPECT_FALSE(url) << c.name << ": " << url->href();
      continue;
    }
    ASSERT_TRUE(url) << c.name;
    EXPECT_EQ(url->href(), c.expected) << c.name;
    // A serialization reads back as itself.
    std::optional<Url> again = parse_url(url->href());
    ASSERT_TRUE(again) << c.name;
    EXPECT_EQ(again->href(), c.expected) << c.name;
  }
}

struct FailureCase {
  const char* name;
  std::string input;
  UrlFailure expected;
};

TEST(Url, TellsHostsThatNeedIdnaFromInvalidUrls) {
  const std::vector<FailureCase> cases = {
      {"UTF-8 host", "http://caf\xc3\xa9.example/", UrlFailure::kNeedsIdna},
      {"Latin-1 host", "http://caf\xe9.example/", UrlFailure::kNeedsIdna},
      {"escaped 8-bit host", "http://caf%C3%A9.example/", UrlFailure::kNeedsIdna},
      {"punycode of right-to-left letters", "http://xn--4gbrim.example/", UrlFailure::kNeedsIdna},
      {"punycode of a joiner", "http://a.xn--1ug/", UrlFailure::kNeedsIdna},
      {"punycode that is none", "http://www.xn--zz.example/", UrlFailure::kInvalid},
      {"file host", "file://\xe9/x", UrlFailure::kNeedsIdna},
      {"bad port", "http://h:x/", UrlFailure::kInvalid},
      {"bad host", "http://a b/", UrlFailure::kInvalid},
      {"no base", "x", UrlFailure::kInvalid},
  };
  for (const FailureCase& c : cases) {
    UrlFailure failure = UrlFailure::kInvalid;
    if (c.expected == UrlFailure::kInvalid) failure = UrlFailure::kNeedsIdna;
    EXPECT_FALSE(parse_url(c.input, nullptr, &failure)) << c.name;
    EXPECT_EQ(failure, c.expected) << c.name;
  }
  // 8-bit bytes in an opaque host or a path need no IDNA.
  EXPECT_TRUE(parse_url("foo://caf\xe9/x"));
  EXPECT_TRUE(parse_url("http://h/caf\xe9"));
}

// Hosts in ASCII keep their "xn--" labels as browsers keep them, when their
// Punycode decodes to characters valid in a label (Node's URL class answers
// the same; see tests/reference/url).
TEST(Url, KeepsPunycodeLabelsThatDecodeToValidCharacters) {
  const std::vector<ResolveCase> cases = {
      {"a label of its own", "http://xn--bcher-kva.example/x.html", kNoBase,
       "http://xn--bcher-kva.example/x.html"},
      {"lower-cased", "http://WWW.XN--Bcher-KVA.Example/", kNoBase,
       "http://www.xn--bcher-kva.example/"},
      {"every label", "http://xn--bcher-kva.xn--mnchen-3ya/", kNoBase,
       "http://xn--bcher-kva.xn--mnchen-3ya/"},
      {"decoded to ASCII alone", "http://xn--ab--/", kNoBase, "http://xn--ab--/"},
      {"a leading '-' marks no basic characters", "http://xn---zca/", kNoBase, "http://xn---zca/"},
      {"a relative link keeps the base's", "y.html", "http://xn--bcher-kva.example/x.html",
       "http://xn--bcher-kva.example/y.html"},
      {"an emoji", "http://xn--ls8h.example/", kNoBase, "http://xn--ls8h.example/"},
      {"nothing after the prefix", "http://xn--.example/", kNoBase, kFailure},
      {"only a delimiter", "http://xn---/", kNoBase, kFailure},
      {"a digit that ends too early", "http://xn--zz/", kNoBase, kFailure},
      {"decoded to a control", "http://xn--a/", kNoBase, kFailure},
      {"decoded to a letter with an accent", "http://xn--0ca/", kNoBase, "http://xn--0ca/"},
      {"a character beyond Unicode", "http://xn--99999999999/", kNoBase, kFailure},
      {"a byte that is no digit", "http://xn--a_b/", kNoBase, kFailure},
      {"after percent-decoding", "http://xn--bcher%2Dkva.example/", kNoBase,
       "http://xn--bcher-kva.example/"},
      {"an opaque host is not decoded", "foo://xn--zz/", kNoBase, "foo://xn--zz/"},
      {"a host that is a number after all", "http://xn--ab--.1/", kNoBase, kFailure},
  };
  for (const ResolveCase& c : cases) {
    std::optional<Url> base;
    if (c.base != kNoBase) base = parse_url(c.base);
    std::optional<Url> url = parse_url(c.input, base ? &*base : nullptr);
    if (c.expected == kFailure) {
      EXPECT_FALSE(url) << c.name << ": " << url->href();
    } else {
      ASSERT_TRUE(url) << c.name;
      EXPECT_EQ(url->href(), c.expected) << c.name;
    }
  }
}

// The query of a special URL in the page's encoding, every other part in
// UTF-8, as headless Chromium writes them (tests/browser_links/cases/
// encodings.sh holds the same in pages).
TEST(Url, WritesTheQueryInThePageEncoding) {
  struct Case {
    const char* name;
    const char* encoding;
    std::string input;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"path, query and fragment", "windows-1252", "caf\xc3\xa9.html?q=caf\xc3\xa9#caf\xc3\xa9",
       "http://h/p/caf%C3%A9.html?q=caf%E9#caf%C3%A9"},
      {"a character windows-1252 puts in 0x80-0x9F", "windows-1252", "?q=\xe2\x82\xac",
       "http://h/p/a.html?q=%80"},
      {"a character the encoding lacks", "windows-1252", "?q=\xe3\x81\x82",
       "http://h/p/a.html?q=%26%2312354%3B"},
      {"the same in ISO-8859-2", "iso-8859-2", "?q=\xc4\x8d\xe2\x82\xac",
       "http://h/p/a.html?q=%E8%26%238364%3B"},
      {"Shift_JIS keeps its ASCII second bytes", "shift_jis", "?q=\xe3\x82\xbd",
       "http://h/p/a.html?q=%83\\"},
      {"Shift_JIS writes the yen sign as '\\'", "shift_jis", "?q=\xc2\xa5\xe2\x88\x92",
       "http://h/p/a.html?q=\\%81|"},
      {"EUC-JP", "euc-jp", "?q=\xe3\x82\xbd", "http://h/p/a.html?q=%A5%BD"},
      {"EUC-KR", "euc-kr", "?q=\xea\xb0\x80", "http://h/p/a.html?q=%B0%A1"},
      {"UTF-8 as it is", "utf-8", "?q=caf\xc3\xa9", "http://h/p/a.html?q=caf%C3%A9"},
      {"bytes that are no UTF-8 as they are", "shift_jis", "?q=\xe9x", "http://h/p/a.html?q=%E9x"},
      {"a ws: URL in UTF-8", "windows-1252", "ws://h/?q=\xc3\xa9", "ws://h/?q=%C3%A9"},
      {"a mailto: URL in UTF-8", "windows-1252", "mailto:a?subject=\xc3\xa9",
       "mailto:a?subject=%C3%A9"},
      {"a file: URL in the page's", "windows-1252", "file:///x?q=\xc3\xa9", "file:///x?q=%E9"},
  };
  const std::optional<Url> base = parse_url("http://h/p/a.html");
  for (const Case& c : cases) {
    const TextEncoding* encoding = TextEncoding::for_label(c.encoding);
    ASSERT_NE(encoding, nullptr) << c.name;
    std::optional<Url> url = parse_url(c.input, &*base, nullptr, *encoding);
    ASSERT_TRUE(url) << c.name;
    EXPECT_EQ(url->href(), c.expected) << c.name;
    // A plain link resolves on the fast path; the general parser gets the
    // encoding from the resolver.
    std::string href;
    std::size_t fragment_at = 0;
    if (url->scheme == "http") {
      EXPECT_TRUE(WebLinkResolver(*base, *encoding).resolve(c.input, &href, &fragment_at));
      EXPECT_EQ(href, c.expected) << c.name;
    }
  }
}

TEST(Url, ExposesItsParts) {
  std::optional<Url> url = parse_url("HTTP://u:p@Example.COM:8080/a/./b/../c?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(url->path, "/a/c");
  EXPECT_FALSE(url->opaque_path);
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "frag");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->href_without_fragment(), "http://u:p@example.com:8080/a/c?q=1");

  std::optional<Url> mail = parse_url("mailto:a@b");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->host);
  EXPECT_FALSE(mail->port);
  EXPECT_EQ(mail->path, "a@b");
  EXPECT_TRUE(mail->opaque_path);
  EXPECT_FALSE(mail->query);
  EXPECT_FALSE(mail->fragment);
  EXPECT_FALSE(mail->is_special());

  std::optional<Url> empty = parse_url("http://h/?#");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->query, "");
  EXPECT_EQ(empty->fragment, "");
  EXPECT_EQ(empty->href_without_fragment(), "http://h/?");

  std::optional<Url> file = parse_url("file:///x");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->host, "");
  EXPECT_EQ(parse_url("http://h:80/")->port, std::nullopt);
}

TEST(Url, IsGivenBackWholeFromItsHrefAndThePlacesOfItsParts) {
  // Every part that may be empty or absent, each beside the others, and
  // bytes that mark the parts elsewhere ('@', ':', '?') inside a part.
  for (const char* input :
       {"http://h/", "https://www.example.com/a/b.html", "ftp://u@h/x", "http://u:p@h:8080/a?q",
        "http://:p@h/", "http://u:@h/", "http://h:1/?", "http://h/?a=b?c", "http://h/a:b@c/",
        "http://[::1]:99/x?y#z", "http://192.168.0.1/p%20q?%40", "https://h:443/", "http://h/#f",
        "http://a%3Ab:c%40d@h/", "ftp://h:21/file.txt"}) {
    const std::optional<Url> parsed = parse_url(input);
    ASSERT_TRUE(parsed) << input;
    const std::string href = parsed->href_without_fragment();
    const Url url = url_of_href(href, href_places(*parsed));
    EXPECT_EQ(url.scheme, parsed->scheme) << input;
    EXPECT_EQ(url.username, parsed->username) << input;
    EXPECT_EQ(url.password, parsed->password) << input;
    EXPECT_EQ(url.host, parsed->host) << input;
    EXPECT_EQ(url.port, parsed->port) << input;
    EXPECT_EQ(url.path, parsed->path) << input;
    EXPECT_EQ(url.opaque_path, parsed->opaque_path) << input;
    EXPECT_EQ(url.query, parsed->query) << input;
    EXPECT_FALSE(url.fragment) << input;
    EXPECT_EQ(url.href(), href) << input;
  }
}

}  // namespace
}  // namespace web
