// The C++ half of the differential test of the URL parser against Node's
// URL class (url_node_reference_test.sh runs both halves).
//   url_reference cases FILE            writes the cases, one a line
//   url_reference compare FILE ANSWERS  compares our href with Node's answers
// A case line is "INPUT BASE", each in hex, BASE "-" for none; an answer
// line is "ok HREF" (HREF in hex) or "failure".
//
// What is compared: every case is valid UTF-8, so Node reads the same
// characters that our parser reads as bytes; 8-bit characters appear as
// the UTF-8 form of Latin-1 and other characters, for which percent-encoding
// the bytes is exactly the browser's result. Bytes that are not UTF-8 have no
// Node answer and are covered by url_test.cpp. A case whose host would need
// IDNA (a failure of ours by design) is counted and left out.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/random.h"
#include "text/ascii.h"
#include "web/url.h"

namespace {

using namespace std::string_literals;
using web::parse_url;
using web::Url;
using web::UrlFailure;

/// The bases every case is resolved against; an empty string stands for
/// "no base", the way a cache address is parsed.
const std::vector<std::string> kBases = {
    "",
    "http://www.example.com/dir/sub/page.html?view=1#top",  // http with a path and a query
    "https://secure.example.com:8443/a/b/c",                 // https with a port
    "ftp://ftp.example.org/pub/files/",
    "file:///C:/cache/pages/index.htm",
    "file://server/share/dir/x.htm",
    "news://news.example.net/comp.lang.c/123",  // non-special with a host
    "mailto:webmaster@example.com",             // non-special with an opaque path
    "HTTP://User:Pw@EXAMPLE.com:80/%7Euser/a/./b/../c;p?q",
};

/// The sloppy links of old pages, each resolved against every base.
const std::vector<std::string> kTrickyLinks = {
    // Empty links, fragments and queries alone.
    "", " ", "#", "#frag", "?", "?q", "?#", "#?", "??x", "##x", "?a=1&b=2#x?y",
    // Dot segments, also percent-encoded, and ".." beyond the root.
    ".", "..", "./", "../", "../../../../x", "/..", "/../x", "/./x", "a/./b/../c", "%2e", "%2e%2e",
    ".%2E/x", "%2E./x", "%2e%2e/%2e%2e/x", "x/%2e%2e", "x/.%2e?y", "x/..#y", "/a/b/../../../..",
    "a/..", "a/../", "./a/../b/./c/.", "x/.", "x/%2e/", "/a//b", "a//b/../c", "/..//x", "...",
    ".../x", "%2e%2e%2f", "%252e",
    // Spaces, tabs, newlines and backslashes.
    "page.html", "Page With Space.html", "  page.html  ", "a\tb\nc\rd.html", "\t\n x \n\t",
    "\\x\\y.htm", "..\\up.htm", "\\\\host\\share\\f", "/\\host/x", "\\/host/x", "x\\..\\y",
    // Scheme-relative and empty authorities.
    "//", "///", "////x", "//host", "//host/", "//HOST.Example.COM/x", "//host:80/x",
    "//host:443/x", "//host:8443/x", "//host:/x", "//host:0/x", "//host:65535", "//host:65536",
    "//host:99999999999", "//host:1a", "//host:-1", "//host:00080", "//host:021",
    // The scheme of the page written without slashes, and other schemes.
    "http:foo.html", "http:/foo.html", "http://foo.html", "http:\\\\foo\\bar", "http:?q", "http:#f",
    "http:", "http:/", "http://", "http:///x", "http:////x", "http:\\\\\\x", "HTTP://EXAMPLE.COM/",
    "https:x", "https:/x", "ftp:x", "ftp://u:p@h:21/f", "ws:x", "wss://h:443/", "ws://h:80/",
    "file:x", "file:/x", "file://x", "file:///x", "file:c:/x", "file:///c|/x/../..",
    "file://localhost/x", "file://LocalHost/c:/x", "file://host/C|", "file://host/C|/a/../..",
    "file:..", "file:?q", "file:#f", "file://h:80/", "file:\\\\h\\x", "file://[::1]/x",
    "c:\\dir\\file.htm", "C|/x", "/c:/x", "c:x", "c:", "/C|", "..\\..\\C:\\x", "x/C:/..",
    "mailto:someone@example.com", "mailto:Some One <a@b>?subject=a b#x y",
    "javascript:void(0)", "javascript:alert('x y')", "JavaScript:history.back()",
    "data:text/html,<b>hi</b>", "news:comp.lang.c", "news://news.example.net/x",
    "foo://h/a/../b", "foo:/a/../b", "foo://", "foo:", "foo:///x", "foo://h:80/",
    "foo://user@h:1/", "foo://[::1]/", "foo://a b/", "foo://a%zz/", "foo://H%41/", "foo://a\x7f/",
    "about:blank", "a1+-.:x", "1a:x", "-a:x", "x:y:z", "page.html:1", "web+demo:/.//not-a-host/",
    "foo:/.//x", "foo:/..//x", "foo://h//x", "foo:\\x", "foo://h\\x/y",
    // Userinfo.
    "http://user:pass@host/", "http://us er:pa ss@host/", "http://a@b@c/", "http://:@host/",
    "http://@host/", "http://user@/", "http://@/", "http://a:b:c@host/", "http://%41@host/",
    "http://u;=[]^|@host/", "http://u:p@host:80/", "//user@host/x", "http://a:@host/",
    "http://:b@host/",
    // IPv4 in all its forms.
    "http://127.0.0.1/", "http://0x7f.1/", "http://0177.0.0.1/", "http://2130706433/",
    "http://127.1/", "http://1.2.3/", "http://4294967295/", "http://4294967296/",
    "http://0xffffffff/", "http://0x100000000/", "http://256.0.0.1/", "http://1.2.3.256/",
    "http://1.2.3.4.5/", "http://1.2.3.4./", "http://1.2.3.4../", "http://09.1/", "http://0x/",
    "http://a.0x/", "http://foo.1/", "http://1.foo/", "http://1..2/", "http://%31%32%37.0.0.1/",
    "http://0x7F.0X00.00.01/", "http://1.2.3.0x00000000000000000001/", "http://08/",
    "http://0.0.0.0/", "http://999999999999999999999/",
    // IPv6.
    "http://[::1]/", "http://[::]/", "http://[0:0:0:0:0:0:0:1]/", "http://[1:0:0:2:0:0:0:3]/",
    "http://[1:0:0:2:0:0:3:4]/", "http://[::ffff:192.168.0.1]/", "http://[1::2::3]/",
    "http://[::1]:8080/x", "http://[::1/", "http://[ABCD:EF01::]/", "http://[1:2:3:4:5:6:7:8:9]/",
    "http://[::1.2.3.4]/", "http://[::1.2.3.04]/", "http://[1:2:3:4:5:6:7::]/", "http://[:1]/",
    "http://[1:]/", "http://[12345::]/", "http://[::1]x/", "http://a]b/", "http://[0:1:0:1:0:1:0:1]/",
    // Hosts that fail or change.
    "http://exa mple.com/", "http://exa%20mple.com/", "http://a<b/", "http://a%2Fb/", "http://a%2eb/",
    "http://EX%41MPLE.com/", "http://ex%zzample/", "http://a^b/", "http://a|b/", "http://a{b}/",
    "http://a_b-c/", "http://a..b/", "http://./", "http://%/", "http://host\\x", "http://host?x",
    "http://host#x", "http://host:80?x", "http://a!$&'()*+,;=b/", "http://a%00b/", "http://a\x7f""b/",
    // More IPv4 and IPv6 forms.
    "http://0x7f000001/", "http://0177.1/", "http://127.0.0.1.1/", "http://0xg/", "http://0x7f.0.0.1./",
    "http://1.2.3.4%2e/", "http://00000000000000000001.2/", "http://0X7F.1/", "http://1.0x/",
    "http://[::127.0.0.1]/", "http://[0:0::1]/", "http://[ffff::]/", "http://[::FFFF:1.2.3.4]/",
    "http://[1:2:3:4:5:6:7:8]/", "http://[1.2.3.4]/", "http://[::1]:/", "http://[0::]/",
    "http://[::0:0]/", "http://[1:0:0:0:1:0:0:0]/", "http://[0:0:1:0:0:1:0:0]/", "http://[::%31]/",
    // ASCII hosts with Punycode labels: kept, refused, or in need of the full
    // IDNA rules.
    "http://xn--bcher-kva.example/x.html", "http://XN--BCHER-KVA.Example/", "http://xn--/",
    "http://xn--a/", "http://xn--a-/", "http://xn---zca/", "http://xn----/", "http://xn--zz/",
    "http://xn--99999999999/", "http://xn--ls8h/", "http://xn--1ug/", "http://xn--4gbrim/",
    "http://a.xn--mnchen-3ya.b/", "http://xn--bcher-kva./", "http://xn--0ca.1/", "foo://xn--zz/",
    "http://xn--bcher%2Dkva/", "//xn--bcher-kva.example/a", "http://xn--55qx5d.xn--ls8h/",
    "http://xn--a.xn--bcher-kva/", "http://xn--bcher-kva.xn--/", "http://xn--xn--a-/",
    "http://xn--ab-9ca/", "http://xn--abc-9ca/", "http://xn--e1afmkfd/", "http://xn--tda/",
    // Percent signs and the characters each part encodes.
    "x?a b'\"<>`{}", "x#a b'\"<>`{}", "x?a#b?c#d", "a b/c\"d<e>f`g{h}i|j^k", "%", "%%", "%zz",
    "%41%42", "%C3%A9", "/a%2fb%5Cc", "x?%zz", "x#%zz", "mailto:a%zz b",
    // 8-bit characters as UTF-8.
    "caf\xc3\xa9.html", "?q=\xc3\xa9", "#\xc3\xa9", "\xe2\x82\xac/x", "/\xf0\x9f\x98\x80",
    "\xc2\xa0x", "x\xc2\xa0", "mailto:\xc3\xa9", "//u\xc3\xa9:p\xc3\xa9@h/", "foo://h\xc3\xa9/",
    "http://h\xc3\xa9/",
    // Controls.
    "\x01x", "x\x01", "a\x01" "b", "a\x7f" "b", "?\x7f", "#\x01", "a\0b"s, "?\0"s, "#\0"s,
};

using testing_support::Random;

const std::vector<std::string> kSchemes = {
    "http:", "HTTP:", "https:", "ftp:", "file:", "FILE:", "ws:", "wss:", "mailto:", "javascript:",
    "data:", "news:", "foo:", "a+b:", "x:"};
const std::vector<std::string> kSlashes = {"", "/", "//", "///", "\\", "\\\\", "/\\", "\\/", "////"};
const std::vector<std::string> kUserinfos = {"user@", "u:p@", "a@b@", ":@", "@", "%41@", "us er:p@",
                                             "u:p:q@", "\xc3\xa9@", "u;x@"};
const std::vector<std::string> kHosts = {
    "example.com", "EXAMPLE.Com", "localhost", "LocalHost", "127.0.0.1", "0x7f.1", "017.0.0.1",
    "4294967295", "4294967296", "1.2.3", "1.2.3.4.", "0x", "a.0x", "1.09", "[::1]",
    "[1:0:0:0:0:0:0:1]", "[::ffff:1.2.3.4]", "[1::]", "[::1", "a%2Eb", "ex%41mple", "a b", "a<b",
    "", "C|", "c:", "%zz", "a..b", "h_1", "999", "0", "[0::0:0]", "[1:2::3:4]",
    "xn--bcher-kva", "XN--MNCHEN-3YA", "xn--", "xn--zz", "xn---zca", "xn--ls8h", "xn--a-",
    "xn--1ug", "0x7f000001", "[::1.2.3.4]", "[ffff::1]", "a.xn--bcher-kva"};
const std::vector<std::string> kPorts = {":", ":80", ":0080", ":65535", ":65536", ":443", ":21",
                                         ":x", ":8080", ":0", ":00000000000000000021"};
const std::vector<std::string> kSegments = {
    "a", "b", "..", ".", "%2e", "%2E%2e", ".%2e", "%2e.", "a b", "caf\xc3\xa9", "%", "%41", "C:",
    "c|", "", "x.html", "~user", "^", "`", "{}", "|", "\"<>", "\xe2\x82\xac", "%2f", "...",
    "index.htm", "A%2e", "\xc2\xa0", "\xc3\xbf", "\xc3\x9f"};
const std::vector<std::string> kSeparators = {"/", "/", "/", "\\"};
const std::vector<std::string> kQueries = {"?", "?a=b", "?a b'\"<>", "??", "?%zz", "?\xc3\xa9",
                                           "?`{}", "?x=1&y=2", "?/..", "?\x01"};
const std::vector<std::string> kFragments = {"#", "#x", "#a b`<>", "##", "#\xc3\xa9", "#?x",
                                             "#%zz", "#{}", "#\x7f"};
const std::vector<std::string> kNoise = {" ",  "\t", "\n", "\r", "\\", "/",   "?",   "#",
                                         "%",  "%2e", ".",  ":",  "@",  "[",   "]",   "|",
                                         "\x01", "\x7f", "0x", "1",  "%00", "\xc3\xa9", "'", "^"};
const std::vector<std::string> kBlank = {" ", "\t", "\n", "\x01", "  "};

/// One link from the pieces: a scheme, slashes, an authority, segments, a
/// query and a fragment, each there or not, sometimes with noise between.
std::string generate_link(Random& random) {
  std::string link;
  if (random.chance(10)) link += random.pick(kBlank);
  if (random.chance(40)) link += random.pick(kSchemes);
  if (random.chance(60)) link += random.pick(kSlashes);
  if (random.chance(50)) {
    if (random.chance(15)) link += random.pick(kUserinfos);
    link += random.pick(kHosts);
    if (random.chance(20)) link += random.pick(kPorts);
  }
  std::size_t segments = random.below(5);
  for (std::size_t i = 0; i < segments; ++i) {
    if (i > 0 || random.chance(50)) link += random.pick(kSeparators);
    link += random.pick(kSegments);
  }
  if (random.chance(25)) link += random.pick(kQueries);
  if (random.chance(20)) link += random.pick(kFragments);
  std::size_t noise = random.chance(30) ? 1 + random.below(3) : 0;
  for (std::size_t i = 0; i < noise; ++i) {
    link.insert(random.below(link.size() + 1), random.pick(kNoise));
  }
  if (random.chance(10)) link += random.pick(kBlank);
  return link;
}

/// Noise may land inside a UTF-8 sequence; such a link has no Node answer.
bool is_utf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                         : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

/// An "xn--" host of random letters, digits and '-': mostly Punycode of
/// code points of every kind, some of it no Punycode at all.
std::string generate_ace_link(Random& random) {
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789-";
  std::string label = "xn--";
  if (random.chance(30)) label += random.pick(std::vector<std::string>{"a", "ab", "abc", "m"});
  std::size_t length = 1 + random.below(8);
  for (std::size_t i = 0; i < length; ++i) label += kDigits[random.below(sizeof kDigits - 1)];
  return "http://" + label + (random.chance(50) ? ".example" : "") + "/x";
}

constexpr std::size_t kGeneratedCases = 40000;
constexpr std::size_t kGeneratedAceCases = 5000;
constexpr std::uint64_t kSeed = 19970401;

struct Case {
  std::string input;
  std::string base;
};

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const std::string& link : kTrickyLinks) {
    for (const std::string& base : kBases) cases.push_back({link, base});
  }
  Random random(kSeed);
  while (cases.size() < kTrickyLinks.size() * kBases.size() + kGeneratedCases) {
    std::string link = generate_link(random);
    if (is_utf8(link)) cases.push_back({link, random.pick(kBases)});
  }
  for (std::size_t i = 0; i < kGeneratedAceCases; ++i) cases.push_back({generate_ace_link(random), ""});
  return cases;
}

using testing_support::to_hex;

bool from_hex(const std::string& hex, std::string& bytes) {
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = digit(hex[i]);
    int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

/// A byte string as it can be read in a report: C escapes for controls,
/// quotes and bytes above 0x7E.
std::string quoted(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte > 0x7E) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

int write_cases(const char* path) {
  std::ofstream out(path, std::ios::binary);
  for (const Case& c : all_cases()) {
    out << to_hex(c.input) << ' ' << (c.base.empty() ? "-" : to_hex(c.base)) << '\n';
  }
  out.close();
  if (!out) {
    std::cerr << "url_reference: " << path << ": cannot write the cases\n";
    return 1;
  }
  return 0;
}

/// Whether a link could hold a host that needs IDNA: a byte above 0x7F, a
/// percent sign or "xn--". Keeps the exemption from hiding plain faults.
bool may_need_idna(const std::string& input) {
  for (char c : input) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '%') return true;
  }
  const std::string lower = text::ascii_lowered(input);
  return lower.find("xn--") != std::string::npos;
}

/// Whether a link holds "xn--" in any case and no byte above 0x7F, nor a
/// percent sign: a host that needs IDNA only for its Punycode.
bool has_ace_label(const std::string& input) {
  for (char c : input) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '%') return false;
  }
  return may_need_idna(input);
}

/// The link as the parser reads it: without leading and trailing controls
/// and spaces, and without tabs and newlines.
std::string cleaned(const std::string& input) {
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out += input[i];
  }
  return out;
}

bool has_scheme(const std::string& link) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (link.empty() || !alpha(link[0])) return false;
  for (std::size_t i = 1; i < link.size(); ++i) {
    char c = link[i];
    if (c == ':') return true;
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

bool has_dot_segment_text(const std::string& link) {
  const std::string lower = text::ascii_lowered(link);
  return lower.find("..") != std::string::npos || lower.find("%2e") != std::string::npos;
}

/// Where Node's URL class (seen in Node 18.20 and 20.20) departs from the
/// URL rules our parser follows: each difference is named, matched narrowly
/// and counted, and url_test.cpp holds the rules' answer for it.
struct KnownDifference {
  const char* what;
  bool (*matches)(const std::string& input, const Url* base, const std::optional<Url>& ours,
                  const std::string& node);
};

const KnownDifference kKnownDifferences[] = {
    {"Node resolves a link holding a '#' against a base with an opaque path",
     [](const std::string& input, const Url* base, const std::optional<Url>& ours,
        const std::string& node) {
       std::string link = cleaned(input);
       return base != nullptr && base->opaque_path && !ours && node != "failure" &&
              link.find('#') != std::string::npos && link[0] != '#' && !has_scheme(link);
     }},
    {"Node leaves a non-special path empty where a final '..' leaves \"/\"",
     [](const std::string& input, const Url*, const std::optional<Url>& ours,
        const std::string& node) {
       if (!ours || ours->is_special() || ours->opaque_path || ours->path != "/") return false;
       Url emptied = *ours;
       emptied.path.clear();
       return emptied.href() == node && has_dot_segment_text(input);
     }},
    {"Node never removes a first file path segment that starts with a drive letter",
     [](const std::string& input, const Url*, const std::optional<Url>& ours,
        const std::string& node) {
       if (!ours || ours->scheme != "file" || node == "failure") return false;
       std::optional<Url> theirs = parse_url(node);
       if (!theirs || theirs->path.size() < 4) return false;
       const std::string& path = theirs->path;
       bool drive = ((path[1] | 0x20) >= 'a' && (path[1] | 0x20) <= 'z') && path[2] == ':' &&
                    path[3] != '/';
       if (!drive) return false;
       std::size_t end = path.find('/', 1);
       theirs->path.erase(0, end == std::string::npos ? path.size() : end);
       if (theirs->path.empty()) theirs->path = "/";
       return theirs->href() == ours->href() && has_dot_segment_text(input);
     }},
};

int compare(const char* cases_path, const char* answers_path) {
  std::ifstream cases(cases_path, std::ios::binary);
  std::ifstream answers(answers_path, std::ios::binary);
  if (!cases || !answers) {
    std::cerr << "url_reference: cannot read " << cases_path << " or " << answers_path << '\n';
    return 1;
  }
  std::size_t total = 0, both_succeed = 0, both_fail = 0, idna = 0, ace_idna = 0, mismatches = 0;
  std::size_t known_counts[std::size(kKnownDifferences)] = {};
  std::string case_line, answer_line, input, base_text, node;
  while (std::getline(cases, case_line)) {
    ++total;
    std::size_t space = case_line.find(' ');
    std::string base_hex = space == std::string::npos ? "" : case_line.substr(space + 1);
    if (!std::getline(answers, answer_line)) {
      std::cerr << "url_reference: Node gave no answer for case " << total << " on\n";
      return 1;
    }
    if (space == std::string::npos || !from_hex(case_line.substr(0, space), input) ||
        (base_hex != "-" && !from_hex(base_hex, base_text))) {
      std::cerr << "url_reference: case line " << total << " is damaged\n";
      return 1;
    }
    if (base_hex == "-") base_text.clear();
    if (answer_line == "failure") {
      node = "failure";
    } else if (answer_line.compare(0, 3, "ok ") != 0 || !from_hex(answer_line.substr(3), node)) {
      std::cerr << "url_reference: answer line " << total << " is damaged: " << answer_line << '\n';
      return 1;
    }

    std::optional<Url> base;
    if (!base_text.empty()) {
      base = parse_url(base_text);
      if (!base) {
        std::cerr << "url_reference: the base " << quoted(base_text) << " does not parse\n";
        return 1;
      }
    }
    UrlFailure failure = UrlFailure::kInvalid;
    std::optional<Url> url = parse_url(input, base ? &*base : nullptr, &failure);
    if (!url && failure == UrlFailure::kNeedsIdna && may_need_idna(input)) {
      ++idna;
      if (has_ace_label(input)) ++ace_idna;
      continue;
    }
    std::string ours = url ? url->href() : "failure";
    if (ours == node) {
      ++(url ? both_succeed : both_fail);
      continue;
    }
    bool known = false;
    for (std::size_t k = 0; k < std::size(kKnownDifferences) && !known; ++k) {
      if (kKnownDifferences[k].matches(input, base ? &*base : nullptr, url, node)) {
        ++known_counts[k];
        known = true;
      }
    }
    if (known) continue;
    ++mismatches;
    std::cout << "mismatch: input " << quoted(input) << " base "
              << (base_text.empty() ? "(none)" : quoted(base_text)) << "\n  ours: "
              << (url ? quoted(ours) : ours) << (!url && failure == UrlFailure::kNeedsIdna ? " (IDNA)" : "")
              << "\n  node: " << (node == "failure" ? node : quoted(node)) << '\n';
  }
  if (std::getline(answers, answer_line)) {
    std::cerr << "url_reference: Node gave more answers than there are cases\n";
    return 1;
  }
  std::cout << total << " cases: " << both_succeed << " same href, " << both_fail
            << " both fail, " << idna << " left out (host needs IDNA; " << ace_idna
            << " of them by an xn-- label), " << mismatches << " mismatches\n";
  for (std::size_t k = 0; k < std::size(kKnownDifferences); ++k) {
    std::cout << "  known difference, " << known_counts[k] << " cases: " << kKnownDifferences[k].what
              << '\n';
  }
  return mismatches == 0 && total > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "cases" && argc == 3) return write_cases(argv[2]);
  if (mode == "compare" && argc == 4) return compare(argv[2], argv[3]);
  std::cerr << "usage: url_reference cases FILE\n"
               "       url_reference compare FILE ANSWERS\n";
  return 2;
}
